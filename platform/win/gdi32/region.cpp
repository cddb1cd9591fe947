#include "platform/win/gdi32/region.h"

#include "platform/win/gdi32/gdiobject.h"

#include <algorithm>
#include <limits>

namespace gdi {

namespace {

long long areaOf(const RECT &r)
{
    return isEmpty(r) ? 0 : (0LL + r.right - r.left) * (0LL + r.bottom - r.top);
}

// What is left of a rectangle with another taken out: up to four rectangles apart from each
// other (the bands above and below, then the pieces left and right between them).
void appendDifference(const RECT &from, const RECT &cut, std::vector<RECT> &out)
{
    const RECT common = intersect(from, cut);
    if (isEmpty(common)) {
        out.push_back(from);
        return;
    }
    const RECT pieces[] = {RECT{from.left, from.top, from.right, common.top},
                           RECT{from.left, common.bottom, from.right, from.bottom},
                           RECT{from.left, common.top, common.left, common.bottom},
                           RECT{common.right, common.top, from.right, common.bottom}};
    for (const RECT &piece : pieces)
        if (!isEmpty(piece))
            out.push_back(piece);
}

} // namespace

RECT Region::bounds() const
{
    RECT box{0, 0, 0, 0};
    for (const RECT &r : rects_)
        box = unite(box, r);
    return box;
}

void Region::add(const RECT &area)
{
    if (isEmpty(area))
        return;
    // A display drawn over and over within the same rows mostly adds nothing new.
    for (const RECT &r : rects_)
        if (area.left >= r.left && area.top >= r.top && area.right <= r.right &&
            area.bottom <= r.bottom)
            return;
    // A rectangle of the same columns that the area meets or touches above or below (or of the
    // same rows, left or right) makes one rectangle with it, exactly: a bar drawn over and over
    // in different rows stays one rectangle instead of a pile of bands to be boxed.
    for (auto it = rects_.begin(); it != rects_.end(); ++it) {
        const bool column = it->left == area.left && it->right == area.right &&
                            area.top <= it->bottom && area.bottom >= it->top;
        const bool row = it->top == area.top && it->bottom == area.bottom &&
                         area.left <= it->right && area.right >= it->left;
        if (column || row) {
            const RECT joined = unite(*it, area);
            rects_.erase(it);
            add(joined);
            return;
        }
    }
    // Only the pixels not yet in the area are added, so the rectangles stay apart. An area
    // that meets none of them is added whole, without pieces to cut.
    if (std::none_of(rects_.begin(), rects_.end(),
                     [&](const RECT &r) { return !isEmpty(intersect(r, area)); })) {
        rects_.push_back(area);
        limit();
        return;
    }
    std::vector<RECT> fresh{area};
    for (const RECT &r : rects_) {
        std::vector<RECT> rest;
        for (const RECT &piece : fresh)
            appendDifference(piece, r, rest);
        fresh = std::move(rest);
        if (fresh.empty())
            return;
    }
    rects_.insert(rects_.end(), fresh.begin(), fresh.end());
    limit();
}

void Region::subtract(const RECT &area)
{
    if (isEmpty(area))
        return;
    std::vector<RECT> rest;
    for (const RECT &r : rects_)
        appendDifference(r, area, rest);
    rects_ = std::move(rest);
    limit();
}

void Region::limit()
{
    while (rects_.size() > maximumRects) {
        exact_ = false;
        std::size_t first = 0;
        std::size_t second = 1;
        long long best = std::numeric_limits<long long>::max();
        // The pair whose box adds the fewest pixels, the first such pair on a tie. Each
        // rectangle's own area is taken once, not once for every pair it is in; the rectangles
        // kept are never empty, so their box is plain minima and maxima.
        const std::size_t n = rects_.size();
        thread_local std::vector<long long> areas;
        areas.resize(n);
        bool solid = true;
        for (std::size_t i = 0; i < n; ++i) {
            areas[i] = areaOf(rects_[i]);
            solid = solid && !isEmpty(rects_[i]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const RECT a = rects_[i];
            for (std::size_t j = i + 1; j < n; ++j) {
                const RECT &b = rects_[j];
                const long long box =
                    solid ? (0LL + std::max(a.right, b.right) - std::min(a.left, b.left)) *
                                (0LL + std::max(a.bottom, b.bottom) - std::min(a.top, b.top))
                          : areaOf(unite(a, b));
                const long long added = box - areas[i] - areas[j];
                if (added < best) {
                    best = added;
                    first = i;
                    second = j;
                }
            }
        }
        // The box takes in every rectangle it meets, until it meets none: they stay apart.
        RECT box = unite(rects_[first], rects_[second]);
        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(second));
        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(first));
        for (bool grown = true; grown;) {
            grown = false;
            for (auto it = rects_.begin(); it != rects_.end();) {
                if (isEmpty(intersect(*it, box))) {
                    ++it;
                    continue;
                }
                box = unite(box, *it);
                it = rects_.erase(it);
                grown = true;
            }
        }
        rects_.push_back(box);
    }
}

} // namespace gdi
