// Settings values go through the registry by kind, and reading never fails: it gives the
// stored value or the caller's default.

#include "engine/MMUtils.h"
#include "platform/classlib/registry.h"
#include "platform/win/advapi32/winreg.h"
#include "tests/support/config_home.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Every test writes under this one subkey of the chosen root. The backslash splits it into two key
// levels, so the reset tool in the last test can remove the whole tree by deleting the first
// level.
const std::string settingsKey = "Velmor-Products\\Tarvolin 2016";

// The stored registry type of a value, or REG_NONE when it is missing.
DWORD storedType(HKEY root, const std::string &key, const std::string &name)
{
    HKEY opened = nullptr;
    // A missing key and a missing value both come out as REG_NONE, which the tests read as
    // "nothing was stored".
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return REG_NONE;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // With no data buffer and a zero size, the query only reports the type, so the value's
    // contents never have to fit anywhere.
    if (RegQueryValueExA(opened, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        type = REG_NONE;
    RegCloseKey(opened);
    return type;
}

} // namespace

// Each case gives the kind written, the registry type it must be stored as, and the value read
// back. Each written value is also the default of its own read, so only the stored-type check
// tells a real read apart from a fallback.
TEST(RegValues, EachKindIsStoredAsItsRegistryTypeAndReadBackAsItsKind)
{
    // The registry here is kept in files under home.storeFolder(); the permission and corruption
    // checks below work on that folder directly.
    ScopedConfigHome home;
    struct Case
    {
        const char *name;
        Variant value;
        DWORD type;
        Variant readBack;
    };
    const std::vector<Case> cases = {
        {"Small", Variant(std::int16_t{-7}), REG_DWORD, Variant(-7)},
        {"Meter Mode", Variant(-5), REG_DWORD, Variant(-5)},
        {"Byte", Variant(std::uint8_t{200}), REG_DWORD, Variant(200)},
        {"Single", Variant(1.5f), REG_BINARY, Variant(1.5)},
        {"Double", Variant(-0.25), REG_BINARY, Variant(-0.25)},
        {"Money", Variant(Currency{-12345}), REG_BINARY, Variant(Currency{-12345})},
        {"Date", Variant(TDateTime{45000.5}), REG_BINARY, Variant(TDateTime{45000.5})},
        {"Text", Variant("Lt / Rt"), REG_SZ, Variant("Lt / Rt")},
        {"Peak Hold", Variant(false), REG_DWORD, Variant(false)},
    };
    // All values are written before any is checked, so a later write that clobbered an earlier
    // name would show up.
    for (const Case &c : cases)
        WriteRegValue(HKEY_CURRENT_USER, settingsKey, c.name, c.value);
    for (const Case &c : cases) {
        EXPECT_EQ(storedType(HKEY_CURRENT_USER, settingsKey, c.name), c.type) << c.name;
        // Passing the written value as the default makes the read ask for that same kind.
        EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, c.name, c.value), c.readBack)
            << c.name;
    }

    // Kinds outside the table write nothing and read as the default.
    WriteRegValue(HKEY_CURRENT_USER, settingsKey, "Wide", Variant(std::int64_t{5}));
    // An empty Variant has no kind in the table, so it is dropped like the 64-bit integer.
    WriteRegValue(HKEY_CURRENT_USER, settingsKey, "Empty", Variant());
    EXPECT_EQ(storedType(HKEY_CURRENT_USER, settingsKey, "Wide"), REG_NONE);
    EXPECT_EQ(storedType(HKEY_CURRENT_USER, settingsKey, "Empty"), REG_NONE);
    // The stored REG_DWORD -5 read with a 64-bit default gives the default 9: reading, too, only
    // knows the kinds in the table.
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Meter Mode", Variant(std::int64_t{9})),
              Variant(std::int64_t{9}));
}

TEST(RegValues, ReadGivesTheDefaultForAMissingKeyAMissingValueOrAnotherType)
{
    ScopedConfigHome home;
    // Nothing has been written yet, so the subkey itself does not exist.
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Ol", Variant(86)), Variant(86))
        << "missing key";
    // Writing a sibling value creates the key, so the next read fails only on the value name.
    WriteRegValue(HKEY_CURRENT_USER, settingsKey, "Ol_2", Variant(58));
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Ol", Variant(86)), Variant(86))
        << "missing value";
    // The string "12" is not parsed; a type mismatch gives the default, not a conversion.
    WriteRegValue(HKEY_CURRENT_USER, settingsKey, "decay", Variant("12"));
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "decay", Variant(9)), Variant(9))
        << "a string where an integer is expected";
    // A REG_DWORD is not widened to a float either.
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Ol_2", Variant(1.0)), Variant(1.0))
        << "an integer where a float is expected";
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Ol_2", Variant("x")), Variant("x"))
        << "an integer where a string is expected";
}

TEST(RegValues, BooleanRoundTrip)
{
    ScopedConfigHome home;
    WriteRegValue(HKEY_CURRENT_USER, settingsKey, "first", Variant(true));
    // This opens the same key the helpers wrote under HKEY_CURRENT_USER, as the reads below show,
    // so raw integer reads and writes see the stored format directly.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(settingsKey, false));
    EXPECT_EQ(reg.ReadInteger("first"), 1) << "True is stored as REG_DWORD 1";
    EXPECT_EQ(storedType(HKEY_CURRENT_USER, settingsKey, "first"), REG_DWORD);
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "first", Variant(false)), Variant(true));
    // With an integer default the same stored 1 comes back as the number 1, so the kind asked for
    // decides how the REG_DWORD is read.
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "first", Variant(0)), Variant(1));

    // Here -3 is written as a plain integer, not a boolean, and the boolean read still turns it
    // into true.
    reg.WriteInteger("Leave max peak", -3);
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Leave max peak", Variant(false)),
              Variant(true))
        << "any number but 0 reads as True";
}

TEST(RegValues, RootZeroAndUnknownRootsMeanTheCurrentUser)
{
    ScopedConfigHome home;
    // A null root writes to the current user's key.
    WriteRegValue(nullptr, settingsKey, "Ol", Variant(70));
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Ol", Variant(0)), Variant(70));
    EXPECT_EQ(ReadRegValue(nullptr, settingsKey, "Ol", Variant(0)), Variant(70));
    // A handle that is no predefined root falls back to the current user as well.
    EXPECT_EQ(ReadRegValue(reinterpret_cast<HKEY>(0x1234), settingsKey, "Ol", Variant(0)),
              Variant(70));

    // Local-machine values are kept apart: writing 99 there leaves the current user's 70 in place.
    WriteRegValue(HKEY_LOCAL_MACHINE, settingsKey, "Ol", Variant(99));
    EXPECT_EQ(ReadRegValue(HKEY_LOCAL_MACHINE, settingsKey, "Ol", Variant(0)), Variant(99));
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Ol", Variant(0)), Variant(70))
        << "a predefined root is used as given";
}

TEST(RegValues, NamesAreExact)
{
    ScopedConfigHome home;
    // The name has two spaces. The lookup with one space finds nothing and returns -1, so names
    // are neither trimmed nor collapsed.
    WriteRegValue(HKEY_CURRENT_USER, settingsKey, "RMS  Color_2", Variant(0xC0C0C0));
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "RMS  Color_2", Variant(0)),
              Variant(0xC0C0C0));
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "RMS Color_2", Variant(-1)),
              Variant(-1));
}

TEST(RegValues, FailedWriteIsSilentAndLeavesTheOldValue)
{
    ScopedConfigHome home;
    WriteRegValue(HKEY_CURRENT_USER, settingsKey, "Ol", Variant(86));
    // The doubled backslash gives an empty path component. The write is dropped without an error,
    // and a read there gives the default.
    WriteRegValue(HKEY_CURRENT_USER, "Bad\\\\Path", "Ol", Variant(1));
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, "Bad\\\\Path", "Ol", Variant(-1)), Variant(-1));

    // A store folder that cannot be written: the write fails inside, and nothing is raised.
    std::filesystem::permissions(home.storeFolder(), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
    // The root user ignores file permissions, so the unwritable-folder check runs only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_NO_THROW(WriteRegValue(HKEY_CURRENT_USER, settingsKey, "Ol", Variant(10)));
        // The failed write keeps 86 rather than leaving the value missing.
        EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Ol", Variant(0)), Variant(86));
    }
    // This gives back full owner rights, so later writes and removal of the folder work again.
    std::filesystem::permissions(home.storeFolder(), std::filesystem::perms::owner_all);
}

// Three processes share one store: one writes values 1000 to 1049, one keeps creating and deleting
// the top-level key, and the parent reads. Every read must be either a written value or the -1
// default.
TEST(RegValues, WriterAndResetToolAtOnceGiveStoredValuesOrTheDefault)
{
    ScopedConfigHome home;
    constexpr int rounds = 200;
    constexpr std::int32_t firstStored = 1000;
    pid_t writer = ::fork();
    if (writer == 0) {
        // i % 50 keeps each written value in 1000..1049, the window the reader checks.
        for (int i = 0; i < rounds; ++i)
            WriteRegValue(HKEY_CURRENT_USER, settingsKey, "Ol", Variant(firstStored + i % 50));
        ::_exit(0);
    }
    pid_t resetter = ::fork();
    if (resetter == 0) {
        for (int i = 0; i < rounds; ++i) {
            TRegistry reg;
            reg.CreateKey("Velmor-Products");
            // Deleting the first level takes the whole settings subkey with it, so the reader may
            // find the key gone and must then fall back to -1.
            reg.DeleteKey("Velmor-Products");
        }
        ::_exit(0);
    }

    int unexpected = 0;
    for (int i = 0; i < rounds; ++i) {
        std::int32_t read =
            ReadRegValue(HKEY_CURRENT_USER, settingsKey, "Ol", Variant(-1)).AsInteger();
        // -1 is the default for a missing key or value; any other number outside 1000..1049 counts
        // as unexpected.
        if (read != -1 && (read < firstStored || read >= firstStored + 50))
            ++unexpected;
    }
    int status = 0;
    // Both children must exit with status 0, so a crash inside a write or a delete also fails the
    // test.
    EXPECT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(::waitpid(resetter, &status, 0), resetter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(unexpected, 0);
    // During the race, the store must not have set aside any file under the registry.corrupt-
    // prefix.
    for (const auto &entry : std::filesystem::directory_iterator(home.storeFolder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("registry.corrupt-"))
            << entry.path();
}
