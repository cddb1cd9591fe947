#include "platform/win/shell32/shellapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

LONG_PTR code(HINSTANCE result)
{
    return reinterpret_cast<LONG_PTR>(result);
}

void writeScript(const fs::path &path, const std::string &body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

// A PATH holding only a fake opener that records its arguments, one a line, and a command
// "touched" that a shell would run if it ever split a name at its semicolon.
class ShellExecuteTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tarvolin-shell-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "docs");
        writeScript(root_ / "bin" / "xdg-open",
                    "printf '%s\\n' \"$#\" \"$@\" > '" + (root_ / "record.tmp").string() +
                        "'\nexec /bin/mv '" + (root_ / "record.tmp").string() + "' '" +
                        record().string() + "'\n");
        writeScript(root_ / "bin" / "touched", ": > '" + (root_ / "shell-ran").string() + "'\n");
        oldPath_ = std::getenv("PATH");
        ::setenv("PATH", (root_ / "bin").c_str(), 1);
        oldCwd_ = fs::current_path();
    }
    void TearDown() override
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        fs::current_path(oldCwd_);
        fs::remove_all(root_);
    }

    fs::path record() const { return root_ / "record"; }

    // The opener's argument lines, once it has run; empty when it did not run in time.
    std::vector<std::string> recordedArguments()
    {
        for (int i = 0; i < 600 && !fs::exists(record()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(record());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path root_;
    std::string oldPath_;
    fs::path oldCwd_;
};

} // namespace

TEST_F(ShellExecuteTest, OpensANameWithBlanksAndSemicolonAsOneArgumentWithoutAShell)
{
    struct Case
    {
        const char *name;
        bool fromCurrentFolder; // else through lpDirectory
    };
    for (const Case &c : {Case{"my file;touched", true}, Case{"-n $(touched) x", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(record());
        const fs::path document = root_ / "docs" / c.name;
        std::ofstream(document) << "help";
        const std::string docs = (root_ / "docs").string();
        if (c.fromCurrentFolder)
            fs::current_path(docs);

        const auto result =
            ShellExecuteA(nullptr, "open", c.name, nullptr,
                          c.fromCurrentFolder ? nullptr : docs.c_str(), SW_SHOWNORMAL);
        EXPECT_GT(code(result), 32);
        EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"1", document.string()}));
        EXPECT_FALSE(fs::exists(root_ / "shell-ran"));
    }
}

TEST_F(ShellExecuteTest, FailuresGiveTheWindowsCodesAndStartNothing)
{
    std::ofstream(root_ / "docs" / "TARVOLIN.hlp") << "help";
    const std::string docs = (root_ / "docs").string();
    const std::string missingFolder = (root_ / "nowhere").string();
    struct Case
    {
        const char *verb;
        const char *file;
        const char *directory;
        LONG_PTR expected;
    };
    const Case cases[] = {
        {"open", "missing.hlp", docs.c_str(), SE_ERR_FNF},
        {"open", "TARVOLIN.hlp", missingFolder.c_str(), SE_ERR_PNF},
        {"print", "TARVOLIN.hlp", docs.c_str(), SE_ERR_NOASSOC},
        {"edit", "TARVOLIN.hlp", docs.c_str(), SE_ERR_NOASSOC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.file);
        EXPECT_EQ(code(ShellExecuteA(nullptr, c.verb, c.file, nullptr, c.directory, SW_SHOWNORMAL)),
                  c.expected);
    }

    // No opener on the PATH: Windows' answer for a file type nothing is registered for.
    fs::remove(root_ / "bin" / "xdg-open");
    EXPECT_EQ(
        code(ShellExecuteA(nullptr, "open", "TARVOLIN.hlp", nullptr, docs.c_str(), SW_SHOWNORMAL)),
        SE_ERR_NOASSOC);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(ShellExecuteTest, TheOpenerBeginsWithSigpipeAtItsDefault)
{
    // The meter ignores SIGPIPE; an opener that inherited that would pass it on to the viewer,
    // whose writes to a closed pipe would then fail instead of ending it. The opener here writes
    // its own mask of ignored signals.
    writeScript(root_ / "bin" / "xdg-open",
                "/bin/sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > '" +
                    (root_ / "record.tmp").string() + "'\nexec /bin/mv '" +
                    (root_ / "record.tmp").string() + "' '" + record().string() + "'\n");
    std::ofstream(root_ / "docs" / "TARVOLIN.hlp") << "help";
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before
    {
    };
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);

    const auto opened = ShellExecuteA(nullptr, "open", "TARVOLIN.hlp", nullptr,
                                      (root_ / "docs").c_str(), SW_SHOWNORMAL);
    ::sigaction(SIGPIPE, &before, nullptr);
    ASSERT_GT(code(opened), 32);
    const std::vector<std::string> mask = recordedArguments();
    ASSERT_EQ(mask.size(), 1u) << "the opener did not report";
    const unsigned long long ignored = std::stoull(mask[0], nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << "ignored signals: " << mask[0];
}
