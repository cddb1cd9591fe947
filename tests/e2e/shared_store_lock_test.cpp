// One meter per settings store, whoever starts it: root's meter on a user's settings refuses the
// user's own start, two users whose settings folder is one folder of their group meet one lock,
// and a meter that started without any lock takes it once a place works. In each, a later
// start is refused with its box and Brundle resets nothing, saying why.

#include "tests/e2e/meter_desktop.h"
#include "tests/e2e/polling.h"

#include "tests/support/no_lock_place.h"
#include "tests/support/other_user.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>

// Its own namespace keeps its file-local names apart in a unity build.
namespace sharedStoreLockTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr auto startUpTime = 90s;

// The users of the cases, and the group of the shared folder. Each case has users of its own,
// since each user's private lock folder is one for every case that runs at the same time.
constexpr uid_t rootUser = 0;
constexpr uid_t rootsUser = 64761;
constexpr uid_t groupOwner = 64762;
constexpr uid_t partner = 64763;
constexpr gid_t sharedGroup = 64760;
constexpr uid_t locklessUser = 64764;

enum class Sharing
{
    rootThenUser,   // root's meter on a user's settings, then the user's start
    groupFolder,    // one user's meter, then the partner's start, in a folder of mode 2770
    locklessMended, // a user's meter without any lock, then the place beside the store mended
};

struct SharingCase
{
    const char *name;
    Sharing sharing;
};

void PrintTo(const SharingCase &Case, std::ostream *Out)
{
    *Out << Case.name;
}

class SharedStore : public MeterDesktop, public testing::WithParamInterface<SharingCase>
{
protected:
    // Makes the case's settings folder and what lies around it.
    void MakePlace()
    {
        const std::filesystem::path store = config.storeFolder();
        std::filesystem::create_directories(store);
        switch (GetParam().sharing) {
        case Sharing::rootThenUser:
            // The user's own folder, as the user's earlier runs left it.
            giveToUser(config.root(), rootsUser);
            ::chmod(store.c_str(), 0700);
            break;
        case Sharing::groupFolder:
            ::chmod(config.root().c_str(), 0755);
            ::chown(store.c_str(), groupOwner, sharedGroup);
            ::chmod(store.c_str(), 02770);
            break;
        case Sharing::locklessMended:
            nowhere_.emplace(store, "XYZ", locklessUser);
            giveToUser(config.root(), locklessUser);
            break;
        }
    }

    // Starts Program as User (root as the test itself), with that user's home and runtime
    // folder; the group's users with the shared group as theirs.
    std::unique_ptr<ChildProcess> StartAs(uid_t User, const char *Program,
                                          const std::string &LogName)
    {
        const std::filesystem::path folder = User == rootUser ? work.path() : UserFolder(User);
        const Environment environment = DesktopEnvironment(folder / "home", folder / "runtime");
        std::vector<std::string> arguments = {Program};
        if (User != rootUser) {
            const std::string group =
                std::to_string(GetParam().sharing == Sharing::groupFolder ? sharedGroup : User);
            arguments.insert(arguments.begin(), {"setpriv", "--reuid=" + std::to_string(User),
                                                 "--regid=" + group, "--clear-groups"});
        }
        auto program = std::make_unique<ChildProcess>(arguments, environment,
                                                      work.path() / (LogName + ".log"));
        EXPECT_TRUE(program->started()) << Program;
        return program;
    }

    // Brundle, started as User while a meter runs on the store, resets nothing and says why.
    void ExpectBrundleToResetNothing(uid_t User, const std::string &LogName)
    {
        auto brundle = StartAs(User, BRUNDLE_PROGRAM, LogName);
        MeterDesktop::ExpectBrundleToResetNothing(*brundle);
    }

private:
    // A user's home and runtime folder, in a folder that user can reach, and the user's private
    // lock folder, gone with the case.
    std::filesystem::path UserFolder(uid_t User)
    {
        auto &folder = userFolders_[User];
        if (!folder) {
            folder = std::make_unique<TempFolder>("tarvolin-e2e-user");
            ::chmod(folder->path().c_str(), 0755);
            std::filesystem::create_directories(folder->path() / "home");
            std::filesystem::create_directories(folder->path() / "runtime");
            ::chmod((folder->path() / "runtime").c_str(), 0700);
            giveToUser(folder->path(), User);
            if (!nowhere_)
                lockFolders_.emplace_back(
                    std::make_unique<ScopedPath>(kernel32::privateLockFolder(User)));
        }
        return folder->path();
    }

    std::map<uid_t, std::unique_ptr<TempFolder>> userFolders_;
    std::vector<std::unique_ptr<ScopedPath>> lockFolders_;
    std::optional<NoLockPlace> nowhere_;
};

TEST_P(SharedStore, OneMeterRunsOnTheStoreAndBrundleResetsNothing)
{
    StartDisplay();
    if (IsSkipped())
        return;
    if (!canBecomeAnotherUser())
        GTEST_SKIP() << "only root can run the programs as other users, which this case needs";
    MakePlace();
    const Sharing sharing = GetParam().sharing;
    const uid_t first = sharing == Sharing::rootThenUser  ? rootUser
                        : sharing == Sharing::groupFolder ? groupOwner
                                                          : locklessUser;
    const uid_t later = sharing == Sharing::rootThenUser  ? rootsUser
                        : sharing == Sharing::groupFolder ? partner
                                                          : locklessUser;

    auto meter = StartAs(first, TARVOLIN_PROGRAM, "first");
    const std::string main = WaitForStartUp();
    ASSERT_FALSE(main.empty()) << meter->log();
    // A first run asks for the devices; the user answers before going on.
    const auto dialog = display->waitForWindow(SoundTitle, 10s);
    ASSERT_TRUE(dialog) << meter->log();
    ClickOk(*dialog);
    ASSERT_TRUE(display->waitForNoWindow(SoundTitle, 10s));

    if (sharing == Sharing::locklessMended) {
        EXPECT_NE(meter->log().find("tarvolin: no lock against a second running copy can be taken"),
                  std::string::npos)
            << meter->log();
        // Without a lock a running meter cannot be seen: Brundle says so and resets nothing.
        ExpectBrundleToResetNothing(later, "brundle-lockless");
        if (HasFatalFailure())
            return;
        std::filesystem::remove(config.storeFolder() / "mutex-XYZ");
        const std::string held = "the lock against a second running copy is now held";
        ASSERT_TRUE(waitUntil([&] { return meter->log().find(held) != std::string::npos; }, 30s))
            << "the meter takes the lock once its place works; its output:\n"
            << meter->log();
    }

    auto second = StartAs(later, TARVOLIN_PROGRAM, "second");
    ExpectSecondStartRefused(*meter, *second);
    if (HasFatalFailure())
        return;
    ExpectBrundleToResetNothing(later, "brundle");

    ClickExit(main);
    ExpectNormalExit(*meter);
}

INSTANTIATE_TEST_SUITE_P(
    StoreSharings, SharedStore,
    testing::Values(SharingCase{"rootsMeterThenTheUsersStartAsAUser", Sharing::rootThenUser},
                    SharingCase{"twoUsersOfAGroupFolderAsUsers", Sharing::groupFolder},
                    SharingCase{"locklessMeterWhosePlaceIsMendedAsAUser", Sharing::locklessMended}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

} // namespace sharedStoreLockTest
