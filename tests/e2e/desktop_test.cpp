// The end-to-end driver's hands leave nothing held down in the X server. A box that closes on a
// key's press (as every message box does on Return) or on a button's press took the press; the
// release must still reach the server's keyboard or pointer, or the server holds the key down
// and repeats it into whatever window comes next. And the driver never answers for what it
// cannot see: a window it cannot look at has not gone, and typing that never reached the
// display fails.

#include "tests/e2e/desktop.h"
#include "tests/e2e/polling.h"
#include "tests/support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

// Its own namespace keeps its file-local names apart in a unity build.
namespace desktopTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr auto showTime = 20s;
constexpr auto boxPollTime = 20ms;
constexpr int boxLeft = 100;
constexpr int boxTop = 100;
constexpr int boxSize = 200;

// A window of its own connection that takes the focus when shown, as a box does, and unmaps
// itself as soon as it gets the press it waits for.
class ClosingBox
{
public:
    ClosingBox(const std::string &Display, std::uint8_t ClosingEvent) : closingEvent_(ClosingEvent)
    {
        connection_ = xcb_connect(Display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->black_pixel,
                                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, boxLeft, boxTop,
                          boxSize, boxSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        reader_ = std::thread([this] { closeOnPress(); });
    }
    ClosingBox(const ClosingBox &) = delete;
    ClosingBox &operator=(const ClosingBox &) = delete;
    ~ClosingBox()
    {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        xcb_disconnect(connection_);
    }

    std::string id() const { return std::to_string(window_); }
    // Waits until the box has closed on its press.
    bool waitUntilClosed() const
    {
        return waitUntil([this] { return closed_.load(); }, showTime, boxPollTime);
    }

    // Gives the shown box the focus, as the program that shows a box does.
    bool takeFocus(const XConnection &Server) const
    {
        waitUntil([&] { return Server.viewable(window_); }, showTime, boxPollTime);
        return Server.setFocus(window_);
    }

private:
    void closeOnPress()
    {
        while (!stop_ && !closed_) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
                xcb_poll_for_event(connection_), &std::free);
            if (!event) {
                if (xcb_connection_has_error(connection_))
                    return;
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if ((event->response_type & 0x7F) == closingEvent_) {
                std::free(
                    xcb_request_check(connection_, xcb_unmap_window_checked(connection_, window_)));
                closed_ = true;
            }
        }
    }

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t window_ = 0;
    std::uint8_t closingEvent_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    std::thread reader_;
};

struct PressCase
{
    const char *name;
    std::uint8_t closingEvent;
    std::function<bool(const VirtualDisplay &, const std::string &)> press;
};

void PrintTo(const PressCase &Case, std::ostream *Out)
{
    *Out << Case.name;
}

class PressIntoAClosingBox : public testing::TestWithParam<PressCase>
{
protected:
    TempFolder work{"tarvolin-e2e-desktop"};
};

TEST_P(PressIntoAClosingBox, LeavesNothingHeldInTheServer)
{
    VirtualDisplay display(work.path());
    if (!display.unavailable().empty())
        GTEST_SKIP() << "no virtual display: " << display.unavailable();
    ClosingBox box(display.name(), GetParam().closingEvent);
    ASSERT_TRUE(box.takeFocus(display.server())) << "the box never showed";

    EXPECT_TRUE(GetParam().press(display, box.id()));
    EXPECT_TRUE(box.waitUntilClosed()) << "the press never reached the box";
    EXPECT_TRUE(display.waitUntilGone(box.id(), showTime));
    EXPECT_THAT(display.server().keysDown(), testing::IsEmpty()) << "key codes held down";
    EXPECT_THAT(display.server().buttonsDown(), testing::IsEmpty()) << "buttons held down";
}

INSTANTIATE_TEST_SUITE_P(
    , PressIntoAClosingBox,
    testing::Values(PressCase{"Return", XCB_KEY_PRESS,
                              [](const VirtualDisplay &Display, const std::string &Box) {
                                  return Display.key(Box, "Return");
                              }},
                    PressCase{"ctrlA", XCB_KEY_PRESS,
                              [](const VirtualDisplay &Display, const std::string &Box) {
                                  return Display.key(Box, "ctrl+a");
                              }},
                    PressCase{"click", XCB_BUTTON_PRESS,
                              [](const VirtualDisplay &Display, const std::string &Box) {
                                  return Display.click(Box, boxSize / 2, boxSize / 2);
                              }}),
    [](const testing::TestParamInfo<PressCase> &Info) { return std::string(Info.param.name); });

class UnseenWindow : public testing::Test
{
protected:
    TempFolder work{"tarvolin-e2e-desktop"};
};

TEST_F(UnseenWindow, AnIdThatIsNoWindowsIsNeverTakenForGone)
{
    VirtualDisplay display(work.path());
    if (!display.unavailable().empty())
        GTEST_SKIP() << "no virtual display: " << display.unavailable();
    for (const char *id : {"", "box", "12abc", "-5", "99999999999"}) {
        SCOPED_TRACE(std::string("id \"") + id + '"');
        bool gone = true;
        EXPECT_NONFATAL_FAILURE(gone = display.waitUntilGone(id, 1s), "no window id");
        EXPECT_FALSE(gone);
    }
}

// The display's server ends under a shown window: the window cannot be seen, so it is not
// known to have gone, and typing reaches nothing.
TEST_F(UnseenWindow, AWindowOfAnEndedDisplayIsNeverTakenForGoneNorTypedInto)
{
    VirtualDisplay display(work.path());
    if (!display.unavailable().empty())
        GTEST_SKIP() << "no virtual display: " << display.unavailable();
    ClosingBox box(display.name(), XCB_KEY_PRESS);
    ASSERT_TRUE(box.takeFocus(display.server())) << "the box never showed";

    // A pid of 0 would signal the test's own process group.
    ASSERT_GT(display.serverProcess(), 0);
    ASSERT_EQ(::kill(display.serverProcess(), SIGTERM), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            display.server().keysDown();
            return !display.server().connected();
        },
        showTime))
        << "the test's connection never saw the server end";

    bool gone = true;
    EXPECT_NONFATAL_FAILURE(gone = display.waitUntilGone(box.id(), showTime),
                            "no connection to the display");
    EXPECT_FALSE(gone);
    bool typed = true;
    EXPECT_NONFATAL_FAILURE(typed = display.type("a"), "xdotool says");
    EXPECT_FALSE(typed);
}

} // namespace

} // namespace desktopTest
