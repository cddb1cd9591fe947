#include "engine/MMTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace mmTimerTest {

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 30s;

// Runs a script of client operations on the timer thread itself: a driver client, registered
// first, counts the ticks and runs each tick's step before the clients behind it are walked.
// So the outcome does not depend on how punctually the ticks come.
class ScriptedTicks : public testing::Test
{
protected:
    struct Call
    {
        int tick;
        std::string name;
        std::int32_t elapsed; // the client's Elapsed when it was called

        bool operator==(const Call &) const = default;
    };

    struct Recorded
    {
        ScriptedTicks *test;
        std::string name;
        std::function<void(TimerClient *)> onCall;
    };

    // Registers a client that logs its calls, from a script step.
    TimerClient *add(const std::string &name, std::int32_t interval, bool disabled = false,
                     std::function<void(TimerClient *)> onCall = {})
    {
        Recorded &recorded = clientsData.emplace_back(Recorded{this, name, std::move(onCall)});
        TimerClient *client = AddTimerClient(interval, disabled, recordCall, &recorded);
        EXPECT_NE(client, nullptr);
        clients[name] = client;
        live.insert(client);
        return client;
    }

    void remove(const std::string &name)
    {
        TimerClient *client = clients.at(name);
        live.erase(client);
        RemoveTimerClient(client);
    }

    // Runs the script up to and including lastTick, then removes every client.
    void run(int ticks)
    {
        lastTick = ticks;
        driver = AddTimerClient(25, false, driverTick, this);
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(finished.get_future().wait_for(patience), std::future_status::ready);
        RemoveTimerClient(driver);
        for (TimerClient *client : live) {
            RemoveTimerClient(client);
        }
    }

    std::vector<Call> callsOf(const std::string &name) const
    {
        std::vector<Call> calls;
        std::copy_if(log.begin(), log.end(), std::back_inserter(calls),
                     [&](const Call &call) { return call.name == name; });
        return calls;
    }

    std::map<int, std::function<void()>> script;
    std::vector<Call> log; // written on the timer thread under the shared timer's lock
    std::map<std::string, TimerClient *> clients;

private:
    static void driverTick(TimerClient *, void *data)
    {
        auto &self = *static_cast<ScriptedTicks *>(data);
        if (++self.tick > self.lastTick) {
            return;
        }
        if (const auto step = self.script.find(self.tick); step != self.script.end()) {
            step->second();
        }
        if (self.tick == self.lastTick) {
            self.finished.set_value();
        }
    }

    static void recordCall(TimerClient *client, void *data)
    {
        auto &recorded = *static_cast<Recorded *>(data);
        ScriptedTicks &self = *recorded.test;
        if (self.tick > self.lastTick) {
            return;
        }
        self.log.push_back({self.tick, recorded.name, client->Elapsed});
        if (recorded.onCall) {
            recorded.onCall(client);
        }
    }

    TimerClient *driver = nullptr;
    int tick = 0;
    int lastTick = 0;
    std::promise<void> finished;
    std::deque<Recorded> clientsData; // stable addresses for the clients' Data
    std::set<TimerClient *> live;
};

// Clients run in registration order; each is called once its elapsed time reaches its interval,
// so every ceil(interval / 25) ticks, and an interval below 25 is stored as 25.
TEST_F(ScriptedTicks, ClientOrderAndElapsedAccounting)
{
    std::int32_t storedInterval = 0;
    script[1] = [&] {
        storedInterval = add("10", 10)->Interval;
        add("40", 40);
        add("60", 60);
        add("25", 25);
    };
    run(6);

    EXPECT_EQ(storedInterval, 25);
    const std::vector<Call> expected = {
        {1, "10", 25}, {1, "25", 25},                               //
        {2, "10", 25}, {2, "40", 50}, {2, "25", 25},                //
        {3, "10", 25}, {3, "60", 75}, {3, "25", 25},                //
        {4, "10", 25}, {4, "40", 50}, {4, "25", 25},                //
        {5, "10", 25}, {5, "25", 25},                               //
        {6, "10", 25}, {6, "40", 50}, {6, "60", 75}, {6, "25", 25}, //
    };
    EXPECT_EQ(log, expected);
}

// Disables count: two disables need two enables; an enable of an enabled client changes
// nothing; a disable restarts the elapsed time, which does not advance while disabled.
TEST_F(ScriptedTicks, DisableCounts)
{
    std::vector<std::int32_t> counts;
    std::int32_t elapsedBeforeDisable = -1;
    script[1] = [&] {
        TimerClient *x = add("x", 50, true);
        counts.push_back(x->DisableCount); // 1: registered disabled
    };
    script[2] = [&] {
        EnableTimerClient(clients["x"]);
        EnableTimerClient(clients["x"]);
        counts.push_back(clients["x"]->DisableCount); // 0: not below
    };
    // Called at tick 3; at tick 4 its elapsed time is 25 again.
    script[5] = [&] {
        TimerClient *x = clients["x"];
        elapsedBeforeDisable = x->Elapsed;
        DisableTimerClient(x);
        DisableTimerClient(x);
        EnableTimerClient(x);
        counts.push_back(x->DisableCount); // 1: still disabled
    };
    script[7] = [&] {
        EnableTimerClient(clients["x"]);
        counts.push_back(clients["x"]->DisableCount); // 0
    };
    run(10);

    EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 0, 1, 0}));
    EXPECT_EQ(elapsedBeforeDisable, 25);
    // Without the restart at the disable the call would come at tick 7.
    const std::vector<Call> expected = {{3, "x", 50}, {8, "x", 50}, {10, "x", 50}};
    EXPECT_EQ(callsOf("x"), expected);
}

// A Proc may remove its own client or another one; the walk goes on with the clients that are
// still registered, and the removed ones are never called again.
TEST_F(ScriptedTicks, ClientRemovedFromInsideATick)
{
    std::int32_t intervalAfterRemoval = 0;
    script[1] = [&] {
        add("self", 25, false, [&](TimerClient *client) {
            if (callsOf("self").size() == 2) {
                remove("self");
                // The record stays readable until the Proc returns.
                intervalAfterRemoval = client->Interval;
            }
        });
        add("remover", 25, false, [&](TimerClient *) {
            if (callsOf("remover").size() == 3) {
                remove("next");
            }
        });
        add("next", 25);
        add("tail", 25);
    };
    run(5);

    EXPECT_EQ(intervalAfterRemoval, 25);
    EXPECT_EQ(callsOf("self").size(), 2u);
    EXPECT_EQ(callsOf("remover").size(), 5u);
    EXPECT_EQ(callsOf("next").size(), 2u) << "removed at tick 3 before its turn";
    EXPECT_EQ(callsOf("tail").size(), 5u);
}

// Operations on nil or on a record that is not registered do nothing.
TEST(SharedTimer, UnknownClientsAreIgnored)
{
    DisableTimerClient(nullptr);
    EnableTimerClient(nullptr);
    RemoveTimerClient(nullptr);

    std::atomic<int> calls = 0;
    TimerClient *client = AddTimerClient(
        25, false, [](TimerClient *, void *data) { ++*static_cast<std::atomic<int> *>(data); },
        &calls);
    ASSERT_NE(client, nullptr);
    TimerClient stranger{25, nullptr, nullptr, 0, 0, nullptr};
    RemoveTimerClient(&stranger);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (calls < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    RemoveTimerClient(client);
    EXPECT_GE(calls, 2);
}

// The last client removing itself stops the system timer from inside its own tick; the next
// registration starts a new one.
TEST(SharedTimer, LastClientRemovesItselfAndTheServiceRestarts)
{
    struct Probe
    {
        std::atomic<int> calls = 0;
        std::promise<void> called;
    };
    const auto removeSelf = [](TimerClient *client, void *data) {
        auto &probe = *static_cast<Probe *>(data);
        if (++probe.calls == 1) {
            RemoveTimerClient(client);
            probe.called.set_value();
        }
    };
    for (int round = 0; round < 2; ++round) {
        Probe probe;
        ASSERT_NE(AddTimerClient(25, false, removeSelf, &probe), nullptr) << "round " << round;
        ASSERT_EQ(probe.called.get_future().wait_for(patience), std::future_status::ready);
        std::this_thread::sleep_for(80ms);
        EXPECT_EQ(probe.calls, 1) << "round " << round;
    }
}

// The last client removed from the main thread while a tick is inside the lock and the list:
// the removal waits for that tick, so the Proc is not running once it returns, never runs
// again, and nothing is freed under it. Repeated with the removal at varying moments.
TEST(SharedTimer, LastClientRemovedWhileATickRuns)
{
    struct Probe
    {
        std::atomic<int> inside = 0;
        std::atomic<int> calls = 0;
        std::atomic<bool> removed = false;
        std::atomic<int> callsAfterRemoval = 0;
        std::promise<void> entered;
        int hold; // microseconds the Proc stays inside
    };
    const auto slowProc = [](TimerClient *client, void *data) {
        auto &probe = *static_cast<Probe *>(data);
        ++probe.inside;
        if (probe.removed) {
            ++probe.callsAfterRemoval;
        }
        if (++probe.calls == 1) {
            probe.entered.set_value();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(probe.hold));
        client->Elapsed += 0; // touches the record while the main thread removes it
        --probe.inside;
    };

    std::mt19937 random(6);
    std::uniform_int_distribution<int> holdUs(0, 3000);
    std::uniform_int_distribution<int> delayUs(0, 2000);
    std::vector<std::unique_ptr<Probe>> probes;
    for (int round = 0; round < 100; ++round) {
        Probe &probe = *probes.emplace_back(std::make_unique<Probe>());
        probe.hold = holdUs(random);
        TimerClient *client = AddTimerClient(25, false, slowProc, &probe);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(probe.entered.get_future().wait_for(patience), std::future_status::ready);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        RemoveTimerClient(client);
        probe.removed = true;
        ASSERT_EQ(probe.inside, 0) << "round " << round;
    }
    std::this_thread::sleep_for(60ms);
    for (const auto &probe : probes) {
        EXPECT_EQ(probe->callsAfterRemoval, 0);
    }
}

} // namespace

} // namespace mmTimerTest
