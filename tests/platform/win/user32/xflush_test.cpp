/*
 * Tests how flushOrHold and sendHeld work with a recording flush. Outside any RepaintFlushHold,
 * each flush goes straight through. While a hold lives on the calling thread, flushes are kept and
 * reported as made. sendHeld later sends each kept connection once. Flushes from another thread
 * pass through even while a hold is alive.
 */
#include "platform/win/user32/xflush.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace xflush_test {

// Stand-ins for two X connections and the real flush, which records what it sent.
std::vector<xcb_connection_t *> sent;

// Records each connection in call order so tests can compare whole sequences. The shared vector is
// why every test clears it first.
int recordingFlush(xcb_connection_t *connection)
{
    sent.push_back(connection);
    return 1;
}

// These values only need to be distinct, for recording and comparing.
xcb_connection_t *const first = reinterpret_cast<xcb_connection_t *>(0x1000);
xcb_connection_t *const second = reinterpret_cast<xcb_connection_t *>(0x2000);

using user32::xflush::flushOrHold;
using user32::xflush::sendHeld;

TEST(XFlush, OutsideARepaintEveryFlushGoesStraightThrough)
{
    sent.clear();
    EXPECT_EQ(flushOrHold(first, &recordingFlush), 1);
    EXPECT_EQ(flushOrHold(first, &recordingFlush), 1);
    EXPECT_EQ(sent, (std::vector<xcb_connection_t *>{first, first}));
}

TEST(XFlush, RepaintsOfOnePassAreSentOnceWhenThePassEnds)
{
    sent.clear();
    {
        const user32::RepaintFlushHold level;
        EXPECT_EQ(flushOrHold(first, &recordingFlush), 1) << "a held flush counts as made";
    }
    {
        const user32::RepaintFlushHold correlation;
        flushOrHold(second, &recordingFlush);
        flushOrHold(first, &recordingFlush);
    }
    EXPECT_TRUE(sent.empty()) << "nothing is sent before the pass ends";
    sendHeld(&recordingFlush);
    // first was held in both holds yet is sent once, ahead of second.
    EXPECT_EQ(sent, (std::vector<xcb_connection_t *>{first, second}));
    sendHeld(&recordingFlush);
    EXPECT_EQ(sent.size(), 2u) << "what was sent is not sent again";
    flushOrHold(first, &recordingFlush);
    EXPECT_EQ(sent.size(), 3u) << "after the repaints, flushes go straight through again";
}

TEST(XFlush, AnotherThreadIsNeverHeld)
{
    sent.clear();
    const user32::RepaintFlushHold hold;
    // This thread's hold does not reach the other thread, so its flush is sent at once.
    std::thread other([] { flushOrHold(second, &recordingFlush); });
    other.join();
    EXPECT_EQ(sent, (std::vector<xcb_connection_t *>{second}));
    sendHeld(&recordingFlush);
}

} // namespace xflush_test
