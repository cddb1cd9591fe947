// One meter per settings store, and an honest Brundle, where the lock beside the settings store
// cannot be opened for writing or at all: a link there (even one that leads nowhere), a folder,
// another user's file, a settings folder of mode 555, a read-only mount. The second start is
// refused and Brundle sees the running meter. Where no lock can be had anywhere, the meter starts
// and says so on stderr, and Brundle resets nothing and says why.

#include "tests/e2e/meter_desktop.h"
#include "tests/support/file_text.h"

#include "tests/support/no_lock_place.h"
#include "tests/support/other_user.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// Its own namespace keeps its file-local names apart in a unity build.
namespace unusableLockTest {

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr auto startUpTime = 90s;

// Run by sh with the store folder as $1: makes it read-only in a mount namespace of the shell's
// own, so that nothing outside the case sees the mount.
constexpr const char *readOnlyMountScript =
    "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"";

// What lies at or around the lock's place beside the settings store.
enum class Place
{
    link,
    danglingLink,
    folder,
    rootsFile,         // 0600, left by a start as root with the same home; the meter runs as a user
    settingsFolder555, // the meter runs as a user, since root ignores modes
    readOnlyMount,     // without the lock file
    readOnlyMountWithFile,
    nowhere, // a link there and the user's private folder taken by root
};

struct LockCase
{
    const char *name;
    Place place;
    // The user the programs run as; 0 for the test's own.
    uid_t user;
};

void PrintTo(const LockCase &Case, std::ostream *Out)
{
    *Out << Case.name;
}

class UnusableLock : public MeterDesktop, public testing::WithParamInterface<LockCase>
{
protected:
    // Makes the case's place; empty, or why the case cannot be made here.
    std::string MakePlace()
    {
        const LockCase &c = GetParam();
        if (c.user != 0 && !canBecomeAnotherUser())
            return "only root can run the programs as another user, which this case needs";
        const std::filesystem::path store = config.storeFolder();
        const std::filesystem::path lock = store / "mutex-XYZ";
        std::filesystem::create_directories(store);
        switch (c.place) {
        case Place::link:
            std::ofstream{work.path() / "target"};
            std::filesystem::create_symlink(work.path() / "target", lock);
            break;
        case Place::danglingLink:
            std::filesystem::create_symlink(work.path() / "nowhere", lock);
            break;
        case Place::folder:
            std::filesystem::create_directory(lock);
            break;
        case Place::rootsFile:
            std::ofstream{lock};
            ::chmod(lock.c_str(), 0600);
            break;
        case Place::settingsFolder555:
            break;
        case Place::readOnlyMount:
        case Place::readOnlyMountWithFile: {
            if (c.place == Place::readOnlyMountWithFile)
                std::ofstream{lock};
            const CommandResult probe = runCommand(
                {"unshare", "-m", "sh", "-c", readOnlyMountScript, "sh", store.string()});
            if (!probe.succeeded())
                return "no private read-only mount can be made here: " + probe.errors;
            break;
        }
        case Place::nowhere:
            nowhere_.emplace(store, "XYZ", c.user);
            break;
        }
        if (c.user != 0) {
            if (c.place != Place::nowhere)
                ownLockFolder_.emplace(kernel32::privateLockFolder(c.user));
            MakeUserFolders();
            giveToUser(config.root(), c.user);
            // Root's file stays root's.
            if (c.place == Place::rootsFile)
                ::chown(lock.c_str(), 0, 0);
            if (c.place == Place::settingsFolder555)
                ::chmod(store.c_str(), 0555);
        }
        return {};
    }

    std::unique_ptr<ChildProcess> StartProgram(const char *Program, const std::string &LogName)
    {
        const LockCase &c = GetParam();
        const std::filesystem::path home =
            c.user != 0 ? userFolder_->path() / "home" : work.path() / "home";
        const std::filesystem::path runtime =
            c.user != 0 ? userFolder_->path() / "runtime" : work.path() / "runtime";
        const Environment environment = DesktopEnvironment(home, runtime);
        std::vector<std::string> arguments = {Program};
        if (c.place == Place::readOnlyMount || c.place == Place::readOnlyMountWithFile)
            arguments = {"unshare",
                         "-m",
                         "sh",
                         "-c",
                         std::string(readOnlyMountScript) + " && exec \"$2\"",
                         "sh",
                         config.storeFolder().string(),
                         Program};
        if (c.user != 0) {
            const std::string id = std::to_string(c.user);
            arguments.insert(arguments.begin(),
                             {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        }
        auto program = std::make_unique<ChildProcess>(arguments, environment,
                                                      work.path() / (LogName + ".log"));
        EXPECT_TRUE(program->started()) << Program;
        return program;
    }

    // Brundle, started as the programs run, resets nothing and says why.
    void ExpectBrundleToResetNothing()
    {
        auto brundle = StartProgram(BRUNDLE_PROGRAM, "brundle");
        MeterDesktop::ExpectBrundleToResetNothing(*brundle);
    }

private:
    // The other user's home and runtime folder, in a folder that user can reach.
    void MakeUserFolders()
    {
        const uid_t user = GetParam().user;
        userFolder_ = std::make_unique<TempFolder>("tarvolin-e2e-user");
        ::chmod(userFolder_->path().c_str(), 0755);
        std::filesystem::create_directories(userFolder_->path() / "home");
        std::filesystem::create_directories(userFolder_->path() / "runtime");
        ::chmod((userFolder_->path() / "runtime").c_str(), 0700);
        giveToUser(userFolder_->path(), user);
    }

    std::unique_ptr<TempFolder> userFolder_;
    // The other user's private lock folder, gone with the case.
    std::optional<ScopedPath> ownLockFolder_;
    std::optional<NoLockPlace> nowhere_;
};

TEST_P(UnusableLock, OneMeterRunsOrSaysWhyAndBrundleResetsNothing)
{
    StartDisplay();
    if (IsSkipped())
        return;
    const std::string cannot = MakePlace();
    if (!cannot.empty())
        GTEST_SKIP() << cannot;

    auto first = StartProgram(TARVOLIN_PROGRAM, "first");
    const std::string main = WaitForStartUp();
    ASSERT_FALSE(main.empty()) << first->log();
    // A first run asks for the devices; the user answers before going on.
    const auto dialog = display->waitForWindow(SoundTitle, 10s);
    ASSERT_TRUE(dialog) << first->log();
    ClickOk(*dialog);
    ASSERT_TRUE(display->waitForNoWindow(SoundTitle, 10s));

    if (GetParam().place == Place::nowhere) {
        EXPECT_NE(first->log().find("tarvolin: no lock against a second running copy can be taken"),
                  std::string::npos)
            << "the meter says that it starts without a lock; its output:\n"
            << first->log();
    } else {
        auto second = StartProgram(TARVOLIN_PROGRAM, "second");
        ExpectSecondStartRefused(*first, *second);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(first->log().find("no lock"), std::string::npos) << first->log();
    }

    ExpectBrundleToResetNothing();
    EXPECT_FALSE(std::filesystem::exists(work.path() / "nowhere")) << "a link is never followed";

    ClickExit(main);
    ExpectNormalExit(*first);
}

INSTANTIATE_TEST_SUITE_P(
    LockPlaces, UnusableLock,
    testing::Values(LockCase{"link", Place::link, 0},
                    LockCase{"danglingLink", Place::danglingLink, 0},
                    LockCase{"folder", Place::folder, 0},
                    LockCase{"rootsFileAsAUser", Place::rootsFile, 64741},
                    LockCase{"settingsFolder555AsAUser", Place::settingsFolder555, 64742},
                    LockCase{"readOnlyMount", Place::readOnlyMount, 0},
                    LockCase{"readOnlyMountWithTheLockFile", Place::readOnlyMountWithFile, 0},
                    LockCase{"noLockAnywhereAsAUser", Place::nowhere, 64743}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

} // namespace unusableLockTest
