#pragma once

// An area made of a few rectangles apart from each other, as a window's update area and the
// visible area of its paint DC are kept. Internal to gdi32 and to the window backing of user32.

#include "platform/win/gdi32/wingdi.h"

#include <cstddef>
#include <vector>

namespace gdi {

class Region
{
public:
    // More rectangles than this are not kept: the two whose joint box adds the fewest pixels
    // become that box, so the area grows a little and stays cheap to walk.
    static constexpr std::size_t maximumRects = 16;

    bool empty() const { return rects_.empty(); }
    const std::vector<RECT> &rects() const { return rects_; }
    // The smallest rectangle around the area; empty for an empty area.
    RECT bounds() const;

    // Whether the rectangles cover exactly what was added and not taken out since the last
    // clear, no box having been made.
    bool exact() const { return exact_; }

    void clear()
    {
        rects_.clear();
        exact_ = true;
    }
    void add(const RECT &area);
    // Takes the area out exactly, unless that leaves more rectangles than are kept.
    void subtract(const RECT &area);

private:
    void limit();

    std::vector<RECT> rects_;
    bool exact_ = true;
};

} // namespace gdi
