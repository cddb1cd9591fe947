#pragma once

// The order of top-level windows on the X display, read across programs: whether a window must
// come up again because a window of another program was put over it. A window manager keeps
// stay-on-top windows in a layer of their own but raises any of them on request, and without one
// the server only knows the order of raising; so a window that must stay in front of another
// program's stay-on-top windows watches when it is covered, and a kind of window (by its role)
// that several programs show at once gives way among its own, so that two never take turns.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace user32::xstacking {

// One top-level window, in the order of the display's top-level windows.
struct Stacked
{
    // Mapped and placed by the window manager (or by the server where there is none): pop-ups
    // that place themselves (menus, tooltips) are left out, like unmapped windows.
    bool shown = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Whether it carries the role of the window that must stay in front.
    bool ofKind = false;
    // The X window id, where it is known.
    std::uint32_t id = 0;
};

// Whether the window at Index of Windows (bottom first) must be raised: a shown window above it
// covers part of it, and no window of its kind above it does (that one stays in front instead).
bool mustRaise(const std::vector<Stacked> &Windows, std::size_t Index);
// The first shown window of its kind above the window at Index that covers part of it (the one
// it gives way to), or Windows.size() where there is none.
std::size_t givesWayTo(const std::vector<Stacked> &Windows, std::size_t Index);

// Selects, for this program, the visibility events of Window (an X window id) on the X display
// of Qt's X backend, beside the events Qt selects; false where there is no X display.
bool watchVisibility(std::uint32_t Window);

// Whether Event (an X event that Qt's X backend hands over) tells that Window has been covered,
// wholly or in part.
bool isCovering(const void *Event, std::uint32_t Window);

// What a window on the X display must do about the windows above it.
struct Verdict
{
    bool raise = false;
    // The top-level window of its kind it gives way to, or 0.
    std::uint32_t givesWayTo = 0;
};

// mustRaise and givesWayTo for Window on the X display: its top-level window (the window
// manager's frame where there is one) among the display's top-level windows, and Role the window
// role of its kind.
Verdict mustRaise(std::uint32_t Window, const std::string &Role);

// Selects, for this program, the events that tell when Window (a top-level window of another
// program) is unmapped or destroyed; false where it is no longer shown, or there is no X display.
bool watchRemoval(std::uint32_t Window);

// Whether Event tells that Window has been unmapped or destroyed.
bool isRemoval(const void *Event, std::uint32_t Window);

} // namespace user32::xstacking
