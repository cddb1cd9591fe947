/*
 * Checks the global memory calls against the Windows behaviour described above the tests: GPTR
 * blocks whose handle is their own address, stale handles, empty blocks, requests that are
 * refused, and last-error values that belong to each thread. Most checks set the last error first,
 * so each expectation sees only the error left by the call under test. The final test runs
 * allocation and freeing on several threads at once to show the block table keeps every entry.
 */
#include "platform/win/kernel32/globalmem.h"

#include "platform/win/kernel32/lasterror.h"
#include "platform/win/winerror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Codes outside the listed four fall back to their number, for example "error 87".
std::string errorName(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS:
        return "ERROR_SUCCESS";
    case ERROR_INVALID_HANDLE:
        return "ERROR_INVALID_HANDLE";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "ERROR_NOT_ENOUGH_MEMORY";
    case ERROR_INVALID_PARAMETER:
        return "ERROR_INVALID_PARAMETER";
    default:
        return "error " + std::to_string(code);
    }
}

// Compares names rather than numbers, so a failed check prints readable error names.
#define EXPECT_LAST_ERROR(expected) EXPECT_EQ(errorName(GetLastError()), errorName(expected))

// Windows: a GPTR block is fixed and zero-filled, its handle is its address, locking it gives
// that address, and the address finds the handle again.
TEST(GlobalMem, FixedZeroFilledBlockIsFoundFromItsPointer)
{
    HGLOBAL handle = GlobalAlloc(GPTR, 100);
    ASSERT_NE(handle, nullptr);
    auto *bytes = static_cast<unsigned char *>(GlobalLock(handle));
    ASSERT_EQ(bytes, handle);
    EXPECT_TRUE(std::all_of(bytes, bytes + 100, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(GlobalHandle(bytes), handle);
    EXPECT_EQ(GlobalSize(handle), 100u);

    // A fixed block has no lock count: unlocking reports it unlocked, without an error.
    SetLastError(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalUnlock(handle), FALSE);
    EXPECT_LAST_ERROR(ERROR_SUCCESS);

    EXPECT_EQ(GlobalFree(handle), nullptr);
}

// Windows: a freed or unknown handle fails as an invalid handle, GlobalFree returning it.
TEST(GlobalMem, StaleAndForeignHandlesAreInvalid)
{
    HGLOBAL handle = GlobalAlloc(GPTR, 16);
    ASSERT_NE(handle, nullptr);
    auto *inside = static_cast<char *>(handle) + 4;
    // Only a block's start address finds it; an address 4 bytes inside does not.
    EXPECT_EQ(GlobalHandle(inside), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    ASSERT_EQ(GlobalFree(handle), nullptr);

    SetLastError(ERROR_SUCCESS);
    // On failure GlobalFree hands back the handle it was given, not nullptr.
    EXPECT_EQ(GlobalFree(handle), handle);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GlobalHandle(handle), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    // A size of 0 is also what an empty block reports, so only the error tells the two apart.
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GlobalUnlock(handle), FALSE);
    EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
}

TEST(GlobalMem, EmptyBlocksAreDistinct)
{
    // Blocks of zero bytes still get distinct, non-null handles.
    HGLOBAL a = GlobalAlloc(GPTR, 0);
    HGLOBAL b = GlobalAlloc(GPTR, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(GlobalSize(a), 0u);
    EXPECT_EQ(GlobalFree(a), nullptr);
    EXPECT_EQ(GlobalFree(b), nullptr);
}

TEST(GlobalMem, UnsupportedAndImpossibleRequestsFail)
{
    SetLastError(ERROR_SUCCESS);
    // Moveable blocks are refused as a bad parameter, not as a lack of memory.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);

    // A negative 32-bit count widened to the pointer's size.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GlobalAlloc(GPTR, static_cast<SIZE_T>(-1)), nullptr);
    EXPECT_LAST_ERROR(ERROR_NOT_ENOUGH_MEMORY);
}

TEST(GlobalMem, LastErrorBelongsToTheCallingThread)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    // A value no call sets, so a read that never happened shows as a mismatch.
    DWORD seenByOther = 0xFFFF;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_INVALID_HANDLE);
    });
    other.join();
    // A new thread starts with no error rather than inheriting the caller's.
    EXPECT_EQ(errorName(seenByOther), errorName(ERROR_SUCCESS));
    EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
}

// Capture buffers are allocated and freed by several threads at once.
TEST(GlobalMem, ConcurrentAllocationAndFreeKeepEveryBlock)
{
    constexpr int threadCount = 4;
    constexpr int blocksPerThread = 500;
    // Each thread writes only its own counter, so no lock is needed.
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &failures] {
            std::vector<HGLOBAL> mine;
            for (int i = 0; i < blocksPerThread; ++i) {
                // Sizes run from 1 to 500 bytes, so index i is the last byte of block i.
                HGLOBAL h = GlobalAlloc(GPTR, static_cast<SIZE_T>(i + 1));
                if (h == nullptr || GlobalHandle(h) != h) {
                    ++failures[t];
                    continue;
                }
                // Writing the last byte shows each block has the size that was asked for.
                static_cast<unsigned char *>(h)[i] = static_cast<unsigned char>(t);
                mine.push_back(h);
            }
            for (HGLOBAL h : mine) {
                if (GlobalFree(h) != nullptr) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    // Comparing the whole vector shows which thread failed and how many times.
    EXPECT_EQ(failures, std::vector<int>(threadCount, 0));
}

} // namespace
