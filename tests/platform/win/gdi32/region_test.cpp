#include "platform/win/gdi32/region.h"

#include "platform/win/gdi32/bitblt.h"
#include "platform/win/gdi32/dc.h"
#include "platform/win/gdi32/gdiobject.h"
#include "platform/win/gdi32/paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace {

constexpr int side = 24;
using Grid = std::array<std::array<bool, side>, side>;

bool inside(const RECT &r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Random areas added and taken out: the rectangles stay apart from each other and cover
// exactly what was added and not taken out, as long as no more are kept than the limit; past
// it they cover at least that.
TEST(Region, KeepsRectanglesApartAndCoversTheArea)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> coordinate(0, side);
    for (int round = 0; round < 200; ++round) {
        gdi::Region region;
        Grid expected{};
        bool exact = true;
        for (int step = 0; step < 12; ++step) {
            int l = coordinate(random), r = coordinate(random), t = coordinate(random),
                b = coordinate(random);
            const RECT area{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
            const bool add = step < 3 || random() % 3 != 0;
            if (add)
                region.add(area);
            else
                region.subtract(area);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (inside(area, x, y))
                        expected[y][x] = add;
            ASSERT_LE(region.rects().size(), gdi::Region::maximumRects);
            exact = region.exact();
            Grid covered{};
            for (const RECT &r : region.rects()) {
                ASSERT_FALSE(gdi::isEmpty(r));
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x) {
                        ASSERT_FALSE(covered[y][x]) << "rectangles overlap at " << x << "," << y;
                        covered[y][x] = true;
                    }
            }
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    if (exact) {
                        ASSERT_EQ(covered[y][x], expected[y][x]) << x << "," << y;
                    } else if (add) {
                        ASSERT_TRUE(!expected[y][x] || covered[y][x]) << x << "," << y;
                    }
                }
            RECT box{0, 0, 0, 0};
            for (const RECT &r : region.rects())
                box = gdi::unite(box, r);
            const RECT bounds = region.bounds();
            ASSERT_TRUE(bounds.left == box.left && bounds.top == box.top &&
                        bounds.right == box.right && bounds.bottom == box.bottom);
            if (!exact)
                break;
        }
    }
}

// Past the limit, the two rectangles whose box adds the fewest pixels (the first such pair, in
// the order they were added, on a tie) become that box, and the box takes in what it meets.
TEST(Region, PastTheLimitTheCheapestPairBecomesItsBox)
{
    auto area = [](const RECT &r) { return (0LL + r.right - r.left) * (r.bottom - r.top); };
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        // Rectangles in distinct cells of an 8 x 8 grid of 8-pixel cells, apart from each other.
        std::vector<int> cells(64);
        for (int i = 0; i < 64; ++i)
            cells[static_cast<std::size_t>(i)] = i;
        std::shuffle(cells.begin(), cells.end(), random);
        std::vector<RECT> added;
        gdi::Region region;
        for (std::size_t k = 0; k <= gdi::Region::maximumRects; ++k) {
            const int cell = cells[k];
            const LONG x = 8 * (cell % 8) + 1 + static_cast<LONG>(random() % 3);
            const LONG y = 8 * (cell / 8) + 1 + static_cast<LONG>(random() % 3);
            const RECT r{x, y, x + 1 + static_cast<LONG>(random() % 4),
                         y + 1 + static_cast<LONG>(random() % 4)};
            added.push_back(r);
            region.add(r);
        }
        std::size_t first = 0, second = 1;
        long long best = -1;
        for (std::size_t i = 0; i < added.size(); ++i)
            for (std::size_t j = i + 1; j < added.size(); ++j) {
                const long long cost =
                    area(gdi::unite(added[i], added[j])) - area(added[i]) - area(added[j]);
                if (best < 0 || cost < best) {
                    best = cost;
                    first = i;
                    second = j;
                }
            }
        RECT box = gdi::unite(added[first], added[second]);
        std::vector<RECT> rest;
        for (std::size_t i = 0; i < added.size(); ++i)
            if (i != first && i != second)
                rest.push_back(added[i]);
        for (bool grown = true; grown;) {
            grown = false;
            for (auto it = rest.begin(); it != rest.end();)
                if (!gdi::isEmpty(gdi::intersect(*it, box))) {
                    box = gdi::unite(box, *it);
                    it = rest.erase(it);
                    grown = true;
                } else {
                    ++it;
                }
        }
        rest.push_back(box);
        ASSERT_FALSE(region.exact());
        ASSERT_EQ(region.rects().size(), rest.size()) << "round " << round;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const RECT &got = region.rects()[i];
            ASSERT_TRUE(got.left == rest[i].left && got.top == rest[i].top &&
                        got.right == rest[i].right && got.bottom == rest[i].bottom)
                << "round " << round << " rectangle " << i;
        }
    }
}

// The bands of one bar drawn over and over in different rows (or of one row in different
// columns) join into one rectangle while they meet or touch, exactly; a band apart stays apart.
TEST(Region, BandsOfTheSameColumnsOrRowsJoin)
{
    struct Case
    {
        const char *what;
        std::vector<RECT> added;
        std::vector<RECT> expected;
    };
    const Case cases[] = {
        {"overlapping rows", {{2, 10, 6, 20}, {2, 15, 6, 30}, {2, 5, 6, 12}}, {{2, 5, 6, 30}}},
        {"touching rows", {{2, 10, 6, 20}, {2, 20, 6, 25}}, {{2, 10, 6, 25}}},
        {"touching columns", {{0, 3, 4, 5}, {4, 3, 9, 5}}, {{0, 3, 9, 5}}},
        {"a band apart", {{2, 10, 6, 20}, {2, 22, 6, 25}}, {{2, 10, 6, 20}, {2, 22, 6, 25}}},
        {"joined, then meeting another bar",
         {{0, 0, 4, 4}, {8, 0, 12, 6}, {8, 6, 12, 8}, {0, 4, 4, 8}},
         {{8, 0, 12, 8}, {0, 0, 4, 8}}},
    };
    for (const Case &c : cases) {
        gdi::Region region;
        for (const RECT &r : c.added)
            region.add(r);
        EXPECT_TRUE(region.exact()) << c.what;
        ASSERT_EQ(region.rects().size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const RECT &got = region.rects()[i];
            const RECT &want = c.expected[i];
            EXPECT_TRUE(got.left == want.left && got.top == want.top && got.right == want.right &&
                        got.bottom == want.bottom)
                << c.what << ": rectangle " << i << " is " << got.left << "," << got.top << "-"
                << got.right << "," << got.bottom;
        }
    }
}

// A copy within a window's paint DC whose visible area is several rectangles reads every source
// pixel before any part is written, as one copy does.
TEST(Region, CopyWithinSeveralPartsReadsBeforeItWrites)
{
    auto pixels = gdi::PixelBuffer::create(8, 3, 32, false);
    for (int x = 0; x < 8; ++x)
        pixels->store(x, 0, RGB(x * 30, 0, 0));
    gdi::Region parts;
    parts.add(RECT{1, 0, 3, 1});
    parts.add(RECT{4, 0, 6, 1});
    HDC dc;
    {
        auto lock = gdi::lockTable();
        dc = gdi::createWindowDC(pixels, parts);
    }
    // Every pixel one to the right: part {1, 2} reads 0, 1; part {4, 5} reads 3, 4.
    BitBlt(dc, 1, 0, 7, 1, dc, 0, 0, SRCCOPY);
    {
        auto lock = gdi::lockTable();
        gdi::releaseDeviceDC(dc);
    }
    const std::array<int, 8> shade{0, 0, 1, 3, 3, 4, 6, 7};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(pixels->colorAt(x, 0), RGB(shade[x] * 30, 0, 0)) << x;
}

} // namespace
