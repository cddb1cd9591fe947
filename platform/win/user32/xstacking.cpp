#include "platform/win/user32/xstacking.h"

#include "platform/win/user32/xconnection.h"

#include <cstdlib>
#include <memory>

namespace user32::xstacking {

namespace {

using xconnection::Xcb;

// How far below a top-level window (a window manager's frame) its program's window may lie.
constexpr int deepestNesting = 3;
// A role is a short text; longer values are not ours.
constexpr std::uint32_t longestRoleWords = 16;
constexpr std::uint8_t sentEventBit = 0x80;

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply> using Owned = std::unique_ptr<Reply, FreeReply>;

// The X side of one question, asked of the server in round trips on the main thread.
class Display
{
public:
    Display(const Xcb &Library, xcb_connection_t *Connection) : x_(Library), c_(Connection) {}

    Owned<xcb_query_tree_reply_t> tree(xcb_window_t Window) const
    {
        return Owned<xcb_query_tree_reply_t>(
            x_.queryTreeReply(c_, x_.queryTree(c_, Window), nullptr));
    }
    std::vector<xcb_window_t> children(const xcb_query_tree_reply_t &Tree) const
    {
        const xcb_window_t *first = x_.queryTreeChildren(&Tree);
        return std::vector<xcb_window_t>(first, first + x_.queryTreeChildrenLength(&Tree));
    }
    xcb_atom_t atom(const std::string &Name) const
    {
        Owned<xcb_intern_atom_reply_t> reply(x_.internAtomReply(
            c_, x_.internAtom(c_, 1, static_cast<std::uint16_t>(Name.size()), Name.data()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    // Whether Window, or a window of its program within it, carries Role.
    bool carries(xcb_window_t Window, xcb_atom_t RoleAtom, const std::string &Role, int Depth) const
    {
        Owned<xcb_get_property_reply_t> property(x_.getPropertyReply(
            c_, x_.getProperty(c_, 0, Window, RoleAtom, XCB_ATOM_STRING, 0, longestRoleWords),
            nullptr));
        if (property) {
            const auto *value = static_cast<const char *>(x_.getPropertyValue(property.get()));
            const auto length = static_cast<std::size_t>(x_.getPropertyValueLength(property.get()));
            if (std::string(value, length) == Role)
                return true;
        }
        if (Depth == 0)
            return false;
        const auto inner = tree(Window);
        if (!inner)
            return false;
        for (xcb_window_t child : children(*inner))
            if (carries(child, RoleAtom, Role, Depth - 1))
                return true;
        return false;
    }
    Stacked stacked(xcb_window_t Window) const
    {
        Stacked window;
        Owned<xcb_get_window_attributes_reply_t> attributes(
            x_.getWindowAttributesReply(c_, x_.getWindowAttributes(c_, Window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->override_redirect)
            return window;
        Owned<xcb_get_geometry_reply_t> geometry(
            x_.getGeometryReply(c_, x_.getGeometry(c_, Window), nullptr));
        if (!geometry)
            return window;
        window.shown = true;
        window.x = geometry->x;
        window.y = geometry->y;
        window.width = geometry->width + 2 * geometry->border_width;
        window.height = geometry->height + 2 * geometry->border_width;
        return window;
    }

private:
    const Xcb &x_;
    xcb_connection_t *const c_;
};

bool overlap(const Stacked &a, const Stacked &b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

} // namespace

std::size_t givesWayTo(const std::vector<Stacked> &Windows, std::size_t Index)
{
    for (std::size_t i = Index + 1; i < Windows.size(); ++i)
        if (Windows[i].shown && Windows[i].ofKind && overlap(Windows[Index], Windows[i]))
            return i;
    return Windows.size();
}

bool mustRaise(const std::vector<Stacked> &Windows, std::size_t Index)
{
    if (Index >= Windows.size())
        return false;
    // A window of its kind raised over it is covered in turn by nothing that raises: the two
    // never take turns.
    if (givesWayTo(Windows, Index) != Windows.size())
        return false;
    for (std::size_t i = Index + 1; i < Windows.size(); ++i)
        if (Windows[i].shown && overlap(Windows[Index], Windows[i]))
            return true;
    return false;
}

namespace {

// Adds Events to this program's selection on the window. The event mask is the program's own on
// it, and the window may be one of its own, whose keys and clicks Qt selected: that is kept.
bool selectAlso(std::uint32_t Window, std::uint32_t Events)
{
    const Xcb *x = xconnection::library();
    xcb_connection_t *c = xconnection::connection();
    if (!x || !c || !x->canSelect())
        return false;
    Owned<xcb_get_window_attributes_reply_t> attributes(
        x->getWindowAttributesReply(c, x->getWindowAttributes(c, Window), nullptr));
    if (!attributes)
        return false;
    const std::uint32_t mask = attributes->your_event_mask | Events;
    x->changeWindowAttributes(c, Window, XCB_CW_EVENT_MASK, &mask);
    return true;
}

} // namespace

bool watchVisibility(std::uint32_t Window)
{
    return selectAlso(Window, XCB_EVENT_MASK_VISIBILITY_CHANGE);
}

bool isCovering(const void *Event, std::uint32_t Window)
{
    const auto *event = static_cast<const xcb_visibility_notify_event_t *>(Event);
    return (event->response_type & ~sentEventBit) == XCB_VISIBILITY_NOTIFY &&
           event->window == Window && event->state != XCB_VISIBILITY_UNOBSCURED;
}

Verdict mustRaise(std::uint32_t Window, const std::string &Role)
{
    const Xcb *x = xconnection::library();
    xcb_connection_t *c = xconnection::connection();
    if (!x || !c || !x->canReadStacking())
        return {};
    const Display display(*x, c);
    // The window's top-level window: the child of the root that holds it.
    xcb_window_t top = Window;
    auto tree = display.tree(top);
    for (int depth = 0; tree && tree->parent != tree->root && depth < deepestNesting; ++depth) {
        top = tree->parent;
        tree = display.tree(top);
    }
    if (!tree || tree->parent != tree->root)
        return {};
    const auto screen = display.tree(tree->root);
    if (!screen)
        return {};
    const std::vector<xcb_window_t> order = display.children(*screen);
    std::size_t index = 0;
    while (index < order.size() && order[index] != top)
        ++index;
    if (index == order.size())
        return {};
    const xcb_atom_t roleAtom = display.atom("WM_WINDOW_ROLE");
    // Only the window and those above it play a part.
    std::vector<Stacked> windows;
    for (std::size_t i = index; i < order.size(); ++i) {
        Stacked window = display.stacked(order[i]);
        window.id = order[i];
        if (window.shown && i > index)
            window.ofKind = display.carries(order[i], roleAtom, Role, deepestNesting);
        windows.push_back(window);
    }
    const std::size_t kind = givesWayTo(windows, 0);
    return {mustRaise(windows, 0), kind < windows.size() ? windows[kind].id : 0};
}

bool watchRemoval(std::uint32_t Window)
{
    if (!selectAlso(Window, XCB_EVENT_MASK_STRUCTURE_NOTIFY))
        return false;
    // Asked after the selection, which found what it asks with: a window still shown now tells of
    // its removal later.
    const Xcb *x = xconnection::library();
    xcb_connection_t *c = xconnection::connection();
    Owned<xcb_get_window_attributes_reply_t> attributes(
        x->getWindowAttributesReply(c, x->getWindowAttributes(c, Window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool isRemoval(const void *Event, std::uint32_t Window)
{
    const auto kind = static_cast<std::uint8_t>(
        static_cast<const xcb_generic_event_t *>(Event)->response_type & ~sentEventBit);
    if (kind == XCB_UNMAP_NOTIFY)
        return static_cast<const xcb_unmap_notify_event_t *>(Event)->window == Window;
    if (kind == XCB_DESTROY_NOTIFY)
        return static_cast<const xcb_destroy_notify_event_t *>(Event)->window == Window;
    return false;
}

} // namespace user32::xstacking
