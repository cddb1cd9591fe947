#include "platform/classlib/application.h"
#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/screen.h"
#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/kernel32/time.h"
#include "platform/win/user32/cursor.h"
#include "platform/win/user32/displayloss.h"
#include "platform/win/user32/messagebox.h"
#include "platform/win/user32/window.h"

#include "tests/support/stderr_pipe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr UINT WM_LOOP = WM_USER + 10;
constexpr UINT WM_DATA = WM_USER + 11;
constexpr UINT WM_FAIL = WM_USER + 12;
constexpr UINT WM_STOP = WM_USER + 13;

// A hidden window that runs a self-reposting loop which pumps the queue from inside its handler,
// as the displays' refresh loop does: pump, one step, post again.
class LoopWindow
{
public:
    LoopWindow()
    {
        handle = AllocateHWnd([this](TMessage &message) { handle_message(message); });
    }
    ~LoopWindow() { DeallocateHWnd(handle); }

    HWND handle;
    int cyclesLeft = 0;
    int depth = 0;
    int deepest = 0;
    int cycles = 0;
    std::vector<LPARAM> data;
    std::function<void()> onStop;

private:
    void handle_message(TMessage &message)
    {
        switch (message.Msg) {
        case WM_LOOP:
            ++depth;
            deepest = std::max(deepest, depth);
            Application->ProcessMessages();
            if (cyclesLeft > 0) {
                --cyclesLeft;
                ++cycles;
                Sleep(1);
                PostMessageA(handle, WM_LOOP, 0, 0);
            }
            --depth;
            break;
        case WM_DATA:
            data.push_back(message.LParam);
            break;
        case WM_FAIL:
            throw Exception("handler failed");
        case WM_STOP:
            onStop();
            break;
        default:
            message.Result = DefWindowProcA(handle, message.Msg, message.WParam, message.LParam);
        }
    }
};

void pumpUntil(const std::function<bool()> &done)
{
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < 10000)
        Application->HandleMessage();
}

TEST(Application, AHandlerThatPumpsRunsReentrantlyAndServesOtherMessages)
{
    LoopWindow loop;
    loop.cyclesLeft = 200;
    // Three loop messages, as three started connectors post: the later ones are handled inside
    // the first one's pumping, and one of them keeps cycling at the innermost level.
    for (int i = 0; i < 3; ++i)
        PostMessageA(loop.handle, WM_LOOP, 0, 0);
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) {
            PostMessageA(loop.handle, WM_DATA, 0, i);
            Sleep(1);
        }
    });
    pumpUntil([&] { return loop.cyclesLeft == 0 && loop.depth == 0 && loop.data.size() == 50; });
    poster.join();
    Application->ProcessMessages();

    EXPECT_EQ(loop.cycles, 200);
    EXPECT_EQ(loop.depth, 0);
    EXPECT_LE(loop.deepest, 4) << "the nesting must not grow with every cycle";
    ASSERT_EQ(loop.data.size(), 50u);
    for (LPARAM i = 0; i < 50; ++i)
        EXPECT_EQ(loop.data[static_cast<std::size_t>(i)], i);
}

// While the main thread pumps (the refresh loop's cycles), posts of other threads do not wake
// Qt's loop: the pump takes them. Once the main thread is back in Qt's loop, whichever pass it
// runs next takes what they left: a pass that only polls, and a loop that waits, woken by a post
// that comes while it waits.
TEST(Application, PostsOfOtherThreadsReachQtsLoopAfterAPump)
{
    LoopWindow loop;
    const auto postFromAnotherThread = [&](LPARAM value) {
        std::thread([&] { PostMessageA(loop.handle, WM_DATA, 0, value); }).join();
    };

    Application->ProcessMessages();
    postFromAnotherThread(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(loop.data, std::vector<LPARAM>{1}) << "a polling pass right after a pump";

    Application->ProcessMessages();
    QEventLoop waiting;
    loop.onStop = [&] { waiting.exit(0); };
    std::thread poster([&] {
        Sleep(50);
        PostMessageA(loop.handle, WM_DATA, 0, 2);
        PostMessageA(loop.handle, WM_STOP, 0, 0);
    });
    QTimer::singleShot(10000, &waiting, [&] { waiting.exit(1); });
    EXPECT_EQ(waiting.exec(), 0) << "a waiting loop is woken by a post";
    poster.join();
    EXPECT_EQ(loop.data, (std::vector<LPARAM>{1, 2}));
}

TEST(Application, ExceptionsOfHandlersGoToHandleExceptionAndTheLoopGoesOn)
{
    LoopWindow loop;
    std::vector<std::string> shown;
    Application->OnException = [&](TObject *sender, const Exception &error) {
        EXPECT_EQ(sender, static_cast<TObject *>(Application));
        shown.push_back(error.Message);
    };
    PostMessageA(loop.handle, WM_FAIL, 0, 0);
    PostMessageA(loop.handle, WM_DATA, 0, 1);
    // Drained by Qt's loop, as while a modal dialog runs.
    const DWORD start = GetTickCount();
    while (loop.data.empty() && GetTickCount() - start < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(shown, std::vector<std::string>{"handler failed"});
    Application->OnException = nullptr;
}

TEST(Application, IdleRunsWhenTheQueueIsEmpty)
{
    int idles = 0;
    Application->OnIdle = [&](TObject *, bool &done) {
        ++idles;
        done = false; // come back at once rather than wait
    };
    Application->ProcessMessages();
    Application->HandleMessage();
    Application->HandleMessage();
    Application->OnIdle = nullptr;
    EXPECT_EQ(idles, 2);
}

TEST(Application, RunEndsOnceTerminateIsHandled)
{
    TApplication application(nullptr);
    LoopWindow loop;
    // A handler decides to end the program, as closing the main window does.
    loop.onStop = [&] { application.Terminate(); };
    std::thread poster([&] {
        Sleep(20);
        PostMessageA(loop.handle, WM_DATA, 0, 7);
        PostMessageA(loop.handle, WM_STOP, 0, 0);
    });
    application.Run();
    poster.join();
    EXPECT_TRUE(application.Terminated());
    EXPECT_EQ(loop.data, std::vector<LPARAM>{7});
}

// A quit that a unit pumps through the global application (the engine does) ends the loop of
// the application that owns it, a second one's such as a test's, and leaves the global one
// running for whoever comes next.
TEST(Application, AQuitPumpedThroughTheGlobalApplicationEndsTheLoopOwners)
{
    ASSERT_FALSE(Application->Terminated());
    {
        TApplication own(nullptr);
        PostQuitMessage(0);
        Application->ProcessMessages();
        EXPECT_TRUE(own.Terminated());
    }
    EXPECT_FALSE(Application->Terminated());
}

// A program whose main form says when its close handler runs; the signals come at once from a
// timer of the loop, as from outside while the program waits; with a box, a message box is open
// at the time. The close handler may do something of its own meanwhile.
[[noreturn]] void runUntilSignalsClose(std::vector<int> Signals, bool WithBox,
                                       const std::function<void()> &DuringClose = {})
{
    TApplication application(nullptr);
    TForm *mainForm = nullptr;
    application.CreateForm(mainForm);
    mainForm->OnClose = [&](TObject *, TCloseAction &) {
        std::fputs("close handler\n", stderr);
        if (DuringClose)
            DuringClose();
        std::fputs("close handler ended\n", stderr);
    };
    CloseMainFormOnSignals();
    TTimer timer(nullptr);
    timer.SetInterval(20);
    timer.SetOnTimer([&](TObject *) {
        timer.SetEnabled(false);
        for (int signal : Signals)
            ::raise(signal);
        if (WithBox) {
            MessageBoxA(nullptr, "Still open?", "Box", MB_OK);
            std::fputs("box ended\n", stderr);
        }
    });
    timer.SetEnabled(true);
    application.Run();
    std::fputs("loop ended\n", stderr);
    std::fflush(stderr);
    std::_Exit(0);
}

[[noreturn]] void runUntilASignalCloses(int Signal, bool WithBox,
                                        const std::function<void()> &DuringClose = {})
{
    runUntilSignalsClose({Signal}, WithBox, DuringClose);
}

// The desktop's log-off closes the main window on Windows; here SIGTERM, SIGINT and SIGHUP do:
// the close handler runs, a message box open at the time ends as if dismissed, and Run returns
// as after the program's own close. Each case in a process of its own.
TEST(TerminationSignals, CloseTheMainFormThroughItsCloseHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        EXPECT_EXIT(runUntilASignalCloses(signal, false), testing::ExitedWithCode(0),
                    "close handler(.|\n)*loop ended");
    }
    EXPECT_EXIT(runUntilASignalCloses(SIGHUP, true), testing::ExitedWithCode(0),
                "box ended(.|\n)*close handler(.|\n)*loop ended");
}

// A handler that pumps for as long as it runs, as the refresh loop does, never returns to Run's
// own loop: the signal closes the main form from within its pump all the same.
TEST(TerminationSignals, CloseTheMainFormFromWithinAHandlerThatPumps)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto pumpUntilClosed = [] {
        TApplication application(nullptr);
        TForm *mainForm = nullptr;
        application.CreateForm(mainForm);
        bool closed = false;
        mainForm->OnClose = [&](TObject *, TCloseAction &) {
            std::fputs("close handler\n", stderr);
            closed = true;
        };
        CloseMainFormOnSignals();
        TTimer timer(nullptr);
        timer.SetInterval(20);
        timer.SetOnTimer([&](TObject *) {
            timer.SetEnabled(false);
            ::raise(SIGTERM);
            for (int step = 0; step < 5000 && !closed; ++step) {
                application.ProcessMessages();
                Sleep(1);
            }
            std::fputs(closed ? "pump ended\n" : "pump gave up\n", stderr);
        });
        timer.SetEnabled(true);
        application.Run();
        std::fputs("loop ended\n", stderr);
        std::fflush(stderr);
        std::_Exit(0);
    };
    EXPECT_EXIT(pumpUntilClosed(), testing::ExitedWithCode(0),
                "close handler(.|\n)*pump ended(.|\n)*loop ended");
}

// Signals come in bursts: a closed terminal sends SIGHUP twice at once, a log-out SIGTERM and
// SIGHUP, an impatient user presses Ctrl+C twice, and one may come while the close runs. They
// are one request to close: the close handler runs to its end and the program ends normally.
TEST(TerminationSignals, SignalsThatComeTogetherAskForOneClose)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::vector<int>> bursts = {
        {SIGHUP, SIGHUP}, {SIGTERM, SIGHUP}, {SIGINT, SIGINT}, {SIGTERM, SIGINT, SIGHUP}};
    for (const std::vector<int> &burst : bursts) {
        SCOPED_TRACE(std::string(strsignal(burst.front())) + " and " + strsignal(burst.back()));
        EXPECT_EXIT(runUntilSignalsClose(burst, false), testing::ExitedWithCode(0),
                    "close handler\nclose handler ended(.|\n)*loop ended");
    }
    EXPECT_EXIT(runUntilASignalCloses(SIGTERM, false, [] { ::raise(SIGINT); }),
                testing::ExitedWithCode(0), "close handler\nclose handler ended(.|\n)*loop ended");
}

// A close that has been under way for a few seconds without ending does not keep the program
// from ending: a signal then ends it at once, as the signal does by default.
TEST(TerminationSignals, ASignalEndsACloseThatIsStuck)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stuck = [] {
        std::this_thread::sleep_for(StuckCloseTime + std::chrono::milliseconds(200));
        ::raise(SIGINT);
    };
    EXPECT_EXIT(runUntilASignalCloses(SIGTERM, false, stuck), testing::KilledBySignal(SIGINT),
                "close handler");
}

TEST(AllocateHWnd, DeallocateDropsTheWindowsQueuedMessages)
{
    std::vector<UINT> got;
    HWND window = AllocateHWnd([&](TMessage &message) { got.push_back(message.Msg); });
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    PostMessageA(window, WM_DATA, 0, 0);
    Application->ProcessMessages();
    EXPECT_EQ(got, std::vector<UINT>{WM_DATA});
    PostMessageA(window, WM_DATA, 0, 0);
    DeallocateHWnd(window);
    const std::vector<UINT> beforePump = got;
    Application->ProcessMessages();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(got.size(), beforePump.size() + 0) << "nothing arrives after the window is gone";
}

TEST(Screen, CursorsByNumberAndASettableSize)
{
    const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_EQ(Screen->Cursors(0), arrow);
    EXPECT_EQ(Screen->Cursors(12345), arrow) << "an unknown number gives the default cursor";
    EXPECT_EQ(user32::CursorShape(Screen->Cursors(-3)), 32515) << "crCross";
    EXPECT_EQ(Screen->Cursors(-1), nullptr) << "crNone";

    const HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
    Screen->SetCursors(12345, cross);
    EXPECT_EQ(Screen->Cursors(12345), cross);
    Screen->SetCursors(12345, nullptr);
    EXPECT_EQ(Screen->Cursors(12345), arrow);

    Screen->SetWidth(1920);
    Screen->SetHeight(1080);
    EXPECT_EQ(Screen->Width(), 1920);
    EXPECT_EQ(Screen->Height(), 1080);
}

} // namespace

namespace {

// Once the display is lost, a pass of Qt's loop ends the process where it stands (Qt's X backend
// exits when it meets the broken connection): nothing may run one.
class AfterDisplayLoss : public testing::Test
{
protected:
    AfterDisplayLoss()
    {
        user32::displayloss::setLost(true);
        // Were a loop to run, this is served, and it ends a box's loop.
        QMetaObject::invokeMethod(
            &guard,
            [this] {
                loopRan = true;
                for (QWidget *window : QApplication::topLevelWidgets())
                    if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isModal())
                        dialog->reject();
            },
            Qt::QueuedConnection);
    }
    ~AfterDisplayLoss() override { user32::displayloss::setLost(false); }

    QObject guard;
    bool loopRan = false;
};

TEST_F(AfterDisplayLoss, AMessageBoxIsSaidOnStderrAndRunsNoLoop)
{
    StderrPipe errors;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MessageBoxA(nullptr, "The store cannot be written.", "Tarvolin", MB_OKCANCEL), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(loopRan) << "the box ran Qt's loop";
    EXPECT_NE(errors.text().find("Tarvolin: The store cannot be written.\n"), std::string::npos)
        << errors.text();
}

TEST_F(AfterDisplayLoss, UpdateOfAShownFormServesNoQtEvents)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 40, 30);
    form.Show();
    form.Update();
    EXPECT_FALSE(loopRan) << "Update ran Qt's loop";
}

TEST_F(AfterDisplayLoss, ProcessMessagesHandlesPostedMessagesWithoutQtsLoop)
{
    LoopWindow window;
    ASSERT_TRUE(PostMessageA(window.handle, WM_DATA, 0, 7));
    Application->ProcessMessages();
    EXPECT_EQ(window.data, std::vector<LPARAM>{7}) << "the queue is still drained";
    EXPECT_FALSE(loopRan) << "ProcessMessages ran Qt's loop";
}

} // namespace
