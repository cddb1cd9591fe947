#pragma once

// The application object: the main thread's message loop over Qt's event loop, idle handling and
// the handler of exceptions that reach the loop; and hidden windows whose messages go to a method.

#include "platform/classlib/classes.h"
#include "platform/win/user32/message.h"
#include "platform/win/user32/messagebox.h"

#include <chrono>
#include <exception>
#include <functional>
#include <string>

class TForm;

using TIdleEvent = std::function<void(TObject *Sender, bool &Done)>;
using TExceptionEvent = std::function<void(TObject *Sender, const Exception &E)>;

class TApplication : public TComponent
{
public:
    explicit TApplication(TComponent *AOwner);
    ~TApplication() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Makes the process's GUI application when there is none yet (see EnsureGuiApplication).
    void Initialize();
    // Makes a form of class T owned by the application into Reference, which is set before
    // the form's constructor runs so that its creation handlers may use it; the first form
    // made is the main form.
    template <class T> void CreateForm(T *&Reference)
    {
        void *memory = ::operator new(sizeof(T));
        Reference = static_cast<T *>(memory);
        try {
            ::new (memory) T(this);
        } catch (...) {
            Reference = nullptr;
            ::operator delete(memory);
            throw;
        }
        FormCreated(Reference);
    }
    // The first form made by CreateForm; closing it ends Run.
    TForm *MainForm() const { return mainForm_; }
    // Shows the main form, then handles messages until Terminate's WM_QUIT has been handled.
    void Run();
    // Serves Qt's pending events, then handles every posted message of the main thread's queue,
    // also those posted meanwhile; handlers may call it again.
    void ProcessMessages();
    // Handles one message; when there is none, runs the idle handling and waits for one (or for
    // any of Qt's events) unless OnIdle asked not to.
    void HandleMessage();
    // Shows the exception being handled (call it inside a catch block), or hands it to
    // OnException when assigned.
    void HandleException(TObject *Sender);
    void ShowException(const Exception &E);
    // A message box over the application's windows; returns the button pressed (IDOK...).
    int MessageBox(const char *Text, const char *Caption, UINT Flags = MB_OK);
    // Posts WM_QUIT; Terminated reads True once the loop has handled it.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The name the desktop shows for the program (its display name: task bar, window lists,
    // and after the caption of each window where the desktop adds it); message boxes carry it
    // as their caption. The program's file name until set.
    const std::string &Title() const { return title_; }
    void SetTitle(const std::string &Value);
    const std::string &HelpFile() const { return helpFile_; }
    void SetHelpFile(const std::string &Value) { helpFile_ = Value; }

    TIdleEvent OnIdle;
    TExceptionEvent OnException;

protected:
    void Notification(TComponent *AComponent, TOperation Operation) override;

private:
    void FormCreated(TForm *Form);
    // Handles one message of the queue; false when there was none.
    bool processMessage();
    void handle(MSG &message);
    void idle();
    static void handleDrainedMessage(MSG &message);

    bool terminated_ = false;
    std::string title_;
    TApplication *previousLoopOwner_;
    std::string helpFile_;
    TForm *mainForm_ = nullptr;
};

// A process-wide object of the class library, made when first used, so that units may use it
// while they start; it converts to a pointer of its class.
template <class T> class TGlobalObject
{
public:
    T *operator->() const { return get(); }
    T &operator*() const { return *get(); }
    operator T *() const { return get(); }
    T *get() const
    {
        static T *const instance = new T(nullptr);
        return instance;
    }
};

extern TGlobalObject<TApplication> Application;

// Makes the process's Qt GUI application, with the given arguments, when there is none yet;
// a program may call it first thing, and the class library calls it before it shows the first
// window or message box, so that a unit may show a message before any window exists. The
// application made here lives as long as the process. When its X display goes away, the main
// form is closed as on a log-off, once the start-up is over, and the process ends with exit
// status 1 without destroying anything (see user32/displayloss.h); before, in a box or dialog
// of the start-up, the process ends so at once.
void EnsureGuiApplication(int argc = 0, char **argv = nullptr);

// Turns SIGTERM, SIGINT and SIGHUP into a close of the main form, as the desktop's log-off
// closes the main window on Windows: Run's loop posts WM_CLOSE to the main form once the
// start-up is over, after open message boxes have ended as if dismissed, so the form's close
// handler runs and the program ends as after its own close. Signals that follow are part of the
// same request (a closed terminal sends two at once); one that comes when the close has been
// under way for a few seconds without ending ends the process, as the signal does by default.
// Called once, after EnsureGuiApplication.
void CloseMainFormOnSignals();
// How long a close asked for by a signal runs before a later signal counts as "it is stuck".
inline constexpr std::chrono::seconds StuckCloseTime{3};

// Ends the application's life: marks it as being destroyed and frees the components (the
// windows) it owns; the program calls it once its loop has ended, while Qt still runs.
void DoneApplication();

// A message as a window method receives it.
struct TMessage
{
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};
using TWndMethod = std::function<void(TMessage &Message)>;

// A hidden window of the calling thread whose messages go to Method (DefWindowProc when it is
// empty); DeallocateHWnd destroys it.
HWND AllocateHWnd(TWndMethod Method);
void DeallocateHWnd(HWND Wnd);
