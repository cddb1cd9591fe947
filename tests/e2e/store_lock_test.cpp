// The settings store held by another program (stuck, or hostile): the meter waits a few seconds
// at most for it, starts with the settings as last saved, says once on stderr that it goes on
// without the store, and its close, refused, leaves the store as it was.

#include "tests/e2e/meter_desktop.h"
#include "tests/support/file_text.h"

#include "meter/Settings.h"
#include "tests/support/held_store_lock.h"

#include <fstream>

// Its own namespace keeps its file-local names apart in a unity build.
namespace storeLockTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using HeldStore = MeterDesktop;

// The store's lock is waited for once, two seconds at most, and then no more: a start that waited
// at each of its few dozen reads would come a minute late. The two starts' own times differ by
// several seconds on a busy machine, so the bound tells the two apart and times nothing finer.
constexpr auto longestDelay = 20s;
constexpr std::int32_t storedLevelLeft = 40;
constexpr std::int32_t storedLevelTop = 70;

std::size_t timesSaid(const std::string &Log, const std::string &Words)
{
    std::size_t times = 0;
    for (auto at = Log.find(Words); at != std::string::npos; at = Log.find(Words, at + 1))
        ++times;
    return times;
}

TEST_F(HeldStore, DelaysTheMetersStartAFewSecondsAtMostAndChangesNothing)
{
    StartDesktop();
    WriteSetting("Level Left", storedLevelLeft);
    WriteSetting("Level Top", storedLevelTop);

    // The same start with the store free, for comparison; its close stores the session.
    auto start = Clock::now();
    auto meter = StartMeter("free");
    std::string main = WaitForStartUp();
    const auto freeStart = Clock::now() - start;
    auto level = display->waitForWindow(LevelTitle, 10s);
    ASSERT_TRUE(level);
    const auto freePlace = display->geometry(*level);
    ASSERT_TRUE(freePlace);
    ClickExit(main);
    ExpectNormalExit(*meter);
    const std::string stored = fileText(config.storeFile());
    ASSERT_NE(stored.find("\"first\" 1"), std::string::npos) << stored;

    HeldStoreLock held(config.storeFolder());
    ASSERT_TRUE(held.held());
    start = Clock::now();
    meter = StartMeter("held");
    main = WaitForStartUp();
    const auto heldStart = Clock::now() - start;
    EXPECT_LT(heldStart - freeStart, longestDelay)
        << "started in " << std::chrono::duration_cast<std::chrono::milliseconds>(heldStart).count()
        << " ms, against "
        << std::chrono::duration_cast<std::chrono::milliseconds>(freeStart).count()
        << " ms with the store free";
    level = display->waitForWindow(LevelTitle, 10s);
    ASSERT_TRUE(level);
    const auto heldPlace = display->geometry(*level);
    ASSERT_TRUE(heldPlace);
    EXPECT_EQ(heldPlace->x, freePlace->x) << "the settings as last saved";
    EXPECT_EQ(heldPlace->y, freePlace->y);

    ClickExit(main);
    ExpectNormalExit(*meter);
    EXPECT_EQ(timesSaid(meter->log(), "held by another process"), 1u) << meter->log();
    EXPECT_EQ(fileText(config.storeFile()), stored) << "the refused close changed nothing";
    for (const auto &entry : fs::directory_iterator(config.storeFolder())) {
        const std::string name = entry.path().filename().string();
        // Besides the store and its lock, the single-instance lock the meter kept beside them.
        EXPECT_TRUE(name == "registry" || name == "registry.lock" || name == "mutex-XYZ")
            << "left behind: " << name;
    }
}

} // namespace

} // namespace storeLockTest
