#include "reset/SettingsReset.h"

#include "platform/classlib/registry.h"
#include "tests/support/config_home.h"
#include "tests/support/unwritable_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const std::string settingsKey = "Velmor-Products\\Tarvolin 2016";

void storeSetting(const std::string &key, const std::string &name, int value)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(key, true));
    registry.WriteInteger(name, value);
}

std::optional<int> storedSetting(const std::string &key, const std::string &name)
{
    TRegistry registry;
    if (!registry.OpenKey(key, false) || !registry.ValueExists(name))
        return std::nullopt;
    return registry.ReadInteger(name);
}

bool keyExists(const std::string &key)
{
    TRegistry registry;
    return registry.KeyExists(key);
}

// The meter's settings as a run leaves them, a key of the maker's beside them and one of another
// program that the reset must not touch.
void storeMeterRun()
{
    storeSetting(settingsKey, "first", 1);
    storeSetting(settingsKey, "Meter Mode", 5);
    storeSetting(settingsKey, "In_34", 2);
    storeSetting("Velmor-Products\\Tarvolin 2016First", "x", 1);
    storeSetting("Other-Maker\\Player", "Volume", 7);
}

TEST(SettingsReset, DeletesTheMakersKeyWithEverythingBelowIt)
{
    ScopedConfigHome home;
    storeMeterRun();

    EXPECT_TRUE(resetSettings());
    EXPECT_FALSE(keyExists(std::string(MakerKey)));
    EXPECT_FALSE(storedSetting(settingsKey, "first")) << "the meter's next start is a first run";
    EXPECT_EQ(storedSetting("Other-Maker\\Player", "Volume"), 7) << "other programs keep theirs";

    EXPECT_TRUE(resetSettings()) << "a second press finds nothing and says so as well";
    EXPECT_FALSE(keyExists(std::string(MakerKey)));
}

TEST(SettingsReset, WithNoStoredSettingsLeavesNoKey)
{
    ScopedConfigHome home;
    EXPECT_TRUE(resetSettings());
    EXPECT_FALSE(keyExists(std::string(MakerKey))) << "the key made to be deleted is gone";
}

// A store that can be read but not written: the reset reports failure and nothing is lost,
// whether there were settings or not.
TEST(SettingsReset, StoreThatCannotBeWrittenFailsAndKeepsTheSettings)
{
    ScopedConfigHome home;
    {
        UnwritableStore locked;
        EXPECT_FALSE(resetSettings()) << "nothing stored, and the key cannot even be made";
    }
    storeMeterRun();
    {
        UnwritableStore locked;
        EXPECT_FALSE(resetSettings());
    }
    EXPECT_EQ(storedSetting(settingsKey, "first"), 1);
    EXPECT_EQ(storedSetting(settingsKey, "Meter Mode"), 5);
    EXPECT_EQ(storedSetting(settingsKey, "In_34"), 2);
    EXPECT_TRUE(resetSettings()) << "once the store can be written again, the reset works";
    EXPECT_FALSE(keyExists(settingsKey));
}

} // namespace
