// The buffer pool lends blocks out and takes them back by size.

#include "engine/MMAlloc.h"

#include "platform/win/kernel32/globalmem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t fixedZeroed = 64; // GMEM_FIXED | GMEM_ZEROINIT, as the capture asks
constexpr std::uint32_t captureBlock = 8252;

// Every byte is checked, so a fresh zero-filled block can be told from a reused block that holds a
// written pattern.
bool allZero(const void *block, std::size_t bytes)
{
    const auto *p = static_cast<const unsigned char *>(block);
    return std::all_of(p, p + bytes, [](unsigned char b) { return b == 0; });
}

} // namespace

TEST(TMMAllocator, FreedBlockOfTheSameSizeIsLentAgainWithItsContents)
{
    TMMAllocator pool;
    void *first = pool.AllocBlock(fixedZeroed, captureBlock);
    void *second = pool.AllocBlock(fixedZeroed, captureBlock);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two blocks lent at the same time must never be the same one.
    EXPECT_NE(first, second);
    EXPECT_TRUE(allZero(first, captureBlock));
    EXPECT_TRUE(allZero(second, captureBlock));

    // The pattern marks the first block, so its reuse can be recognised.
    std::memset(first, 0xA5, captureBlock);
    void *returned = first;
    // FreeBlock takes the pointer by reference and sets the caller's copy to nil, which the next
    // line checks.
    pool.FreeBlock(returned);
    EXPECT_EQ(returned, nullptr);
    // A request of the same size gets the returned block back unchanged: its last byte is still
    // 0xA5, so the pool does not zero a reused block even though fixedZeroed asks for zeroing.
    void *third = pool.AllocBlock(fixedZeroed, captureBlock);
    EXPECT_EQ(third, first);
    EXPECT_EQ(static_cast<unsigned char *>(third)[captureBlock - 1], 0xA5)
        << "a reused block is not cleared";
}

TEST(TMMAllocator, ALargerFreeBlockServesASmallerRequest)
{
    TMMAllocator pool;
    void *large = pool.AllocBlock(fixedZeroed, captureBlock);
    void *kept = large;
    pool.FreeBlock(large);
    // An 8252-byte free block serves a 4000-byte request.
    EXPECT_EQ(pool.AllocBlock(fixedZeroed, 4000), kept);

    TMMAllocator other;
    // In a second pool, a free block smaller than the request is passed over: 9000 bytes cannot
    // come from the 8252-byte block, so a new zero-filled block is made.
    void *small = other.AllocBlock(fixedZeroed, captureBlock);
    void *smallKept = small;
    other.FreeBlock(small);
    void *bigger = other.AllocBlock(fixedZeroed, 9000);
    ASSERT_NE(bigger, nullptr);
    EXPECT_NE(bigger, smallKept) << "a block too small is never lent";
    EXPECT_TRUE(allZero(bigger, 9000));
}

TEST(TMMAllocator, ExactSizeWinsOverAnEarlierLargerBlock)
{
    TMMAllocator pool;
    void *large = pool.AllocBlock(fixedZeroed, captureBlock);
    void *small = pool.AllocBlock(fixedZeroed, 4000);
    void *smallKept = small;
    // Both blocks are free, the larger one freed first; the 4000-byte request must still take the
    // exact fit.
    pool.FreeBlock(large);
    pool.FreeBlock(small);
    EXPECT_EQ(pool.AllocBlock(fixedZeroed, 4000), smallKept);
}

TEST(TMMAllocator, FreeingAForeignOrNilPointerChangesNothing)
{
    TMMAllocator pool;
    void *lent = pool.AllocBlock(fixedZeroed, 100);
    int local = 0;
    void *foreign = &local;
    // A pointer the pool never lent is not taken in, and the caller's pointer is left as it was.
    pool.FreeBlock(foreign);
    EXPECT_EQ(foreign, &local);

    void *copy = lent;
    pool.FreeBlock(lent);
    EXPECT_EQ(lent, nullptr);
    // A second free of the now nil pointer is ignored. The next request getting copy back shows
    // that the first free returned the block to the pool.
    pool.FreeBlock(lent);
    EXPECT_EQ(lent, nullptr);
    EXPECT_EQ(pool.AllocBlock(fixedZeroed, 100), copy) << "the block came back once";
}

TEST(TMMAllocator, FreeAllBlocksEmptiesThePool)
{
    TMMAllocator pool;
    void *block = pool.AllocBlock(fixedZeroed, captureBlock);
    // The pattern would show if the old block were lent again.
    std::memset(block, 0x5A, captureBlock);
    pool.FreeBlock(block);
    // FreeAllBlocks drops the pool's free blocks, so the next request must get a new block.
    pool.FreeAllBlocks();
    void *fresh = pool.AllocBlock(fixedZeroed, captureBlock);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(allZero(fresh, captureBlock)) << "a new zero-filled block, not the old one";
}

TEST(TMMAllocator, FailedAllocationGivesNilAndLeavesNothingBehind)
{
    TMMAllocator pool;
    // A GMEM_MOVEABLE request gives nil. The next fixed request still succeeds and is zeroed, so
    // the failed attempt put nothing into the pool.
    EXPECT_EQ(pool.AllocBlock(GMEM_MOVEABLE, 100), nullptr);
    void *block = pool.AllocBlock(fixedZeroed, 100);
    EXPECT_NE(block, nullptr);
    EXPECT_TRUE(allZero(block, 100));
}

TEST(TMMAllocator, ThreadsNeverShareALentBlock)
{
    TMMAllocator pool;
    // Four threads run 2000 rounds each.
    constexpr int threads = 4;
    constexpr int rounds = 2000;
    std::atomic<int> clashes{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&pool, &clashes, t] {
            // Each thread writes its own mark (1 to 4), so a block that another thread is writing
            // at the same moment shows a foreign byte.
            const auto mark = static_cast<unsigned char>(t + 1);
            for (int i = 0; i < rounds; ++i) {
                // Sizes cycle through 256, 320 and 384 bytes, so blocks are requested in several
                // sizes as well as swapped between threads.
                const std::uint32_t bytes = 256 + 64 * static_cast<std::uint32_t>(i % 3);
                auto *block = static_cast<unsigned char *>(pool.AllocBlock(fixedZeroed, bytes));
                if (!block) {
                    // A nil block is counted as a clash as well.
                    ++clashes;
                    continue;
                }
                std::memset(block, mark, bytes);
                // Yielding widens the window in which another thread could be lent the same block.
                std::this_thread::yield();
                if (std::any_of(block, block + bytes,
                                [mark](unsigned char b) { return b != mark; }))
                    ++clashes;
                void *p = block;
                pool.FreeBlock(p);
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(clashes.load(), 0);
}
