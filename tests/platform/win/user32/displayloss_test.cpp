#include "platform/win/user32/displayloss.h"

#include <gtest/gtest.h>

#include <thread>

namespace displayloss_test {

// Stand-ins for Qt's connection and another one (a test's own, Xlib's of another display).
xcb_connection_t *const qts = reinterpret_cast<xcb_connection_t *>(0x1000);
xcb_connection_t *const other = reinterpret_cast<xcb_connection_t *>(0x2000);
constexpr int connectionError = 1;

int handled = 0;

void countingHandler()
{
    ++handled;
}

using user32::displayloss::connectionChecked;

// Qt's connection watched with the counting handler; nothing lost yet.
class DisplayLossCheck : public testing::Test
{
protected:
    void SetUp() override
    {
        handled = 0;
        user32::displayloss::setLost(false);
        user32::displayloss::watch(qts, &countingHandler);
    }
    void TearDown() override
    {
        user32::displayloss::watch(nullptr, nullptr);
        user32::displayloss::setLost(false);
    }
};

TEST_F(DisplayLossCheck, OnlyAFailureOfTheWatchedConnectionOnTheMainThreadIsTheLoss)
{
    struct Case
    {
        const char *name;
        xcb_connection_t *connection;
        int error;
        bool mainThread;
        bool lost;
    };
    const Case cases[] = {
        {"a sound connection", qts, 0, true, false},
        {"another connection failed", other, connectionError, true, false},
        // Xlib or a reader thread asking: the main thread meets the loss in its own check.
        {"the failure seen on another thread", qts, connectionError, false, false},
        {"the failure seen on the main thread", qts, connectionError, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.mainThread)
            connectionChecked(c.connection, c.error);
        else
            std::thread([&c] { connectionChecked(c.connection, c.error); }).join();
        EXPECT_EQ(handled, c.lost ? 1 : 0);
        EXPECT_EQ(user32::DisplayLost(), c.lost);
    }
}

TEST_F(DisplayLossCheck, TheLossIsMetOnceThoughQtAsksAgain)
{
    connectionChecked(qts, connectionError);
    connectionChecked(qts, connectionError);
    EXPECT_EQ(handled, 1) << "the handler's own calls into Qt ask again";
    EXPECT_TRUE(user32::DisplayLost());
}

} // namespace displayloss_test
