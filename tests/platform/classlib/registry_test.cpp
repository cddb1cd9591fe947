// The registry object opens one key at a time and raises where the class library raises.

#include "platform/classlib/registry.h"
#include "tests/support/config_home.h"

#include <gtest/gtest.h>

namespace {

// Returns the message of the ERegistryException that ReadInteger raises for name, or "no
// exception" when the read succeeds; exceptions of any other class pass through to the test.
std::string readIntegerError(TRegistry &reg, const std::string &name)
{
    try {
        reg.ReadInteger(name);
    } catch (const ERegistryException &e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(TRegistry, StartsAtTheCurrentUserAndOpensRelativeToTheOpenKey)
{
    ScopedConfigHome home;
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    // With create false, opening fails while the key is absent; the same name with create true
    // then makes the key and opens it.
    EXPECT_FALSE(reg.OpenKey("Velmor-Products", false));
    ASSERT_TRUE(reg.OpenKey("Velmor-Products", true));
    EXPECT_EQ(reg.CurrentPath(), "Velmor-Products");
    // A name without a leading backslash opens below the key already open, so the current path
    // grows by a backslash and the new name.
    ASSERT_TRUE(reg.OpenKey("Tarvolin 2016", true));
    EXPECT_EQ(reg.CurrentPath(), "Velmor-Products\\Tarvolin 2016");
    reg.WriteInteger("Ol", 86);

    ASSERT_TRUE(reg.OpenKey("\\Velmor-Products", false))
        << "a leading backslash starts at the root";
    EXPECT_EQ(reg.CurrentPath(), "Velmor-Products");
    // The value written in Tarvolin 2016 is not seen from its parent key, though the subkey is;
    // KeyExists matches the whole name, not a prefix.
    EXPECT_FALSE(reg.ValueExists("Ol"));
    EXPECT_TRUE(reg.KeyExists("Tarvolin 2016"));
    EXPECT_FALSE(reg.KeyExists("Tarvolin 2016First"));

    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentKey(), nullptr) << "a new root closes the open key";
    // The key made under the current user root is not found under the local machine root.
    EXPECT_FALSE(reg.KeyExists("Velmor-Products"));
}

TEST(TRegistry, TypedValuesRoundTripAndOtherTypesRaise)
{
    ScopedConfigHome home;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Velmor-Products\\Tarvolin 2016", true));
    reg.WriteInteger("Meter Mode", -5);
    reg.WriteBool("Peak Hold", true);
    reg.WriteString("Text", "Lt / Rt");
    reg.WriteFloat("Float", 1.5);
    reg.WriteCurrency("Money", Currency{123456789});
    reg.WriteDateTime("Date", TDateTime{45000.25});

    EXPECT_EQ(reg.ReadInteger("Meter Mode"), -5);
    EXPECT_TRUE(reg.ReadBool("Peak Hold"));
    EXPECT_EQ(reg.ReadInteger("Peak Hold"), 1) << "True is stored as 1";
    EXPECT_EQ(reg.ReadString("Text"), "Lt / Rt");
    EXPECT_EQ(reg.ReadFloat("Float"), 1.5);
    EXPECT_EQ(reg.ReadCurrency("Money"), Currency{123456789});
    EXPECT_EQ(reg.ReadDateTime("Date"), TDateTime{45000.25});
    EXPECT_EQ(reg.ReadString("Missing"), "") << "a missing string reads as empty";

    // Reads raise both for a missing value and for a stored type other than the one asked for; the
    // integer 1 is not taken as a date either.
    EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
    EXPECT_THROW(reg.ReadString("Meter Mode"), ERegistryException);
    EXPECT_THROW(reg.ReadFloat("Meter Mode"), ERegistryException);
    EXPECT_THROW(reg.ReadBool("Float"), ERegistryException);
    reg.WriteInteger("Small", 1);
    EXPECT_THROW(reg.ReadDateTime("Small"), ERegistryException);

    // A string that fits the integer's four bytes has the wrong type; a longer one does not
    // even fit.
    reg.WriteString("Short", "12");
    EXPECT_EQ(readIntegerError(reg, "Short"), "Invalid data type for 'Short'");
    EXPECT_EQ(readIntegerError(reg, "Text"), "Failed to get data for 'Text'");
}

TEST(TRegistry, WithoutAnOpenKeyValuesFailAndKeysAreFromTheRoot)
{
    ScopedConfigHome home;
    TRegistry reg;
    // With no key open, ValueExists answers false, but writing a value raises.
    EXPECT_FALSE(reg.ValueExists("Ol"));
    EXPECT_THROW(reg.WriteInteger("Ol", 1), ERegistryException);
    // Key names given while nothing is open are taken from the root.
    EXPECT_TRUE(reg.CreateKey("Velmor-Products\\Tarvolin 2016"));
    EXPECT_EQ(reg.CurrentKey(), nullptr) << "CreateKey does not open the key";
    EXPECT_TRUE(reg.KeyExists("Velmor-Products\\Tarvolin 2016"));
    // An empty segment between two backslashes is refused with ERROR_BAD_PATHNAME; LastError keeps
    // that code until the next call succeeds and sets it back to ERROR_SUCCESS.
    EXPECT_THROW(reg.CreateKey("A\\\\B"), ERegistryException);
    EXPECT_EQ(reg.LastError(), ERROR_BAD_PATHNAME) << "why the last call failed";
    EXPECT_TRUE(reg.KeyExists("Velmor-Products"));
    EXPECT_EQ(reg.LastError(), ERROR_SUCCESS);
}

TEST(TRegistry, DeleteKeyRemovesTheKeyWithAllItsSubKeys)
{
    ScopedConfigHome home;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Velmor-Products\\Tarvolin 2016\\Deeper", true));
    reg.WriteInteger("x", 1);
    reg.CloseKey();

    // The reset tool's steps: make sure the key exists, then delete it.
    EXPECT_TRUE(reg.CreateKey("Velmor-Products"));
    // Deleting removes the whole subtree, including Deeper and its value, and answers false once
    // the key is gone.
    EXPECT_TRUE(reg.DeleteKey("Velmor-Products"));
    EXPECT_FALSE(reg.KeyExists("Velmor-Products"));
    EXPECT_FALSE(reg.KeyExists("Velmor-Products\\Tarvolin 2016"));
    EXPECT_FALSE(reg.DeleteKey("Velmor-Products")) << "nothing left to delete";
    EXPECT_TRUE(reg.CreateKey("Velmor-Products"));
    EXPECT_TRUE(reg.DeleteKey("Velmor-Products")) << "a second reset works as the first";
}
