// The store file: private to the user, replaced atomically, shared safely between processes,
// and never fatal when damaged.

#include "platform/win/advapi32/regfile.h"
#include "platform/win/advapi32/regtree.h"
#include "platform/win/advapi32/winreg.h"
#include "tests/platform/win/advapi32/failing_file_calls.h"
#include "tests/platform/win/advapi32/registry_status.h"
#include "tests/platform/win/advapi32/slow_lock_grant.h"
#include "tests/support/config_home.h"
#include "tests/support/contained_run.h"
#include "tests/support/file_text.h"
#include "tests/support/held_store_lock.h"
#include "tests/support/stderr_pipe.h"
#include "tests/support/unwritable_store.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *settingsKey = "Velmor-Products\\Tarvolin 2016";

LSTATUS writeDword(const char *path, const char *name, DWORD value)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                            sizeof value);
    RegCloseKey(key);
    return status;
}

// The stored number, or the status that kept it from being read.
struct ReadResult
{
    LSTATUS status = ERROR_SUCCESS;
    DWORD value = 0;
};

ReadResult readDword(const char *path, const char *name)
{
    ReadResult result;
    HKEY key = nullptr;
    result.status = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    if (result.status != ERROR_SUCCESS)
        return result;
    DWORD type = 0;
    DWORD size = sizeof result.value;
    result.status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&result.value), &size);
    if (result.status == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof(DWORD)))
        result.status = ERROR_INVALID_PARAMETER;
    RegCloseKey(key);
    return result;
}

void writeFileText(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<fs::path> filesStartingWith(const fs::path &folder, const std::string &prefix)
{
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path());
    }
    return found;
}

mode_t permissions(const fs::path &path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Runs body in a child process and gives its id; the child's exit status is body's result.
template <typename Body> pid_t spawn(Body body)
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(body() ? 0 : 1);
    return child;
}

bool exitedCleanly(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(RegistryStore, FileIsPrivateToTheUserInFoldersMadeForIt)
{
    ScopedConfigHome home;
    mode_t previousMask = ::umask(022);
    fs::path configHome = home.root() / "not" / "yet";
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    EXPECT_EQ(advapi32::registryFolder(), (configHome / "tarvolin").string());

    ASSERT_REG(writeDword(settingsKey, "Ol", 86), ERROR_SUCCESS);
    ::umask(previousMask);
    EXPECT_EQ(permissions(home.root() / "not"), 0700u);
    EXPECT_EQ(permissions(configHome), 0700u);
    EXPECT_EQ(permissions(configHome / "tarvolin"), 0700u);
    EXPECT_EQ(permissions(configHome / "tarvolin" / "registry"), 0600u);
    EXPECT_EQ(permissions(configHome / "tarvolin" / "registry.lock"), 0600u);
    EXPECT_EQ(readDword(settingsKey, "Ol").value, 86u);
}

TEST(RegistryStore, FolderFollowsTheBaseDirectoryRules)
{
    ScopedConfigHome home;
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.root().c_str(), 1);
    EXPECT_EQ(advapi32::registryFolder(), (home.root() / ".config" / "tarvolin").string());
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(advapi32::registryFolder(), (home.root() / ".config" / "tarvolin").string());
    ::setenv("HOME", previousHome.c_str(), 1);
}

TEST(RegistryStore, ReadingCreatesNothing)
{
    ScopedConfigHome home;
    EXPECT_REG(readDword(settingsKey, "Ol").status, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(home.storeFolder()));
}

TEST(RegistryStore, ValuesAreStoredAsReadableLines)
{
    ScopedConfigHome home;
    ASSERT_REG(writeDword(settingsKey, "RMS  Color_2", 12632256), ERROR_SUCCESS);
    std::string text = fileText(home.storeFile());
    EXPECT_NE(text.find("key \"HKEY_CURRENT_USER\\Velmor-Products\\Tarvolin 2016\"\n"
                        "dword \"RMS  Color_2\" 12632256\n"),
              std::string::npos)
        << text;
}

TEST(RegistryStore, TextFormKeepsEveryNameAndByte)
{
    advapi32::RegistryTree tree;
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += static_cast<char>(b);
    advapi32::RegistryKey &key = tree.roots[1].obtainSubKey(allBytes.substr(1, 91));
    key.setValue(allBytes, REG_BINARY, std::vector<BYTE>(allBytes.begin(), allBytes.end()));
    key.setValue("", 0x12345, {});
    key.setValue("d", REG_DWORD, {1, 2, 3}); // a DWORD of odd length stays as it is
    tree.roots[6].obtainSubKey("empty key");

    std::string text = advapi32::serializeRegistry(tree);
    auto parsed = advapi32::parseRegistry(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(advapi32::serializeRegistry(*parsed), text);
    advapi32::RegistryKey *back = parsed->find(1, {allBytes.substr(1, 91)});
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->values.size(), 3u);
    EXPECT_EQ(back->values[0].name, allBytes);
    EXPECT_EQ(back->values[0].data, std::vector<BYTE>(allBytes.begin(), allBytes.end()));
    EXPECT_EQ(back->values[1].type, 0x12345u);
    EXPECT_EQ(back->values[2].data, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_NE(parsed->find(6, {"EMPTY KEY"}), nullptr);
}

TEST(RegistryStore, DamagedFileReadsAsEmptyIsKeptAsideAndTheNextWriteStartsAfresh)
{
    const std::string good = "tarvolin-registry 1\n"
                             "key \"HKEY_CURRENT_USER\\Velmor-Products\\Tarvolin 2016\"\n"
                             "dword \"Ol\" 86\n"
                             "end\n";
    const std::array<std::pair<const char *, std::string>, 12> damaged = {{
        {"empty", ""},
        {"garbage", "\x7F\x45LF\x02\x01\x01 not a registry at all"},
        {"cut before the end line", good.substr(0, good.size() - 4)},
        {"cut inside the last line", good.substr(0, good.size() - 1)},
        {"other version", "tarvolin-registry 2\nend\n"},
        {"text after the end", good + "dword \"x\" 1\n"},
        {"bad escape", "tarvolin-registry 1\nkey \"HKEY_CURRENT_USER\\A%G1\"\nend\n"},
        {"raw control byte", "tarvolin-registry 1\nkey \"HKEY_CURRENT_USER\\A\tB\"\nend\n"},
        {"value before any key", "tarvolin-registry 1\ndword \"Ol\" 86\nend\n"},
        {"unknown root", "tarvolin-registry 1\nkey \"HKEY_NOWHERE\\A\"\nend\n"},
        {"number out of range",
         "tarvolin-registry 1\nkey \"HKEY_CURRENT_USER\\A\"\ndword \"Ol\" 4294967296\nend\n"},
        {"same value twice", "tarvolin-registry 1\nkey \"HKEY_CURRENT_USER\\A\"\n"
                             "dword \"Ol\" 1\ndword \"OL\" 2\nend\n"},
    }};
    for (const auto &[what, text] : damaged) {
        SCOPED_TRACE(what);
        ScopedConfigHome home;
        fs::create_directories(home.storeFolder());
        writeFileText(home.storeFile(), text);

        EXPECT_REG(readDword(settingsKey, "Ol").status, ERROR_FILE_NOT_FOUND);
        auto aside = filesStartingWith(home.storeFolder(), "registry.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fileText(aside.front()), text) << "kept aside unchanged";
        EXPECT_FALSE(fs::exists(home.storeFile()));

        ASSERT_REG(writeDword(settingsKey, "Ol_2", 58), ERROR_SUCCESS);
        EXPECT_EQ(readDword(settingsKey, "Ol_2").value, 58u);
        EXPECT_REG(readDword(settingsKey, "Ol").status, ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(filesStartingWith(home.storeFolder(), "registry.corrupt-").size(), 1u);
    }
    ScopedConfigHome home;
    fs::create_directories(home.storeFolder());
    writeFileText(home.storeFile(), good);
    EXPECT_EQ(readDword(settingsKey, "Ol").value, 86u) << "the well-formed file of the table";
}

TEST(RegistryStore, UnreadableFileIsKeptAsideWithoutHarm)
{
    ScopedConfigHome home;
    // A folder where the file should be cannot be read as one, even by the superuser.
    fs::create_directories(home.storeFile() / "inside");
    EXPECT_REG(readDword(settingsKey, "Ol").status, ERROR_FILE_NOT_FOUND);
    auto aside = filesStartingWith(home.storeFolder(), "registry.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::exists(aside.front() / "inside"));
    ASSERT_REG(writeDword(settingsKey, "Ol", 86), ERROR_SUCCESS);
    EXPECT_EQ(readDword(settingsKey, "Ol").value, 86u);

    // A second damaged file goes aside under a name of its own.
    writeFileText(home.storeFile(), "damaged");
    EXPECT_REG(readDword(settingsKey, "Ol").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(filesStartingWith(home.storeFolder(), "registry.corrupt-").size(), 2u);
}

TEST(RegistryStore, WriterDyingMidWriteLeavesTheOldFile)
{
    ScopedConfigHome home;
    advapi32::RegistryTree filled;
    advapi32::RegistryKey &settings =
        filled.roots[1].obtainSubKey("Velmor-Products").obtainSubKey("Tarvolin 2016");
    for (DWORD i = 0; i < 2000; ++i) {
        const auto *bytes = reinterpret_cast<const BYTE *>(&i);
        settings.setValue("Filler " + std::to_string(i), REG_DWORD,
                          std::vector<BYTE>(bytes, bytes + sizeof i));
    }
    fs::create_directories(home.storeFolder());
    writeFileText(home.storeFile(), advapi32::serializeRegistry(filled));
    const auto fileSize = static_cast<rlim_t>(fs::file_size(home.storeFile()));

    // The file size limit kills the writer with SIGXFSZ once it has written that many bytes of
    // the new file: a crash at a known point of the write.
    const std::array<rlim_t, 4> cutAt = {0, 4096, fileSize / 2, fileSize - 1};
    for (DWORD round = 0; round < cutAt.size(); ++round) {
        SCOPED_TRACE("cut after " + std::to_string(cutAt[round]) + " bytes");
        pid_t writer = spawn([&] {
            rlimit limit{cutAt[round], cutAt[round]};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            writeDword(settingsKey, "Counter", round + 100);
            return true;
        });
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;

        ReadResult counter = readDword(settingsKey, "Counter");
        if (round == 0)
            EXPECT_REG(counter.status, ERROR_FILE_NOT_FOUND);
        else
            EXPECT_EQ(counter.value, round - 1) << "the value before the cut write";
        EXPECT_EQ(readDword(settingsKey, "Filler 1999").value, 1999u);
        ASSERT_TRUE(filesStartingWith(home.storeFolder(), "registry.corrupt-").empty());

        ASSERT_REG(writeDword(settingsKey, "Counter", round), ERROR_SUCCESS);
        EXPECT_TRUE(filesStartingWith(home.storeFolder(), ".registry-").empty())
            << "the next write clears what the dead writer left";
    }
}

TEST(RegistryStore, WriterAndTreeDeleterInTwoProcessesNeverCorruptIt)
{
    ScopedConfigHome home;
    constexpr int rounds = 300;
    constexpr DWORD firstStored = 1000;
    pid_t writer = spawn([] {
        for (int i = 0; i < rounds; ++i) {
            LSTATUS status = writeDword(settingsKey, "Ol", firstStored + i % 50);
            // The deleter may remove the key between its creation and the write.
            if (status != ERROR_SUCCESS && status != ERROR_KEY_DELETED)
                return false;
        }
        return true;
    });
    pid_t deleter = spawn([] {
        for (int i = 0; i < rounds; ++i) {
            LSTATUS status = RegDeleteTreeA(HKEY_CURRENT_USER, "Velmor-Products");
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                return false;
        }
        return true;
    });

    int unexpected = 0;
    for (int i = 0; i < rounds; ++i) {
        ReadResult read = readDword(settingsKey, "Ol");
        bool storedValue = read.status == ERROR_SUCCESS && read.value >= firstStored &&
                           read.value < firstStored + 50;
        bool missing = read.status == ERROR_FILE_NOT_FOUND || read.status == ERROR_KEY_DELETED;
        if (!storedValue && !missing)
            ++unexpected;
    }
    EXPECT_TRUE(exitedCleanly(writer));
    EXPECT_TRUE(exitedCleanly(deleter));
    EXPECT_EQ(unexpected, 0) << "reads that gave neither a stored value nor a missing one";
    EXPECT_TRUE(filesStartingWith(home.storeFolder(), "registry.corrupt-").empty());
    ASSERT_REG(writeDword(settingsKey, "Ol", 7), ERROR_SUCCESS);
    EXPECT_EQ(readDword(settingsKey, "Ol").value, 7u);
}

// What may stand in the store's place instead of a store: each case runs in a child, so that a
// read that blocks, crashes or reads without end fails its case. Whatever is not a store reads
// as the default and goes aside; a lock file that is not a plain file is never followed, so
// reads go on and writes fail.
TEST(RegistryStore, HostileFilesInTheStoresPlaceNeverBlockCrashOrRunAway)
{
    const std::string good = "tarvolin-registry 1\n"
                             "key \"HKEY_CURRENT_USER\\Velmor-Products\\Tarvolin 2016\"\n"
                             "dword \"Ol\" 86\n"
                             "end\n";
    auto manyKeys = [] {
        std::string text = "tarvolin-registry 1\nkey \"HKEY_CURRENT_USER\\Many\"\n";
        for (int i = 0; i < 40000; ++i)
            text += "key \"HKEY_CURRENT_USER\\Many\\Key " + std::to_string(i) +
                    "\"\ndword \"Ol\" " + std::to_string(i) + "\n";
        return text + "end\n";
    };
    const std::string refused =
        "read ERROR_FILE_NOT_FOUND, 1 aside, write ERROR_SUCCESS, read back 58";
    struct Case
    {
        const char *name;
        std::function<void(const ScopedConfigHome &)> setUp;
        const char *readKey;
        std::string answer;
    };
    const Case cases[] = {
        {"a pipe", [](const auto &home) { ::mkfifo(home.storeFile().c_str(), 0600); }, settingsKey,
         refused},
        {"a link to /dev/zero",
         [](const auto &home) { fs::create_symlink("/dev/zero", home.storeFile()); }, settingsKey,
         refused},
        {"a folder", [](const auto &home) { fs::create_directory(home.storeFile()); }, settingsKey,
         refused},
        {"a file larger than any store",
         [&](const auto &home) {
             writeFileText(home.storeFile(), good);
             fs::resize_file(home.storeFile(), std::uintmax_t{33} << 20);
         },
         settingsKey, refused},
        {"garbage",
         [](const auto &home) {
             writeFileText(home.storeFile(), "\x7F"
                                             "ELF garbage");
         },
         settingsKey, refused},
        {"a cut-off store",
         [&](const auto &home) { writeFileText(home.storeFile(), good.substr(0, 40)); },
         settingsKey, refused},
        {"a lock file linked out of the folder",
         [&](const auto &home) {
             writeFileText(home.storeFile(), good);
             fs::create_symlink(home.root() / "outside", home.storeFolder() / "registry.lock");
         },
         settingsKey, "read 86, 0 aside, write ERROR_CANTWRITE, read back 86, nothing outside"},
        {"a lock file that is a pipe",
         [&](const auto &home) {
             writeFileText(home.storeFile(), good);
             ::mkfifo((home.storeFolder() / "registry.lock").c_str(), 0600);
         },
         settingsKey, "read 86, 0 aside, write ERROR_CANTWRITE, read back 86"},
        {"40,000 keys under one parent",
         [&](const auto &home) { writeFileText(home.storeFile(), manyKeys()); }, "Many\\Key 39999",
         "read 39999, 0 aside, write ERROR_SUCCESS, read back 58"},
    };
    for (const Case &c : cases) {
        ScopedConfigHome home;
        fs::create_directories(home.storeFolder());
        c.setUp(home);
        const ContainedOutcome outcome = RunContained([&] {
            std::string answer;
            ReadResult first = readDword(c.readKey, "Ol");
            // Reading again and again finds the same, without reading the store anew each time.
            for (int again = 0; again < 50 && first.status == ERROR_SUCCESS; ++again)
                if (readDword(c.readKey, "Ol").value != first.value)
                    return std::string("a second read differs");
            answer += first.status == ERROR_SUCCESS ? "read " + std::to_string(first.value)
                                                    : "read " + registryStatusName(first.status);
            answer +=
                ", " +
                std::to_string(filesStartingWith(home.storeFolder(), "registry.corrupt-").size()) +
                " aside";
            answer += ", write " + registryStatusName(writeDword(c.readKey, "Ol", 58));
            answer += ", read back " + std::to_string(readDword(c.readKey, "Ol").value);
            if (fs::is_symlink(home.storeFolder() / "registry.lock"))
                answer += fs::exists(home.root() / "outside") ? ", a file made outside"
                                                              : ", nothing outside";
            return answer;
        });
        if (!outcome.returned()) {
            ADD_FAILURE() << c.name << ": " << outcome.describe();
            continue;
        }
        EXPECT_EQ(outcome.result, c.answer) << c.name;
    }
}

// A store changed by another process, or by hand in place, is read anew even where its size and
// time stamp stay the same.
TEST(RegistryStore, ChangesByOthersAreSeenAtOnce)
{
    ScopedConfigHome home;
    ASSERT_REG(writeDword(settingsKey, "Ol", 10), ERROR_SUCCESS);
    EXPECT_EQ(readDword(settingsKey, "Ol").value, 10u);
    pid_t writer = spawn([] { return writeDword(settingsKey, "Ol", 11) == ERROR_SUCCESS; });
    ASSERT_TRUE(exitedCleanly(writer));
    EXPECT_EQ(readDword(settingsKey, "Ol").value, 11u);

    std::string text = fileText(home.storeFile());
    const auto at = text.find("\"Ol\" 11");
    ASSERT_NE(at, std::string::npos) << text;
    text[at + 6] = '2';
    {
        std::fstream inPlace(home.storeFile(), std::ios::in | std::ios::out | std::ios::binary);
        inPlace.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    EXPECT_EQ(readDword(settingsKey, "Ol").value, 12u);
}

// A store edited on a system that ends its lines with CR LF keeps every value; the next write
// puts it back with line feeds alone.
TEST(RegistryStore, StoreWithCrLfLineEndsKeepsItsValuesAndIsWrittenBackWithLf)
{
    ScopedConfigHome home;
    fs::create_directories(home.storeFolder());
    writeFileText(home.storeFile(), "tarvolin-registry 1\r\n"
                                    "key \"HKEY_CURRENT_USER\\Velmor-Products\\Tarvolin 2016\"\r\n"
                                    "dword \"Ol\" 86\r\n"
                                    "value \"Name\" 1 \"Tarvolin%00\"\r\n"
                                    "end\r\n");
    EXPECT_EQ(readDword(settingsKey, "Ol").value, 86u);
    EXPECT_TRUE(filesStartingWith(home.storeFolder(), "registry.corrupt-").empty());

    ASSERT_REG(writeDword(settingsKey, "Ol_2", 58), ERROR_SUCCESS);
    const std::string written = fileText(home.storeFile());
    EXPECT_EQ(written.find('\r'), std::string::npos) << written;
    EXPECT_NE(
        written.find("\ndword \"Ol\" 86\nvalue \"Name\" 1 \"Tarvolin%00\"\ndword \"Ol_2\" 58\n"),
        std::string::npos)
        << written;
}

// Windows never makes a registry call wait for another program; a call it refuses returns its
// error and changes nothing. Here a store whose lock another process holds is waited for a few
// seconds at most: reads then answer from the store as last written, changes are refused with
// ERROR_LOCK_VIOLATION and leave the file as it was, stderr says so once, and the calls after
// the first do not wait again. Once the lock is free, writes work at once.
TEST(RegistryStore, StoreHeldByAnotherProcessIsGoneWithoutAfterAFewSeconds)
{
    ScopedConfigHome home;
    ASSERT_REG(writeDword(settingsKey, "Ol", 86), ERROR_SUCCESS);
    const std::string before = fileText(home.storeFile());

    const ContainedOutcome outcome = RunContained([&] {
        HeldStoreLock held(home.storeFolder());
        if (!held.held())
            return std::string("the holder did not take the lock");

        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        std::string answer = "write " + registryStatusName(writeDword(settingsKey, "Ol", 58));
        // As many calls as a start and a close of the meter make.
        for (int call = 0; call < 40; ++call) {
            readDword(settingsKey, "Ol");
            writeDword(settingsKey, "decay", 9);
        }
        answer += ", read " + std::to_string(readDword(settingsKey, "Ol").value);
        answer +=
            ", delete " + registryStatusName(RegDeleteTreeA(HKEY_CURRENT_USER, "Velmor-Products"));
        const auto waited = std::chrono::steady_clock::now() - start;
        const std::string said = testing::internal::GetCapturedStderr();
        answer += waited < std::chrono::seconds(5) ? ", within 5 s" : ", waited too long";
        std::size_t times = 0;
        for (auto at = said.find("held by another process"); at != std::string::npos;
             at = said.find("held by another process", at + 1))
            ++times;
        answer += ", said " + std::to_string(times) + " time(s)";
        answer += fileText(home.storeFile()) == before ? ", store unchanged" : ", store changed";
        answer +=
            ", " +
            std::to_string(filesStartingWith(home.storeFolder(), ".registry-").size() +
                           filesStartingWith(home.storeFolder(), "registry.corrupt-").size()) +
            " other files";

        held.Release();
        answer += ", freed: write " + registryStatusName(writeDword(settingsKey, "Ol", 58));
        answer += ", read " + std::to_string(readDword(settingsKey, "Ol").value);
        return answer;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.describe();
    EXPECT_EQ(outcome.result,
              "write ERROR_LOCK_VIOLATION, read 86, delete ERROR_LOCK_VIOLATION, within 5 s, said "
              "1 time(s), store unchanged, 0 other files, freed: write ERROR_SUCCESS, read 58");
}

namespace {

// Waits until someone holds the store's lock, trying it the way another process would; false
// after ten seconds without.
bool waitUntilLockTaken(const fs::path &folder)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open((folder / "registry.lock").c_str(), O_RDWR | O_CLOEXEC);
        const bool taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close(fd);
        if (taken)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

// A call that gave up waiting leaves its wait behind; the kernel hands that wait the lock when
// the other process lets it go, and it drops it again. A call that meets the lock in that moment
// is not refused as if the other process still held it.
TEST(RegistryStore, AWaitGivenUpDoesNotKeepTheFreedStoreFromTheNextWrite)
{
    ScopedConfigHome home;
    ASSERT_REG(writeDword(settingsKey, "Ol", 86), ERROR_SUCCESS);

    const ContainedOutcome outcome = RunContained([&] {
        HeldStoreLock held(home.storeFolder());
        if (!held.held())
            return std::string("the holder did not take the lock");
        testing::internal::CaptureStderr();
        std::string answer = "write " + registryStatusName(writeDword(settingsKey, "Ol", 58));
        testing::internal::GetCapturedStderr();

        const slowlockgrant::SlowLockGrant slowly(std::chrono::milliseconds(1000));
        held.Release();
        answer += waitUntilLockTaken(home.storeFolder()) ? ", taken by the wait left behind"
                                                         : ", never taken";
        answer += ", write " + registryStatusName(writeDword(settingsKey, "Ol", 58));
        answer += ", read " + std::to_string(readDword(settingsKey, "Ol").value);
        return answer;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.describe();
    EXPECT_EQ(outcome.result, "write ERROR_LOCK_VIOLATION, taken by the wait left behind, write "
                              "ERROR_SUCCESS, read 58");
}

namespace {

// The line that tells the user that the store was not written, and why; the store's path
// stands as "<store>".
std::string unwritableStoreLine(const std::string &reason)
{
    return std::string(program_invocation_short_name) + ": the settings store <store> cannot be " +
           "written (" + reason + "); changed settings are not saved, and the store keeps what " +
           "it held.\n";
}

// Text with every mention of the store file's path put as "<store>", so that a failure message
// stays short.
std::string withStorePlaceholder(const fs::path &storeFile, std::string text)
{
    const std::string path = storeFile.string();
    for (auto at = text.find(path); at != std::string::npos; at = text.find(path, at))
        text.replace(at, path.size(), "<store>");
    return text;
}

std::optional<std::string> fileTextIfAny(const fs::path &path)
{
    if (!fs::exists(path))
        return std::nullopt;
    return fileText(path);
}

// A folder below root whose store file's path fits the system's limit on a path (4095 bytes)
// while the name of a temporary file beside it does not.
fs::path folderWithTooLongATemporaryName(const fs::path &root)
{
    // "/registry.lock" (14 bytes) still fits after it, "/.registry-XXXXXX" (17) no longer.
    constexpr std::size_t storeFolderLength = 4080;
    const std::size_t baseLength = storeFolderLength - std::string("/tarvolin").size();
    std::string base = root.string();
    while (base.size() < baseLength) {
        const std::size_t left = baseLength - base.size();
        // Never leave a single byte, which could not hold a slash and a name.
        const std::size_t name = left <= 201 ? left - 1 : std::min<std::size_t>(200, left - 3);
        base += '/' + std::string(name, 'd');
    }
    return base;
}

} // namespace

// Windows reports no registry error to the program beyond the call's status, and a write that
// fails leaves the old value. Here a store that cannot be written fails each change with
// ERROR_CANTWRITE and keeps its file byte for byte, whatever step of the write fails; and since a
// close's dozens of failing writes would otherwise be lost without a word, stderr names the
// store and the reason once.
TEST(RegistryStore, StoreThatCannotBeWrittenSaysSoOnceAndKeepsItsFile)
{
    using failingfilecalls::Call;
    using failingfilecalls::FailingCall;
    struct Case
    {
        const char *failure;
        // Makes the store unwritable until the returned object goes.
        std::function<std::shared_ptr<void>(const ScopedConfigHome &)> breakStore;
        std::string reason;
    };
    const Case cases[] = {
        {"its folder cannot be made: the config folder is a link to a drive that is gone",
         [](const ScopedConfigHome &home) {
             fs::create_directory_symlink(home.root() / "gone" / "config", home.root() / "config");
             ::setenv("XDG_CONFIG_HOME", (home.root() / "config").c_str(), 1);
             return std::shared_ptr<void>();
         },
         "No such file or directory"},
        {"its lock file cannot be made",
         [](const ScopedConfigHome &home) {
             fs::remove(home.storeFolder() / "registry.lock");
             fs::create_directory(home.storeFolder() / "registry.lock");
             return std::shared_ptr<void>();
         },
         "its lock file cannot be opened: Is a directory"},
        {"its temporary file cannot be created",
         [](const ScopedConfigHome &home) {
             const fs::path base = folderWithTooLongATemporaryName(home.root());
             fs::create_directories(base / "tarvolin");
             fs::copy_file(home.storeFile(), base / "tarvolin" / "registry");
             ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
             return std::shared_ptr<void>();
         },
         "File name too long"},
        {"its temporary file cannot be written",
         [](const ScopedConfigHome &) { return std::make_shared<UnwritableStore>(); },
         "File too large"},
        {"its temporary file cannot be synced",
         [](const ScopedConfigHome &) { return std::make_shared<FailingCall>(Call::fsync, EIO); },
         "Input/output error"},
        {"the store file cannot be replaced",
         [](const ScopedConfigHome &) {
             return std::make_shared<FailingCall>(Call::rename, EBUSY);
         },
         "Device or resource busy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure);
        ScopedConfigHome home;
        // A store as the last run left it; the write also ends any report of an earlier case.
        ASSERT_REG(writeDword(settingsKey, "Ol", 86), ERROR_SUCCESS);
        std::shared_ptr<void> broken = c.breakStore(home);
        const fs::path storeFile = fs::path(advapi32::registryFolder()) / "registry";
        const std::optional<std::string> before = fileTextIfAny(storeFile);

        StderrPipe said;
        std::vector<std::string> statuses;
        // As many changes as a close makes, each its own access.
        for (DWORD value = 0; value < 30; ++value) {
            const std::string status = registryStatusName(writeDword(settingsKey, "Ol", value));
            if (statuses.empty() || statuses.back() != status)
                statuses.push_back(status);
        }
        EXPECT_EQ(withStorePlaceholder(storeFile, said.text()), unwritableStoreLine(c.reason));
        broken.reset();

        EXPECT_EQ(statuses, std::vector<std::string>{"ERROR_CANTWRITE"});
        EXPECT_EQ(fileTextIfAny(storeFile), before) << "the old store byte for byte";
        if (fs::is_directory(storeFile.parent_path())) {
            EXPECT_TRUE(filesStartingWith(storeFile.parent_path(), ".registry-").empty())
                << "no temporary file left";
        }
    }
}

// Each close of a store that cannot be written says so, once the store has been written in
// between: a full disk that was freed and filled again is news again.
TEST(RegistryStore, FailureAfterASuccessfulWriteIsSaidAgain)
{
    ScopedConfigHome home;
    ASSERT_REG(writeDword(settingsKey, "Ol", 86), ERROR_SUCCESS);
    auto failingClose = [&home] {
        UnwritableStore full;
        StderrPipe said;
        for (DWORD value = 0; value < 5; ++value)
            writeDword(settingsKey, "Ol", value);
        return withStorePlaceholder(home.storeFile(), said.text());
    };
    const std::string line = unwritableStoreLine("File too large");
    EXPECT_EQ(failingClose(), line);
    EXPECT_EQ(failingClose(), "") << "no write succeeded in between";
    {
        StderrPipe said;
        ASSERT_REG(writeDword(settingsKey, "Ol", 58), ERROR_SUCCESS);
        EXPECT_EQ(said.text(), "") << "a write that succeeds says nothing";
    }
    EXPECT_EQ(failingClose(), line);
    EXPECT_EQ(readDword(settingsKey, "Ol").value, 58u);
}
