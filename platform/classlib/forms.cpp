#include "platform/classlib/forms.h"

#include "platform/classlib/application.h"
#include "platform/classlib/formreader.h"
#include "platform/classlib/resources.h"
#include "platform/classlib/screen.h"
#include "platform/classlib/threads.h"
#include "platform/win/user32/displayloss.h"
#include "platform/win/user32/loopbridge.h"
#include "platform/win/user32/message.h"
#include "platform/win/user32/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The frames a current Windows draws around a client area, by border style: a sizing or
// dialog frame of 4 pixels and a caption of 26 above it; a tool window's caption is smaller.
constexpr int frameBorder = 4;
constexpr int captionHeight = 26;
constexpr int toolCaptionHeight = 18;
// How long a form just shown waits for the desktop to expose its window, and the slice of
// events served per step meanwhile (milliseconds).
constexpr int exposeWait = 1000;
constexpr int exposeStep = 10;

// Holds back the calls queued to the application object while it lives: the drain of the main
// thread's message queue and the run of the threads' synchronized methods. Both serve whatever
// is pending when they run, so one of each, queued again when the hold ends, loses nothing.
class QueuedCallsHold : public QObject
{
public:
    QueuedCallsHold()
    {
        if ((application_ = QCoreApplication::instance()))
            application_->installEventFilter(this);
    }
    ~QueuedCallsHold() override
    {
        if (!application_)
            return;
        application_->removeEventFilter(this);
        if (!heldBack_)
            return;
        QMetaObject::invokeMethod(application_, &user32::DrainMainQueue, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            application_, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    }
    QueuedCallsHold(const QueuedCallsHold &) = delete;
    QueuedCallsHold &operator=(const QueuedCallsHold &) = delete;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched != application_ || Event->type() != QEvent::MetaCall)
            return false;
        heldBack_ = true;
        return true;
    }

private:
    QCoreApplication *application_ = nullptr;
    bool heldBack_ = false;
};

struct DefinitionTable
{
    std::mutex lock;
    std::map<std::string, std::filesystem::path> files;
};

DefinitionTable &definitions()
{
    static DefinitionTable table;
    return table;
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The window procedure of a form's window: WM_CLOSE closes the form as its close button does,
// where the default would destroy the window under the form.
LRESULT formProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Msg != WM_CLOSE)
        return DefWindowProcA(hWnd, Msg, wParam, lParam);
    if (auto *form = reinterpret_cast<TForm *>(GetWindowLongPtrA(hWnd, GWLP_USERDATA)))
        TControl::CallHandler([form] { form->Close(); });
    return 0;
}

// The order Windows keeps among top-level windows without any window manager: stay-on-top
// windows above all others, the most recently shown or raised of a kind on top, and a modal
// window above them all. An X server puts a window it maps or raises above every other and
// leaves the rest to a window manager, which may be missing, so after a form is shown or raised
// the stay-on-top forms and the modal windows are raised again, in that order.
class WindowStack
{
public:
    // Form, shown, comes to the front of its kind; the windows are put in order.
    void ShownOrRaised(QWidget *Form)
    {
        forget(Form);
        forms_.emplace_back(Form);
        if (!stacksWindows() || !Form->isVisible())
            return;
        Form->raise();
        restack();
    }
    void Forget(QWidget *Form) { forget(Form); }

private:
    void forget(QWidget *Form)
    {
        std::erase_if(forms_, [Form](const QPointer<QWidget> &f) { return !f || f == Form; });
    }

    void restack() const
    {
        for (const QPointer<QWidget> &form : forms_)
            if (form && form->isVisible() && form->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
                form->raise();
        QWidget *active = QApplication::activeModalWidget();
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window != active && window->isVisible() && window->isModal())
                window->raise();
        if (active)
            active->raise();
    }

    // Platforms without a window order (the offscreen one) would warn at every raise.
    static bool stacksWindows()
    {
        const QString platform = QGuiApplication::platformName();
        return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }

    // The forms in the order they were last shown or raised, the latest last.
    std::vector<QPointer<QWidget>> forms_;
};

WindowStack &windowStack()
{
    // Never destroyed: a form may go after the static objects at the process's end.
    static auto *stack = new WindowStack;
    return *stack;
}

} // namespace

void RegisterFormDefinition(std::string_view ClassName, std::filesystem::path FileName)
{
    std::lock_guard lock(definitions().lock);
    definitions().files[lowerCase(ClassName)] = std::move(FileName);
}

std::filesystem::path FormDefinitionOf(std::string_view ClassName)
{
    std::lock_guard lock(definitions().lock);
    auto found = definitions().files.find(lowerCase(ClassName));
    return found == definitions().files.end() ? std::filesystem::path() : found->second;
}

TForm::TForm(TComponent *AOwner)
    : TWinControl(AOwner), canvas_(std::make_unique<TControlCanvas>(this))
{
    // A form shows when asked to, not when it is made.
    SetVisible(false);
    SetColor(clBtnFace);
    SetParentFont(false);
    applyWindowFlags();
    SetWindowLongPtrA(Handle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&formProcedure));
}

TForm::~TForm()
{
    // The window outlives the form by the base's destructor: no message may reach the form.
    SetWindowLongPtrA(Handle(), GWLP_USERDATA, 0);
    windowStack().Forget(Widget());
    canvas_.reset();
}

TClass TForm::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TForm, TWinControl>("TForm")
            .Property("Caption", &TForm::Caption, &TForm::SetCaption)
            .Property("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth)
            .Property("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight)
            .Property("BorderStyle", &TForm::BorderStyle, &TForm::SetBorderStyle)
            .Property("FormStyle", &TForm::FormStyle, &TForm::SetFormStyle)
            .Property("BorderIcons", &TForm::BorderIcons, &TForm::SetBorderIcons)
            .Property("Position", &TForm::Position, &TForm::SetPosition)
            .Property("KeyPreview", &TForm::KeyPreview, &TForm::SetKeyPreview)
            .Property("DoubleBuffered", &TForm::DoubleBuffered, &TForm::SetDoubleBuffered)
            .Property("AutoScroll", &TForm::AutoScroll, &TForm::SetAutoScroll)
            .Property("OnCreate", &TForm::OnCreate)
            .Property("OnPaint", &TForm::OnPaint)
            .Property("OnShow", &TForm::OnShow)
            .Property("OnHide", &TForm::OnHide)
            .Property("OnClose", &TForm::OnClose)
            .Property("OnKeyDown", &TForm::OnKeyDown)
            .Property("OnResize", &TForm::OnResize)
            .Build();
    return &info;
}

void TForm::ReadDefinition()
{
    // A file given for the class wins over the definitions built into the program, so that a
    // test can read its own.
    if (const std::filesystem::path file = FormDefinitionOf(ClassName()); !file.empty())
        ReadComponentDefinition(this, file);
    else if (const auto embedded = FindEmbeddedDefinition(ClassName()))
        ReadComponentText(this, embedded->Text, embedded->Path);
    else
        throw EReadError(ClassName(), 0, "",
                         "no stored definition of class " + ClassName() +
                             " is built into the program or registered");
    if (OnCreate)
        CallHandler([this] { OnCreate(this); });
    if (Visible())
        VisibleChanged();
}

void TForm::Loaded()
{
    TWinControl::Loaded();
    if (pendingClientWidth_)
        SetClientWidth(*std::exchange(pendingClientWidth_, std::nullopt));
    if (pendingClientHeight_)
        SetClientHeight(*std::exchange(pendingClientHeight_, std::nullopt));
    Realign();
}

void TForm::SetCaption(const std::string &Value)
{
    if (Value == caption_)
        return;
    caption_ = Value;
    Widget()->setWindowTitle(
        QString::fromLatin1(Value.data(), static_cast<qsizetype>(Value.size())));
}

TForm::Frame TForm::frame() const
{
    switch (borderStyle_) {
    case TFormBorderStyle::bsNone:
        return {0, 0, 0, 0};
    case TFormBorderStyle::bsToolWindow:
    case TFormBorderStyle::bsSizeToolWin:
        return {frameBorder, frameBorder + toolCaptionHeight, frameBorder, frameBorder};
    default:
        return {frameBorder, frameBorder + captionHeight, frameBorder, frameBorder};
    }
}

TRect TForm::ClientRect() const
{
    const Frame f = frame();
    return Rect(0, 0, std::max(Width() - f.left - f.right, 0),
                std::max(Height() - f.top - f.bottom, 0));
}

void TForm::SetClientWidth(int Value)
{
    const Frame f = frame();
    if (Loading())
        pendingClientWidth_ = Value;
    else
        SetWidth(Value + f.left + f.right);
}

void TForm::SetClientHeight(int Value)
{
    const Frame f = frame();
    if (Loading())
        pendingClientHeight_ = Value;
    else
        SetHeight(Value + f.top + f.bottom);
}

QRect TForm::WidgetGeometry() const
{
    const Frame f = frame();
    const TRect client = ClientRect();
    return QRect(Left() + f.left, Top() + f.top, client.right, client.bottom);
}

void TForm::WidgetResized(int AWidth, int AHeight)
{
    const Frame f = frame();
    SetBounds(Left(), Top(), AWidth + f.left + f.right, AHeight + f.top + f.bottom);
}

void TForm::SetBorderStyle(TFormBorderStyle Value)
{
    if (Value == borderStyle_)
        return;
    // The frame keeps its bounds, as a window made anew with the new style does.
    borderStyle_ = Value;
    frameChanged();
    applyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle Value)
{
    if (Value == formStyle_)
        return;
    formStyle_ = Value;
    applyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons Value)
{
    if (Value == borderIcons_)
        return;
    borderIcons_ = Value;
    applyWindowFlags();
}

void TForm::frameChanged()
{
    // The outer bounds stay; the client area and so the backing take the new frame's inside.
    ClientAreaChanged();
    Resize();
}

void TForm::applyWindowFlags()
{
    Qt::WindowFlags flags = Qt::Window;
    if (borderStyle_ == TFormBorderStyle::bsNone) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (borderStyle_ == TFormBorderStyle::bsToolWindow ||
            borderStyle_ == TFormBorderStyle::bsSizeToolWin)
            flags |= Qt::Tool;
        if (borderIcons_.Contains(TBorderIcon::biSystemMenu)) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            const bool sizeable = borderStyle_ == TFormBorderStyle::bsSizeable ||
                                  borderStyle_ == TFormBorderStyle::bsSingle;
            if (sizeable && borderIcons_.Contains(TBorderIcon::biMinimize))
                flags |= Qt::WindowMinimizeButtonHint;
            if (sizeable && borderIcons_.Contains(TBorderIcon::biMaximize))
                flags |= Qt::WindowMaximizeButtonHint;
            if (borderIcons_.Contains(TBorderIcon::biHelp))
                flags |= Qt::WindowContextHelpButtonHint;
        }
    }
    if (formStyle_ == TFormStyle::fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    if (Widget()->windowFlags() == flags)
        return;
    // Qt hides a window whose flags change; it comes back as it was.
    const bool shown = Widget()->isVisible();
    Widget()->setWindowFlags(flags);
    Widget()->setGeometry(WidgetGeometry());
    if (shown) {
        Widget()->show();
        windowStack().ShownOrRaised(Widget());
    }
}

void TForm::placeOnScreen()
{
    switch (position_) {
    case TPosition::poScreenCenter:
    case TPosition::poDesktopCenter:
        SetBounds((Screen->Width() - Width()) / 2, (Screen->Height() - Height()) / 2, Width(),
                  Height());
        break;
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
        const TForm *centre = Application->MainForm();
        if (position_ == TPosition::poOwnerFormCenter)
            if (auto *owner = dynamic_cast<const TForm *>(Owner()))
                centre = owner;
        if (centre && centre != this)
            SetBounds(centre->Left() + (centre->Width() - Width()) / 2,
                      centre->Top() + (centre->Height() - Height()) / 2, Width(), Height());
        break;
    }
    default:
        break;
    }
}

void TForm::Show()
{
    SetVisible(true);
    // Shown already, the form comes to the front of its kind.
    windowStack().ShownOrRaised(Widget());
}

void TForm::Update()
{
    // Without a display there is nothing to paint on, and a pass of Qt's loop would end the
    // process where it stands.
    if (user32::DisplayLost())
        return;
    TWinControl::Update();
    QWidget *widget = Widget();
    // Once per showing: a window the desktop keeps unexposed (minimised) is not waited for again.
    if (!widget->isVisible() || exposeAwaited_)
        return;
    exposeAwaited_ = true;
    const auto exposed = [widget] {
        const QWindow *window = widget->windowHandle();
        return window && window->isExposed();
    };
    if (exposed())
        return;
    // Qt paints a window on the screen only once it is exposed. Meanwhile only the window
    // system's and painting events are served: a posted message or a timer may run a handler
    // that pumps for good (the connectors' refresh loop), and Update must come back.
    {
        QueuedCallsHold hold;
        QDeadlineTimer deadline(exposeWait);
        while (!exposed() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(
                QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers, exposeStep);
            if (!exposed())
                QThread::msleep(1);
        }
    }
    widget->repaint();
}

void TForm::VisibleChanged()
{
    // A form read from its definition appears once its OnCreate has run.
    if (Loading())
        return;
    if (Visible()) {
        exposeAwaited_ = false;
        // The window appears with its final size, as its creation would tell it.
        if (!resizedOnce_ && OnResize) {
            resizedOnce_ = true;
            CallHandler([this] { OnResize(this); });
        }
        if (OnShow)
            CallHandler([this] { OnShow(this); });
        placeOnScreen();
    } else if (OnHide) {
        CallHandler([this] { OnHide(this); });
    }
    ApplyVisibility();
}

void TForm::ApplyVisibility()
{
    // A form without a parent is a window of its own.
    const bool appears = Visible() && !Loading() && !Widget()->isVisible();
    Widget()->setVisible(Visible() && !Loading());
    if (appears)
        windowStack().ShownOrRaised(Widget());
}

void TForm::Resize()
{
    if (!Loading())
        resizedOnce_ = true;
    TWinControl::Resize();
}

void TForm::Close()
{
    TCloseAction action = TCloseAction::caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == TCloseAction::caNone)
        return;
    // The application that owns the form (a test may make its own) ends with its main form.
    auto *application = dynamic_cast<TApplication *>(Owner());
    if (!application)
        application = Application;
    if (application->MainForm() == this) {
        application->Terminate();
        return;
    }
    switch (action) {
    case TCloseAction::caMinimize:
        Widget()->showMinimized();
        break;
    case TCloseAction::caFree:
        Release();
        break;
    default:
        Hide();
        break;
    }
}

void TForm::Release()
{
    // The widget is the timer's context: a form freed meanwhile takes its request with it.
    QTimer::singleShot(0, Widget(), [this] { Free(); });
}

bool TForm::WidgetCloseRequested()
{
    Close();
    return false;
}

void TForm::PaintWindow(HDC DC)
{
    TWinControl::PaintWindow(DC);
    canvas_->Lock();
    canvas_->SetHandle(DC);
    try {
        Paint();
    } catch (...) {
        canvas_->SetHandle(nullptr);
        canvas_->Unlock();
        throw;
    }
    canvas_->SetHandle(nullptr);
    canvas_->Unlock();
}

void TForm::Paint()
{
    if (OnPaint)
        OnPaint(this);
}
