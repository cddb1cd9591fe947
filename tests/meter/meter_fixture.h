#pragma once

// The meter's windows made as the program makes them, on a test's own application object,
// with a temporary settings store and a 1280 x 1024 screen.

#include "engine/MMWavIn.h"
#include "meter/MeterWindows.h"
#include "meter/Settings.h"
#include "meter/registration.h"
#include "meter/uCorre.h"
#include "meter/uInfo.h"
#include "meter/uLevel.h"
#include "meter/uMain.h"
#include "meter/uMenu.h"
#include "meter/uScope.h"
#include "meter/uSet_Level.h"
#include "meter/uSet_corre.h"
#include "meter/uSound.h"
#include "platform/classlib/application.h"
#include "platform/classlib/extctrls.h"
#include "platform/classlib/screen.h"
#include "platform/win/user32/message.h"
#include "platform/win/winmm/wavein.h"
#include "tests/support/config_home.h"

#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace metertest {

inline constexpr const char *FrontDevice = "Test Signal L/R";
inline constexpr const char *CentreDevice = "Test Signal C/LFE";
inline constexpr const char *SurroundDevice = "Test Signal LS/RS";

// The wave-in device index of the device called Name.
inline std::int32_t DeviceNamed(const std::string &Name)
{
    const auto count = static_cast<std::int32_t>(waveInGetNumDevs());
    for (std::int32_t id = 0; id < count; ++id) {
        std::string found;
        WaveInDeviceName(id, found);
        if (found == Name)
            return id;
    }
    ADD_FAILURE() << "no wave-in device " << Name;
    return InvalidId;
}

inline bool Started(const TMMWaveIn *Input)
{
    return Input->GetState().Contains(TMMWaveInState::wsStarted);
}

inline bool Closed(const TMMWaveIn *Input)
{
    return Input->GetState().Contains(TMMWaveInState::wsClosed);
}

struct MeterFixture : testing::Test
{
    MeterFixture()
    {
        RegisterMeterClasses();
        Screen->SetWidth(1280);
        Screen->SetHeight(1024);
    }

    ~MeterFixture() override
    {
        DestroyWindows();
        Screen->SetWidth(0);
        Screen->SetHeight(0);
    }

    // The windows in the program's order, the splash first, on an application of their own
    // (an application's loop runs once).
    void CreateWindows()
    {
        application = std::make_unique<TApplication>(nullptr);
        FrmInfo = new TFrmInfo(application.get());
        CreateMeterWindows(*application);
    }

    void DestroyWindows()
    {
        if (Form1) {
            Form1->In_56->Close();
            Form1->In_34->Close();
            Form1->In_12->Close();
        }
        delete fMenu;
        fMenu = nullptr;
        delete fSet_Level;
        fSet_Level = nullptr;
        delete fSet_corre;
        fSet_corre = nullptr;
        delete fSound;
        fSound = nullptr;
        delete fScope;
        fScope = nullptr;
        delete fCorre;
        fCorre = nullptr;
        delete fLevel;
        fLevel = nullptr;
        delete Form1;
        Form1 = nullptr;
        delete FrmInfo;
        FrmInfo = nullptr;
        // A quit that the meter's close posted and nobody took belongs to this application
        // object. Left in the queue, the global application would take it at the next pump of
        // the engine and end for good, and with it the refresh loop of every later meter of the
        // process.
        if (application) {
            MSG quit;
            while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
            }
        }
        application.reset();
    }

    // The three test-signal devices as the stored devices, and "first" as given.
    static void StoreTestSignalDevices(std::int32_t First)
    {
        WriteSetting("In_12", DeviceNamed(FrontDevice));
        WriteSetting("In_34", DeviceNamed(CentreDevice));
        WriteSetting("In_56", DeviceNamed(SurroundDevice));
        WriteSetting("first", First);
    }

    // Runs the meter as the program's loop does: shows the main window (the start-up), and
    // Time after it runs Check and closes the main window (the shut-down). The loop is ours, not
    // Run's: the engine pumps through the global application, which would take the quit
    // message away from a test's own.
    void RunMeter(std::chrono::milliseconds Time, const std::function<void()> &Check = {})
    {
        bool closed = false;
        TTimer closer(nullptr);
        closer.SetInterval(static_cast<unsigned>(Time.count()));
        closer.SetOnTimer([&](TObject *) {
            closer.SetEnabled(false);
            if (Check)
                Check();
            CloseMeter();
            closed = true;
        });
        // The time counts from the end of the start-up: a start pumps messages, and the check
        // must not run in its middle.
        Form1->Show();
        closer.SetEnabled(true);
        while (!closed)
            application->HandleMessage();
        application->ProcessMessages();
    }

    // Runs the meter as RunMeter does, and asks Done every 20 ms; once it says so (at the latest
    // after a minute, a failure) closes the main window. Done may check and act in steps: it
    // runs in a timer of the loop, as the program's own timers do.
    void RunMeterUntil(const std::function<bool()> &Done)
    {
        constexpr unsigned pollMs = 20;
        constexpr int patience = 3000; // polls, a minute
        bool closed = false;
        int polls = 0;
        TTimer poll(nullptr);
        poll.SetInterval(pollMs);
        poll.SetOnTimer([&](TObject *) {
            if (!Done()) {
                if (++polls < patience)
                    return;
                ADD_FAILURE() << "the meter did not get there within a minute";
            }
            poll.SetEnabled(false);
            CloseMeter();
            closed = true;
        });
        Form1->Show();
        poll.SetEnabled(true);
        while (!closed)
            application->HandleMessage();
        application->ProcessMessages();
    }

    // Closes the main window, which runs the shut-down and ends the program's loop: here the
    // test's loop, which ends when the caller returns. The close posts the thread's quit
    // message; taken here, before any pump of the global application sees it (the engine's
    // waits and the displays' refresh loop pump through that one), it cannot leave the global
    // application terminated, which would stop the refresh loop of every later test of the
    // process.
    static void CloseMeter()
    {
        Form1->Close();
        MSG quit;
        EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            << "closing the main window ends the program";
    }

    // Handles the main thread's messages and Qt's events for the given time.
    void RunFor(std::chrono::milliseconds Time)
    {
        const auto end = std::chrono::steady_clock::now() + Time;
        while (std::chrono::steady_clock::now() < end) {
            application->ProcessMessages();
            QThread::msleep(2);
        }
    }

    ScopedConfigHome config;
    std::unique_ptr<TApplication> application;
};

} // namespace metertest
