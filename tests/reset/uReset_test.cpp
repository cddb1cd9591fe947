#include "reset/uReset.h"

#include "instance/MeterMutex.h"
#include "platform/classlib/registry.h"
#include "platform/win/kernel32/handle.h"
#include "platform/win/kernel32/mutex.h"
#include "platform/win/user32/messagebox.h"
#include "reset/SettingsReset.h"
#include "reset/registration.h"
#include "tests/support/config_home.h"
#include "tests/support/file_text.h"
#include "tests/support/held_store_lock.h"
#include "tests/support/no_lock_place.h"
#include "tests/support/private_lock_base.h"
#include "tests/support/unwritable_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Its own namespace keeps its file-local names apart in a unity build.
namespace uResetTest {

namespace {

const std::string settingsKey = "Velmor-Products\\Tarvolin 2016";

// Brundle's window built from its definition, with every message box answered and recorded.
struct BrundleWindow : testing::Test
{
    BrundleWindow()
    {
        RegisterBrundleClasses();
        previous = user32::SetMessageBoxHandler([this](const user32::MessageBoxRequest &request) {
            boxes.push_back(request);
            return IDOK;
        });
        window = std::make_unique<TForm1>(nullptr);
        Form1 = window.get();
    }
    ~BrundleWindow() override
    {
        Form1 = nullptr;
        window.reset();
        user32::SetMessageBoxHandler(previous);
    }

    static void storeFirstRunDone()
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(settingsKey, true));
        registry.WriteInteger("first", 1);
    }
    static bool settingsStored()
    {
        TRegistry registry;
        return registry.KeyExists(settingsKey);
    }

    ScopedConfigHome home;
    ScopedPrivateLockBase lockBase;
    std::vector<user32::MessageBoxRequest> boxes;
    user32::MessageBoxHandler previous;
    std::unique_ptr<TForm1> window;
};

TEST_F(BrundleWindow, ShowsItsPictureAndButtons)
{
    window->Show();
    EXPECT_EQ(window->ClientRect().right, 431);
    EXPECT_EQ(window->ClientRect().bottom, 265);
    EXPECT_EQ(window->Image1->Width(), 220) << "the built-in picture sizes the image";
    EXPECT_EQ(window->Image1->Height(), 102);
    EXPECT_EQ(window->btnReset->Caption(), "Reset Audio Settings");
    EXPECT_EQ(window->Button1->Caption(), "Close");
}

TEST_F(BrundleWindow, ResetSaysSoEveryTimeItIsPressed)
{
    storeFirstRunDone();
    window->Show();
    window->btnReset->Click();
    EXPECT_FALSE(settingsStored());
    window->btnReset->Click();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto &box : boxes)
        EXPECT_EQ(box.text, ResetDoneText);
    EXPECT_TRUE(window->Visible()) << "the window stays open";
}

TEST_F(BrundleWindow, ResetThatCannotWriteTheStoreSaysSoAndKeepsTheSettings)
{
    storeFirstRunDone();
    {
        UnwritableStore locked;
        window->btnReset->Click();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ResetFailedText);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_TRUE(settingsStored());
}

// Another program that holds the store keeps the reset waiting a few seconds at most; the user
// is told that the store is busy, and the settings stay.
TEST_F(BrundleWindow, ResetWhileAnotherProcessHoldsTheStoreSaysItIsBusyWithinSeconds)
{
    storeFirstRunDone();
    window->Show();
    HeldStoreLock held(home.storeFolder());
    ASSERT_TRUE(held.held());
    const auto start = std::chrono::steady_clock::now();
    window->btnReset->Click();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ResetBusyText);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONWARNING);
    held.Release();
    EXPECT_TRUE(settingsStored());

    window->btnReset->Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, ResetDoneText) << "once the store is free, the reset works";
    EXPECT_FALSE(settingsStored());
}

// A running meter writes its settings back when it closes, which would undo the reset: while it
// runs, the reset touches nothing and says why; once it has ended, the reset works.
TEST_F(BrundleWindow, ResetWhileTheMeterRunsTouchesNothingAndSaysWhy)
{
    storeFirstRunDone();
    window->Show();
    const std::string stored = fileText(home.storeFile());
    HANDLE meter = CreateMutexA(nullptr, TRUE, MeterMutexName);
    ASSERT_NE(meter, nullptr);
    window->btnReset->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ResetMeterRunningText);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(fileText(home.storeFile()), stored) << "the store byte for byte as it was";
    CloseHandle(meter);

    window->btnReset->Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, ResetDoneText);
    EXPECT_FALSE(settingsStored());
}

// Where no lock can be had, a running meter cannot be seen: the reset touches nothing and says
// why, naming the places of the lock and the cause at each. Once a place works, it resets.
TEST_F(BrundleWindow, ResetWithoutAnyLockTouchesNothingAndSaysWhy)
{
    storeFirstRunDone();
    const std::string stored = fileText(home.storeFile());
    OwnNoLockPlace nowhere(home.storeFolder(), MeterMutexName);
    window->Show();
    window->btnReset->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONWARNING);
    const std::string why = (home.storeFolder() / "mutex-XYZ").string() +
                            ": it is a link, which is never followed; " +
                            kernel32::privateLockFolder() + ": it is not a private folder";
    EXPECT_TRUE(boxes[0].text.starts_with(ResetMeterUnknownText)) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(why), std::string::npos) << boxes[0].text;
    EXPECT_EQ(fileText(home.storeFile()), stored) << "the store byte for byte as it was";

    nowhere.mend();
    window->btnReset->Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, ResetDoneText);
    EXPECT_FALSE(settingsStored());
}

TEST_F(BrundleWindow, CloseButtonClosesTheWindow)
{
    window->Show();
    window->Button1->Click();
    EXPECT_FALSE(window->Visible());
    EXPECT_TRUE(boxes.empty());
}

} // namespace

} // namespace uResetTest
