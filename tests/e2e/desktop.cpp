#include "tests/e2e/desktop.h"

#include "tests/e2e/polling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace e2e {

namespace {

using namespace std::chrono_literals;

constexpr int firstDisplayNumber = 100;
constexpr int displayNumbersTried = 400;
constexpr int attempts = 8;
// How long a window may take to come to the front or to take the focus: at once without a window
// manager, when the manager gets to it with one.
constexpr auto inputReadyTime = 20s;
constexpr auto inputPollTime = 20ms;
// How long a program started beside the display may take to serve it, and how often to look.
constexpr auto serveTime = 20s;
constexpr auto servePollTime = 50ms;
// Each look for a window by its title runs xdotool.
constexpr auto searchPollTime = 50ms;

// A window id as xdotool prints it, in decimal and whole; 0 for anything else.
WindowId windowId(const std::string &Window)
{
    WindowId id = 0;
    const char *end = Window.data() + Window.size();
    const auto [stop, error] = std::from_chars(Window.data(), end, id);
    return error == std::errc{} && stop == end ? id : 0;
}

template <typename Number> std::string listed(const std::vector<Number> &Numbers)
{
    std::string text;
    for (const Number number : Numbers) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(number);
    }
    return text.empty() ? "none" : text;
}

// The process of the server that holds a display number, from the lock file it keeps for it;
// 0 while there is none.
int lockHolder(int Number)
{
    std::ifstream lock("/tmp/.X" + std::to_string(Number) + "-lock");
    int pid = 0;
    lock >> pid;
    return pid;
}

} // namespace

VirtualDisplay::VirtualDisplay(const std::filesystem::path &Folder)
{
    for (const char *tool : {"Xvfb", "xdotool"}) {
        if (!findProgram(tool)) {
            unavailable_ = std::string(tool) + " is not installed (scripts/common.sh installs it)";
            return;
        }
    }
    // A display number no other server holds: its lock file is missing, and a server that
    // loses the race for it ends at once. Until it has, the display answers with the winner,
    // so a server is taken for started only once the lock file names it.
    int number = firstDisplayNumber + ::getpid() % displayNumbersTried;
    for (int attempt = 0; attempt < attempts; ++attempt, ++number) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        name_ = ':' + std::to_string(number);
        const std::filesystem::path frameBufferFolder = Folder / ("xvfb" + std::to_string(number));
        std::filesystem::create_directories(frameBufferFolder);
        frameBuffer_ = frameBufferFolder / "Xvfb_screen0";
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", name_, "-screen", "0", "1280x1024x24", "-nolisten",
                                     "tcp", "-noreset", "-fbdir", frameBufferFolder.string()},
            Environment{}, Folder / ("xvfb" + std::to_string(number) + ".log"));
        const auto serving = [&] {
            if (lockHolder(number) != server_->pid() ||
                !xdotool({"getdisplaygeometry"}).succeeded())
                return false;
            connection_ = std::make_unique<XConnection>(name_);
            if (connection_->connected())
                return true;
            connection_.reset();
            return false;
        };
        // A server that lost the race has ended, and is not waited for.
        waitUntil([&] { return serving() || !server_->running(); }, serveTime, servePollTime);
        if (connection_)
            return;
        server_.reset();
    }
    unavailable_ = "Xvfb did not start on any free display";
    name_.clear();
}

VirtualDisplay::~VirtualDisplay()
{
    connection_.reset();
    windowManager_.reset();
    // Ended, not killed, so that the server removes its lock file.
    if (server_) {
        server_->signal(SIGTERM);
        server_->waitForExit(5s);
    }
}

int VirtualDisplay::serverProcess() const
{
    return server_ ? server_->pid() : 0;
}

std::string VirtualDisplay::startWindowManager(const std::filesystem::path &Folder)
{
    if (!findProgram("openbox"))
        return "openbox is not installed (scripts/common.sh installs it)";
    // Its configuration and cache stay in the test's folder, away from the user's own.
    const std::filesystem::path home = Folder / "openbox";
    std::filesystem::create_directories(home);
    windowManager_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                       Environment{{"DISPLAY", name_},
                                                   {"HOME", home.string()},
                                                   {"XDG_CONFIG_HOME", (home / "config").string()},
                                                   {"XDG_CACHE_HOME", (home / "cache").string()},
                                                   {"XDG_DATA_HOME", (home / "data").string()}},
                                       Folder / "openbox.log");
    // The desktop count is a property the window manager puts on the screen once it manages it.
    bool managed = false;
    waitUntil(
        [&] {
            managed = xdotool({"get_num_desktops"}).succeeded();
            return managed || !windowManager_->running();
        },
        serveTime, servePollTime);
    if (managed)
        return {};
    const std::string log = windowManager_->log();
    windowManager_.reset();
    return "openbox did not take the screen; its output:\n" + log;
}

CommandResult VirtualDisplay::xdotool(std::vector<std::string> Arguments) const
{
    Arguments.insert(Arguments.begin(), "xdotool");
    return runCommand(Arguments, {{"DISPLAY", name_}}, 20s);
}

std::vector<std::string> VirtualDisplay::windows(const std::string &TitlePattern) const
{
    std::vector<std::string> found;
    std::stringstream lines(xdotool({"search", "--onlyvisible", "--name", TitlePattern}).output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            found.push_back(line);
    return found;
}

std::string VirtualDisplay::describeWindows() const
{
    const CommandResult tree =
        runCommand({"xwininfo", "-root", "-tree", "-display", name_}, {}, 20s);
    return tree.succeeded() ? tree.output : "no list of windows: " + tree.errors;
}

std::optional<std::string> VirtualDisplay::waitForWindow(const std::string &TitlePattern,
                                                         std::chrono::milliseconds Time) const
{
    std::optional<std::string> window;
    waitUntil(
        [&] {
            const std::vector<std::string> found = windows(TitlePattern);
            if (found.size() == 1)
                window = found.front();
            return window.has_value();
        },
        Time, searchPollTime);
    return window;
}

bool VirtualDisplay::waitForNoWindow(const std::string &TitlePattern,
                                     std::chrono::milliseconds Time) const
{
    return waitUntil([&] { return windows(TitlePattern).empty(); }, Time, searchPollTime);
}

bool VirtualDisplay::waitUntilGone(const std::string &Window, std::chrono::milliseconds Time) const
{
    const std::string what = "waiting for window " + Window + " to go";
    const WindowId window = windowId(Window);
    if (window == 0) {
        ADD_FAILURE() << what << ": that is no window id";
        return false;
    }
    // A window that cannot be seen is not known to have gone: the server may have.
    const auto seen = [&] { return connection_ && connection_->connected(); };
    if (!seen()) {
        ADD_FAILURE() << what << ": there is no connection to the display";
        return false;
    }
    const bool gone =
        waitUntil([&] { return !connection_->viewable(window) || !seen(); }, Time, inputPollTime);
    if (!seen()) {
        ADD_FAILURE() << what << ": the connection to the display was lost";
        return false;
    }
    return gone;
}

std::optional<WindowGeometry> VirtualDisplay::geometry(const std::string &Window) const
{
    const CommandResult result = xdotool({"getwindowgeometry", "--shell", Window});
    if (!result.succeeded())
        return std::nullopt;
    WindowGeometry geometry;
    std::stringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X")
            geometry.x = value;
        else if (name == "Y")
            geometry.y = value;
        else if (name == "WIDTH")
            geometry.width = value;
        else if (name == "HEIGHT")
            geometry.height = value;
    }
    return geometry;
}

void VirtualDisplay::move(const std::string &Window, int X, int Y) const
{
    xdotool({"windowmove", Window, std::to_string(X), std::to_string(Y)});
}

bool VirtualDisplay::click(const std::string &Window, int X, int Y) const
{
    const std::string what =
        "a click at (" + std::to_string(X) + ", " + std::to_string(Y) + ") of window " + Window;
    const WindowId window = windowId(Window);
    if (!connection_ || !connection_->raise(window) || !connection_->movePointer(window, X, Y)) {
        ADD_FAILURE() << what << ": the window is gone";
        return false;
    }
    // A window manager restacks when it gets to the raise; the pointer then lies in the window.
    const auto pointerIn = [&] {
        const std::vector<WindowId> under = connection_->windowsUnderPointer();
        return std::find(under.begin(), under.end(), window) != under.end();
    };
    if (!waitUntil(pointerIn, inputReadyTime, inputPollTime)) {
        ADD_FAILURE() << what << ": after " << inputReadyTime.count()
                      << " s the window was still not the one there, but "
                      << listed(connection_->windowsUnderPointer());
        return false;
    }
    // Press and release go through the server's pointer.
    const CommandResult clicked = xdotool({"click", "1"});
    EXPECT_TRUE(clicked.succeeded()) << what << ": xdotool says " << clicked.errors;
    expectNothingHeld(what);
    return clicked.succeeded();
}

bool VirtualDisplay::type(const std::string &Text) const
{
    const std::string what = "typing \"" + Text + "\"";
    const CommandResult typed = xdotool({"type", "--delay", "10", Text});
    EXPECT_TRUE(typed.succeeded()) << what << ": xdotool says " << typed.errors;
    if (connection_)
        expectNothingHeld(what);
    return typed.succeeded();
}

bool VirtualDisplay::key(const std::string &Window, const std::string &Key) const
{
    const std::string what = "the key " + Key + " in window " + Window;
    const WindowId window = windowId(Window);
    if (!connection_ || !connection_->viewable(window)) {
        ADD_FAILURE() << what << ": the window is not on the screen";
        return false;
    }
    // Sent to a window named to xdotool, a key's release goes past the server's keyboard when
    // the window closes on the press, and the server then holds the key down and repeats it
    // into the next window. Both go through the server's keyboard to the window with the focus.
    if (connection_->focus() != window) {
        if (!connection_->setFocus(window)) {
            ADD_FAILURE() << what << ": the window cannot take the focus";
            return false;
        }
        if (!waitUntil([&] { return connection_->focus() == window; }, inputReadyTime,
                       inputPollTime)) {
            ADD_FAILURE() << what << ": after " << inputReadyTime.count()
                          << " s the focus was still in window " << connection_->focus();
            return false;
        }
    }
    const CommandResult pressed = xdotool({"key", Key});
    EXPECT_TRUE(pressed.succeeded()) << what << ": xdotool says " << pressed.errors;
    expectNothingHeld(what);
    return pressed.succeeded();
}

void VirtualDisplay::expectNothingHeld(const std::string &What) const
{
    // The tool has ended, and the server has handled all it sent.
    const std::vector<int> keys = connection_->keysDown();
    const std::vector<int> buttons = connection_->buttonsDown();
    EXPECT_TRUE(keys.empty() && buttons.empty())
        << "after " << What << " the server holds key codes " << listed(keys) << " and buttons "
        << listed(buttons) << " down";
}

namespace xwd {

// The fields of an XWD file's header, in its order, each 32 bits wide and big-endian.
enum XwdField
{
    headerSize,
    fileVersion,
    pixmapFormat,
    pixmapDepth,
    pixmapWidth,
    pixmapHeight,
    xOffset,
    byteOrder,
    bitmapUnit,
    bitmapBitOrder,
    bitmapPad,
    bitsPerPixel,
    bytesPerLine,
    visualClass,
    redMask,
    greenMask,
    blueMask,
    bitsPerRgb,
    colormapEntries,
    colourCount,
    xwdFieldCount = 25
};
constexpr std::uint32_t xwdVersion = 7;
constexpr std::uint32_t zPixmap = 2;
constexpr std::uint32_t lsbFirst = 0;
constexpr std::size_t xwdColourSize = 12;

} // namespace xwd

QImage VirtualDisplay::screen() const
{
    std::ifstream file(frameBuffer_, std::ios::binary);
    std::array<unsigned char, xwd::xwdFieldCount * 4> bytes{};
    if (!file.read(reinterpret_cast<char *>(bytes.data()), bytes.size()))
        return {};
    std::array<std::uint32_t, xwd::xwdFieldCount> header{};
    for (std::size_t i = 0; i < header.size(); ++i)
        header[i] = std::uint32_t{bytes[4 * i]} << 24 | std::uint32_t{bytes[4 * i + 1]} << 16 |
                    std::uint32_t{bytes[4 * i + 2]} << 8 | bytes[4 * i + 3];
    // The 24-bit screen this display starts: 32-bit pixels, red in the high byte.
    if (header[xwd::fileVersion] != xwd::xwdVersion || header[xwd::pixmapFormat] != xwd::zPixmap ||
        header[xwd::bitsPerPixel] != 32 || header[xwd::byteOrder] != xwd::lsbFirst ||
        header[xwd::redMask] != 0xFF0000 || header[xwd::blueMask] != 0xFF)
        return {};
    const int width = static_cast<int>(header[xwd::pixmapWidth]);
    const int height = static_cast<int>(header[xwd::pixmapHeight]);
    const std::size_t stride = header[xwd::bytesPerLine];
    file.seekg(static_cast<std::streamoff>(header[xwd::headerSize] +
                                           header[xwd::colourCount] * xwd::xwdColourSize));
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Little-endian 32-bit pixels are Qt's RGB32 as they stand.
        if (!file.read(
                reinterpret_cast<char *>(image.scanLine(y)),
                static_cast<std::streamsize>(std::min<std::size_t>(stride, image.bytesPerLine()))))
            return {};
        file.seekg(static_cast<std::streamoff>(stride) - image.bytesPerLine(), std::ios::cur);
        // The server leaves the top byte as it likes; Qt's RGB32 wants it full.
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            pixels[x] |= 0xFF000000U;
    }
    return image;
}

} // namespace e2e
