#include "platform/classlib/application.h"

#include "platform/classlib/forms.h"
#include "platform/classlib/threads.h"
#include "platform/win/kernel32/module.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/displayloss.h"
#include "platform/win/user32/loopbridge.h"
#include "platform/win/user32/messagebox.h"
#include "platform/win/user32/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

TGlobalObject<TApplication> Application;

namespace {

// The application object that serves the messages Qt's loop drains from the main queue.
std::atomic<TApplication *> loopOwner{nullptr};

bool onMainThread()
{
    return GetCurrentThreadId() == MainThreadID();
}

void showTitle(const std::string &title)
{
    if (QCoreApplication::instance())
        QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

// Termination signals, as the main form's close. The handler may only use what is safe in a
// signal handler: lock-free atomics, the monotonic clock, write and the signal calls.
static_assert(std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);
constexpr int closingSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Signals come in bursts: a closed terminal sends two at once, a log-out a SIGTERM and a SIGHUP,
// an impatient user presses Ctrl+C twice. They ask for one close; only a close that has been
// under way for StuckCloseTime without ending counts as stuck, and a signal then ends the
// process.
constexpr std::int64_t stuckCloseNanoseconds =
    std::chrono::duration_cast<std::chrono::nanoseconds>(StuckCloseTime).count();
// When the first signal came (monotonic clock, nanoseconds); 0 before it.
std::atomic<std::int64_t> firstSignalAt{0};
std::atomic<bool> closeRequested{false};
// Wakes the main thread's loop; written by the handler, read by a notifier of that loop.
int closeWakeRead = -1;
int closeWakeWrite = -1;

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr std::int64_t perSecond = 1'000'000'000;
    return std::max<std::int64_t>(1, now.tv_sec * perSecond + now.tv_nsec);
}

extern "C" void closingSignalHandler(int signalNumber)
{
    const int savedErrno = errno;
    const std::int64_t now = monotonicNanoseconds();
    std::int64_t first = 0;
    if (firstSignalAt.compare_exchange_strong(first, now)) {
        closeRequested = true;
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(closeWakeWrite, &wake, 1);
    } else if (now - first >= stuckCloseNanoseconds) {
        // The close is stuck: this signal ends the process as it does by default.
        struct sigaction fallback
        {
        };
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signalNumber, &fallback, nullptr);
        ::raise(signalNumber);
    }
    errno = savedErrno;
}

// Main thread only: the application whose Run has got past the main form's show, the
// program's start-up; null before and after.
TApplication *runningApplication = nullptr;

// A pending close request becomes the main form's close, as the desktop's close of the window
// would; before the start-up is over it waits, so that no close interrupts the loading of the
// settings.
void serveCloseRequest()
{
    if (runningApplication == nullptr || !closeRequested.exchange(false))
        return;
    if (TForm *mainForm = runningApplication->MainForm())
        PostMessageA(mainForm->Handle(), WM_CLOSE, 0, 0);
    else
        runningApplication->Terminate();
}

// On the main thread, in whatever loop runs: modal boxes and dialogs end as if dismissed, so
// that their loops return and the application's own loop can close the main form.
void closeModalWindows()
{
    char drained[64];
    while (::read(closeWakeRead, drained, sizeof drained) > 0) {
    }
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !window->isModal())
            continue;
        // A box without a cancel button refuses a plain close.
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    }
}

// The display went away: Qt's X backend found its connection broken and is about to end the
// process. The settings are stored as the main form's close stores them, then the process ends
// at once: exit() would destroy what the capture and timer threads still use. Before the start-up
// is over nothing of the session can have changed, and a close would store settings not yet
// loaded.
void endWithTheDisplay()
{
    if (runningApplication != nullptr) {
        if (TForm *mainForm = runningApplication->MainForm()) {
            try {
                mainForm->Close();
            } catch (...) {
                // No box can show the error without a display; the close went as far as it could.
            }
        }
    }
    std::fflush(nullptr);
    ::_exit(EXIT_FAILURE);
}

} // namespace

void CloseMainFormOnSignals()
{
    if (closeWakeRead >= 0)
        return;
    // A write to a connection whose other end has gone (the X server at a log-out, the sound
    // server) fails with EPIPE, which its library reports, instead of ending the process before
    // it can store the settings.
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without the pipe the signals keep their default: the process ends at once
    closeWakeRead = ends[0];
    closeWakeWrite = ends[1];
    // Lives as long as the process, like the application it belongs to.
    auto *notifier = new QSocketNotifier(closeWakeRead, QSocketNotifier::Read);
    // The refresh loops pump from inside their handlers for as long as they run, so the request
    // is served here, in whichever loop takes the notification, not only in Run's own.
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        closeModalWindows();
        serveCloseRequest();
    });
    struct sigaction action
    {
    };
    action.sa_handler = &closingSignalHandler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : closingSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : closingSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

void EnsureGuiApplication(int argc, char **argv)
{
    if (QCoreApplication::instance())
        return;
    // Qt keeps the argument count by reference for the application's life.
    static int count = 0;
    static std::vector<std::string> arguments;
    static std::vector<char *> pointers;
    arguments = argc > 0 && argv ? std::vector<std::string>(argv, argv + argc)
                                 : std::vector<std::string>{program_invocation_name};
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    count = static_cast<int>(arguments.size());
    // The displays repaint a few small areas of each window up to 60 times a second. Through
    // shared memory, Qt's X backend waits for a round trip to the server before each repaint
    // (until the server has read the last image), which costs more than sending those small
    // areas over the connection. Whoever sets the variable keeps their choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Never destroyed: windows and timers may still exist while static objects end.
    new QApplication(count, pointers.data());
    user32::WatchDisplayConnection(&endWithTheDisplay);
    if (TApplication *application = loopOwner)
        showTitle(application->Title());
}

TApplication::TApplication(TComponent *AOwner)
    : TComponent(AOwner), title_(program_invocation_short_name), previousLoopOwner_(loopOwner)
{
    loopOwner = this;
    user32::SetMainLoopHandler(&TApplication::handleDrainedMessage);
}

void TApplication::Initialize()
{
    EnsureGuiApplication();
}

void TApplication::SetTitle(const std::string &Value)
{
    title_ = Value;
    showTitle(title_);
}

TApplication::~TApplication()
{
    // A second application object (a test's) hands the loop back to the one before it.
    TApplication *self = this;
    loopOwner.compare_exchange_strong(self, previousLoopOwner_);
}

TClass TApplication::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TApplication, TComponent>("TApplication").Build();
    return &info;
}

void TApplication::FormCreated(TForm *Form)
{
    if (!mainForm_)
        mainForm_ = Form;
}

void TApplication::Notification(TComponent *AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == mainForm_)
        mainForm_ = nullptr;
}

void TApplication::Run()
{
    if (mainForm_) {
        try {
            mainForm_->Show();
        } catch (...) {
            HandleException(this);
        }
    }
    TApplication *const outerApplication = runningApplication;
    runningApplication = this;
    serveCloseRequest();
    while (!terminated_) {
        try {
            HandleMessage();
        } catch (...) {
            HandleException(this);
        }
        serveCloseRequest();
    }
    runningApplication = outerApplication;
}

void TApplication::ProcessMessages()
{
    user32::ProcessQtEventsBeforeDrain();
    while (processMessage()) {
    }
}

void TApplication::HandleMessage()
{
    if (!processMessage())
        idle();
}

bool TApplication::processMessage()
{
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        return false;
    handle(message);
    return true;
}

void TApplication::handle(MSG &message)
{
    if (message.message == WM_QUIT) {
        // The engine pumps through the global application: a quit it takes while a second one
        // (a test's) owns the loop ends that one's loop, and leaves the global one running.
        TApplication *owner = loopOwner;
        TApplication *ended = this == Application.get() && owner ? owner : this;
        ended->terminated_ = true;
        return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

void TApplication::handleDrainedMessage(MSG &message)
{
    TApplication *application = loopOwner;
    if (!application) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
        return;
    }
    // Qt's loop must not see an exception; the application shows it as its own loop would.
    try {
        application->handle(message);
    } catch (...) {
        application->HandleException(application);
    }
}

void TApplication::idle()
{
    bool done = true;
    if (OnIdle)
        OnIdle(this, done);
    CheckSynchronize();
    if (!done)
        return;
    if (QCoreApplication::instance() && onMainThread() && !user32::DisplayLost()) {
        // Our own loop stands in for Qt's, so objects Qt deletes later are deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        WaitMessage();
    }
}

void TApplication::HandleException(TObject *Sender)
{
    std::exception_ptr current = std::current_exception();
    if (!current)
        return;
    auto report = [&](const Exception &error) {
        if (OnException)
            OnException(Sender, error);
        else
            ShowException(error);
    };
    try {
        std::rethrow_exception(current);
    } catch (const Exception &error) {
        report(error);
    } catch (const std::exception &error) {
        report(Exception(error.what()));
    } catch (...) {
        report(Exception("Unknown exception"));
    }
}

void TApplication::ShowException(const Exception &E)
{
    std::string text = E.Message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const char *Text, const char *Caption, UINT Flags)
{
    return MessageBoxA(nullptr, Text, Caption, Flags);
}

void TApplication::Terminate()
{
    PostQuitMessage(0);
}

void DoneApplication()
{
    Application->Destroying();
    Application->DestroyComponents();
}

// Hidden windows for methods

namespace {

constexpr const char *utilWindowClassName = "TPUtilWindow";

LRESULT utilWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *method = reinterpret_cast<TWndMethod *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!method || !*method)
        return DefWindowProcA(window, message, wParam, lParam);
    TMessage unpacked{message, wParam, lParam, 0};
    (*method)(unpacked);
    return unpacked.Result;
}

} // namespace

HWND AllocateHWnd(TWndMethod Method)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA existing{};
    const bool registered = GetClassInfoA(instance, utilWindowClassName, &existing);
    if (!registered || existing.lpfnWndProc != &utilWindowProc) {
        if (registered)
            UnregisterClassA(utilWindowClassName, instance);
        WNDCLASSA utilClass{};
        utilClass.lpfnWndProc = &utilWindowProc;
        utilClass.hInstance = instance;
        utilClass.lpszClassName = utilWindowClassName;
        RegisterClassA(&utilClass);
    }
    const HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, utilWindowClassName, "", WS_POPUP, 0, 0,
                                        0, 0, nullptr, nullptr, instance, nullptr);
    if (!window)
        throw EOutOfResources("Error creating window");
    if (Method) {
        auto method = std::make_unique<TWndMethod>(std::move(Method));
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(method.release()));
    }
    return window;
}

void DeallocateHWnd(HWND Wnd)
{
    std::unique_ptr<TWndMethod> method(
        reinterpret_cast<TWndMethod *>(GetWindowLongPtrA(Wnd, GWLP_USERDATA)));
    DestroyWindow(Wnd);
}
