/*
 * Wraps one libxcb connection to the test display. The constructor connects and finds the root
 * window of the screen the display name picks. Every query or request after that first checks
 * connected() and gives an empty answer (false, 0 or an empty list) when the connection broke or
 * no root was found. Replies are held in ReplyPtr, so they are freed with free() however a
 * function leaves. Requests that change the server's state are sent checked and waited on by
 * done(), so the change is in effect when they return.
 */
#include "tests/e2e/x_connection.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>
#include <memory>

namespace e2e {

namespace {

// libxcb's replies are malloc'ed, and the caller frees them.
struct FreeReply
{
    void operator()(void *Reply) const { std::free(Reply); }
};
// Owns one reply for its scope; a null reply, which xcb gives on an error, is held as well and
// simply not freed.
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// X key codes fit in one byte, so the keymap reply's 32-byte bit field covers 256 codes.
constexpr int keyCodeCount = 256;
// The core protocol has state mask bits for buttons 1 to 5 only.
constexpr int pointerButtons = 5;

// A request without a reply, sent and its answer (an error or none) waited for.
bool done(xcb_connection_t *Connection, xcb_void_cookie_t Cookie)
{
    // xcb_request_check blocks until the server has handled the request; it returns the error or
    // null, so null means the request succeeded.
    ReplyPtr<xcb_generic_error_t> error(xcb_request_check(Connection, Cookie));
    return !error;
}

} // namespace

XConnection::XConnection(const std::string &DisplayName)
{
    int screenNumber = 0;
    // screenNumber receives the screen the display name selects, 0 for ":1" or ":1.0".
    connection_ = xcb_connect(DisplayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // If the server has fewer screens than asked for, rem reaches 0, root_ stays 0 and connected()
    // reports false.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem > 0)
        root_ = screens.data->root;
}

XConnection::~XConnection()
{
    // A connection that failed is still freed this way.
    xcb_disconnect(connection_);
}

bool XConnection::connected() const
{
    // A root is needed as well as a live connection, since windowsUnderPointer and buttonsDown
    // start their queries at it.
    return root_ != 0 && xcb_connection_has_error(connection_) == 0;
}

bool XConnection::viewable(WindowId Window) const
{
    if (!connected())
        return false;
    ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, Window), nullptr));
    // A failed request (a window already destroyed, say) gives a null reply, which counts as not
    // viewable.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

WindowId XConnection::focus() const
{
    if (!connected())
        return 0;
    ReplyPtr<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return focus ? focus->focus : 0;
}

bool XConnection::setFocus(WindowId Window) const
{
    // With the revert mode set to PARENT, the focus passes to the window's parent if the window
    // later becomes unviewable.
    return connected() &&
           done(connection_, xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT,
                                                         Window, XCB_CURRENT_TIME));
}

bool XConnection::raise(WindowId Window) const
{
    // The value list holds one value for each bit set in the mask; here only the stack mode.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    return connected() &&
           done(connection_, xcb_configure_window_checked(connection_, Window,
                                                          XCB_CONFIG_WINDOW_STACK_MODE, &above));
}

bool XConnection::movePointer(WindowId Window, int X, int Y) const
{
    return connected() &&
           done(connection_, xcb_warp_pointer_checked(connection_, XCB_NONE, Window, 0, 0, 0, 0,
                                                      static_cast<std::int16_t>(X),
                                                      static_cast<std::int16_t>(Y)));
}

std::vector<WindowId> XConnection::windowsUnderPointer() const
{
    std::vector<WindowId> windows;
    WindowId window = root_;
    // Each round asks for the pointer's child of the current window, starting at the root, and
    // ends when there is no child. For root, then a top-level T, then T's child C, the result is
    // {T, C}. connected() is checked again on each round, so a server that goes away ends the
    // walk.
    while (connected() && window != XCB_NONE) {
        ReplyPtr<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, window), nullptr));
        // same_screen is false when the pointer is on another screen; the child is then not
        // meaningful.
        if (!pointer || !pointer->same_screen)
            break;
        window = pointer->child;
        if (window != XCB_NONE)
            windows.push_back(window);
    }
    return windows;
}

std::vector<int> XConnection::keysDown() const
{
    std::vector<int> keys;
    if (!connected())
        return keys;
    ReplyPtr<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
    if (!keymap)
        return keys;
    for (int code = 0; code < keyCodeCount; ++code)
        if (keymap->keys[code / 8] & (1U << (code % 8)))
            keys.push_back(code);
    return keys;
}

std::vector<int> XConnection::buttonsDown() const
{
    std::vector<int> buttons;
    if (!connected())
        return buttons;
    ReplyPtr<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    if (!pointer)
        return buttons;
    for (int button = 1; button <= pointerButtons; ++button)
        if (pointer->mask & (XCB_BUTTON_MASK_1 << (button - 1)))
            buttons.push_back(button);
    return buttons;
}

} // namespace e2e
