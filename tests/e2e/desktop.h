#pragma once

// A virtual X display (Xvfb) on which the meter runs as on a desktop, and a user's hands on it
// (xdotool): finding windows by title, moving them, clicking and typing. There is no window
// manager unless a test starts one: a window the user would bring to the front is raised before
// it is clicked. Every key and button goes through the server's own keyboard and pointer, press
// and release alike, so that none is left held down when the window that took the press closes.

#include "tests/e2e/child_process.h"
#include "tests/e2e/x_connection.h"

#include <QImage>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct WindowGeometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class VirtualDisplay
{
public:
    // Starts a 1280 x 1024 display; on failure unavailable() says why.
    explicit VirtualDisplay(const std::filesystem::path &Folder);
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;
    ~VirtualDisplay();

    // Why the display cannot be used, or empty when it runs.
    const std::string &unavailable() const { return unavailable_; }
    // Starts openbox, the window manager scripts/common.sh installs, and waits until it manages
    // the screen; empty then, else why it does not. It ends with the display.
    std::string startWindowManager(const std::filesystem::path &Folder);
    // ":N", the value of DISPLAY for its clients.
    const std::string &name() const { return name_; }
    // The server's process.
    int serverProcess() const;

    // The visible windows whose title matches the pattern (a regular expression).
    std::vector<std::string> windows(const std::string &TitlePattern) const;
    // Waits until exactly one visible window matches, and gives its id.
    std::optional<std::string> waitForWindow(const std::string &TitlePattern,
                                             std::chrono::milliseconds Time) const;
    // Waits until no visible window matches.
    bool waitForNoWindow(const std::string &TitlePattern, std::chrono::milliseconds Time) const;
    // Every window of the display, its title, place and whether it is shown, for a failure
    // message.
    std::string describeWindows() const;
    // Waits until the window is no longer on the screen (unmapped or destroyed). False, with the
    // test failed saying why, where the window cannot be seen: no connection to the display, or
    // an id that is no window's.
    bool waitUntilGone(const std::string &Window, std::chrono::milliseconds Time) const;
    // The window's client area; under a window manager xdotool reports its place off by the
    // window's place in its frame (right and down by up to a title bar).
    std::optional<WindowGeometry> geometry(const std::string &Window) const;
    // Places the window's client area at (X, Y), as the desktop does when the user drags it.
    void move(const std::string &Window, int X, int Y) const;
    // Raises the window, waits until it is the one under (X, Y) of its client area, and clicks
    // the left button there. False, with the test failed saying why, when it never was.
    bool click(const std::string &Window, int X, int Y) const;
    // Types into the window that has the keyboard focus. False, with the test failed saying why,
    // when xdotool failed.
    bool type(const std::string &Text) const;
    // Gives the window the keyboard focus, waits until it has it, and presses and releases a key
    // ("Return", "F3", "ctrl+a") there. False, with the test failed saying why, when the window
    // could not take the focus.
    bool key(const std::string &Window, const std::string &Key) const;
    // The test's own view of the running server: focus, keys and buttons held, windows under
    // the pointer.
    const XConnection &server() const { return *connection_; }
    // What the screen shows: the server's frame buffer, which it keeps in a file in the XWD
    // format. A null image when it cannot be read.
    QImage screen() const;

private:
    CommandResult xdotool(std::vector<std::string> Arguments) const;
    // Fails the test when the server still holds a key or button down after What.
    void expectNothingHeld(const std::string &What) const;

    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<XConnection> connection_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::filesystem::path frameBuffer_;
    std::string name_;
    std::string unavailable_;
};

} // namespace e2e
