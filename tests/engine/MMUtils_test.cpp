/*
 * These tests check the small numeric and memory helpers. They cover how the clamping functions
 * order their bound tests, and whether byte fill and move touch exactly count bytes and copy
 * overlapping blocks correctly. For the global-memory wrappers, they check that new blocks are
 * zero-filled and that reallocation frees the old block, and that failure raises EOutOfMemory and
 * leaves nil in the caller's pointer.
 */
#include "engine/MMUtils.h"

#include "platform/classlib/sysutils.h"
#include "platform/win/kernel32/globalmem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

namespace {

TEST(MMUtils, MinAndMaxTakeTheSecondOnTies)
{
    EXPECT_EQ(Min(3, -4), -4);
    EXPECT_EQ(Min(-4, 3), -4);
    EXPECT_EQ(Max(3, -4), 3);
    EXPECT_EQ(Max(-4, 3), 3);
}

TEST(MMUtils, MinMaxTestsLoFirst)
{
    struct Case
    {
        std::int32_t value, lo, hi, expected, anyOrder;
    };
    // With {5, 10, 0}, MinMax tests 5 < lo first and returns 10, while MinMaxAnyOrder swaps to
    // 0..10 and keeps 5. For 20 the first test fails and 20 > 0 gives 0, against 10 for any order.
    const Case cases[] = {
        {5, 0, 10, 5, 5},
        {-1, 0, 10, 0, 0},
        {11, 0, 10, 10, 10},
        // Lo above Hi: MinMax keeps its order of tests, MinMaxAnyOrder swaps the bounds.
        {5, 10, 0, 10, 5},
        {20, 10, 0, 0, 10},
        {-5, 10, 0, 10, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MinMax(c.value, c.lo, c.hi), c.expected)
            << "MinMax(" << c.value << ", " << c.lo << ", " << c.hi << ")";
        EXPECT_EQ(MinMaxAnyOrder(c.value, c.lo, c.hi), c.anyOrder)
            << "MinMaxAnyOrder(" << c.value << ", " << c.lo << ", " << c.hi << ")";
    }
}

TEST(MMUtils, SwapInt)
{
    std::int32_t a = 1;
    std::int32_t b = -2;
    SwapInt(a, b);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 1);
}

TEST(MMUtils, FillBytesWritesExactlyCountBytes)
{
    for (std::int32_t count : {0, 1, 3, 4, 7, 9}) {
        std::array<std::uint8_t, 12> bytes{};
        // Starting at offset 1 leaves a guard byte on each side, so a write one byte too early or
        // too late shows as a non-zero byte outside the range.
        FillBytes(bytes.data() + 1, count, 0xA5);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool inside = i >= 1 && i < 1 + static_cast<std::size_t>(count);
            EXPECT_EQ(bytes[i], inside ? 0xA5 : 0) << "count " << count << ", byte " << i;
        }
    }
    std::array<std::uint8_t, 4> untouched{1, 2, 3, 4};
    // A negative count and a null pointer both write nothing.
    FillBytes(untouched.data(), -1, 0);
    FillBytes(nullptr, 4, 0);
    EXPECT_EQ(untouched, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST(MMUtils, MoveMemCopiesOverlappingBlocksWithoutSmearing)
{
    std::array<std::uint8_t, 16> up{};
    std::iota(up.begin(), up.end(), 0);
    // The first argument is the source: bytes 0..9 go to 1..10. This is an upward overlap, where a
    // forward byte copy would spread 0 over the whole range, and byte 11 onward stay as they were.
    MoveMem(up.data(), up.data() + 1, 10);
    EXPECT_EQ(up,
              (std::array<std::uint8_t, 16>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15}));

    std::array<std::uint8_t, 16> down{};
    std::iota(down.begin(), down.end(), 0);
    // Source bytes 3..11 go to 0..8, a downward overlap. Bytes 9..11 keep 9, 10, 11 because they
    // lie past the destination.
    MoveMem(down.data() + 3, down.data(), 9);
    EXPECT_EQ(down, (std::array<std::uint8_t, 16>{3, 4, 5, 6, 7, 8, 9, 10, 11, 9, 10, 11, 12, 13,
                                                  14, 15}));

    std::array<std::uint8_t, 4> untouched{1, 2, 3, 4};
    MoveMem(untouched.data(), untouched.data() + 1, 0);
    // Zero and negative counts copy nothing.
    MoveMem(untouched.data(), untouched.data() + 1, -3);
    EXPECT_EQ(untouched, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST(MMUtils, GlobalBlocksAreZeroFilledAndFreedThroughTheirPointer)
{
    void *p = GlobalAllocMem(64);
    ASSERT_NE(p, nullptr);
    auto *bytes = static_cast<std::uint8_t *>(p);
    EXPECT_TRUE(std::all_of(bytes, bytes + 64, [](std::uint8_t b) { return b == 0; }));
    // GlobalHandle maps the pointer back to its block, and GlobalSize reports exactly the 64 bytes
    // asked for.
    EXPECT_EQ(GlobalSize(GlobalHandle(p)), 64u);
    bytes[0] = 7;

    void *old = p;
    // p is passed by reference and may be moved. The new block is zero-filled again, so byte 0
    // reads 0 rather than 7.
    GlobalReallocMem(p, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<std::uint8_t *>(p)[0], 0) << "the old contents are not kept";
    EXPECT_EQ(GlobalSize(GlobalHandle(p)), 32u);
    // If the block moved, the old pointer no longer maps to any block.
    if (p != old) {
        EXPECT_EQ(GlobalHandle(old), nullptr) << "the old block is freed";
    }

    // GlobalFreeMem clears the caller's pointer, so the second call sees nullptr and does nothing.
    GlobalFreeMem(p);
    EXPECT_EQ(p, nullptr);
    GlobalFreeMem(p); // nil is left alone
    EXPECT_EQ(p, nullptr);
}

TEST(MMUtils, GlobalMemOutOfMemory)
{
    // A size of -1 cannot be allocated.
    EXPECT_THROW(GlobalAllocMem(-1), EOutOfMemory);

    // A failed reallocation has already freed the old block and leaves nil behind.
    auto *typed = static_cast<std::int16_t *>(GlobalAllocMem(8));
    void *old = typed;
    // A typed pointer is accepted by reference and is still set to nullptr when the reallocation
    // fails.
    EXPECT_THROW(GlobalReallocMem(typed, -1), EOutOfMemory);
    EXPECT_EQ(typed, nullptr);
    EXPECT_EQ(GlobalHandle(old), nullptr);
}

} // namespace
