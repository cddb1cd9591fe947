#pragma once

// The test's own connection to the virtual display, for what the user's hands (xdotool) cannot
// tell: which window has the keyboard focus, which keys and buttons the server holds down, and
// which windows lie under the pointer. Its requests wait for the server's answer, so that what
// they change has happened when they return.

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace e2e {

// An X window id, as xdotool prints it in decimal.
using WindowId = std::uint32_t;

class XConnection
{
public:
    // Connects to the display named as in DISPLAY (":N"); connected() says whether it did.
    explicit XConnection(const std::string &DisplayName);
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;
    ~XConnection();

    // False once the server has gone, or when it was never reached.
    bool connected() const;

    // Whether the window is mapped and all its ancestors are, so that it can take the focus.
    bool viewable(WindowId Window) const;
    // The window that has the keyboard focus; 0 for none, 1 for the window under the pointer.
    WindowId focus() const;
    // Gives the window the keyboard focus, as the desktop gives it to the window clicked.
    bool setFocus(WindowId Window) const;
    // Puts the window above its siblings (a window manager may restack it later).
    bool raise(WindowId Window) const;
    // Puts the pointer at (X, Y) of the window's client area.
    bool movePointer(WindowId Window, int X, int Y) const;
    // The windows that contain the pointer, from the root's child down to the deepest one.
    std::vector<WindowId> windowsUnderPointer() const;

    // The key codes the server's keyboard holds down.
    std::vector<int> keysDown() const;
    // The pointer buttons (1 to 5) the server holds down.
    std::vector<int> buttonsDown() const;

private:
    xcb_connection_t *connection_ = nullptr;
    WindowId root_ = 0;
};

} // namespace e2e
