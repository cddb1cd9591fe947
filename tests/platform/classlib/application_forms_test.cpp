#include "platform/classlib/application.h"
#include "platform/classlib/dialogs.h"
#include "platform/classlib/extctrls.h"
#include "platform/classlib/formreader.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/screen.h"
#include "platform/classlib/stdctrls.h"
#include "platform/win/kernel32/time.h"
#include "platform/win/user32/keys.h"
#include "platform/win/user32/message.h"
#include "platform/win/user32/messagebox.h"
#include "platform/win/user32/window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: libjpeg defines TRUE and FALSE as macros.
#include "pictures.h"

namespace {

namespace fs = std::filesystem;

// Answers every message box in place of the user and keeps what they said.
class AnsweredBoxes
{
public:
    explicit AnsweredBoxes(int answer = IDOK)
    {
        previous_ =
            user32::SetMessageBoxHandler([this, answer](const user32::MessageBoxRequest &r) {
                shown.push_back(r);
                return answer;
            });
    }
    ~AnsweredBoxes() { user32::SetMessageBoxHandler(std::move(previous_)); }

    std::vector<user32::MessageBoxRequest> shown;

private:
    user32::MessageBoxHandler previous_;
};

fs::path WriteDefinition(const std::string &name, const std::string &text)
{
    // One file per process: ctest runs this program's tests in parallel processes.
    const fs::path file =
        fs::temp_directory_path() / ("tarvolin-" + name + "-" + std::to_string(getpid()) + ".form");
    std::ofstream(file) << text;
    return file;
}

class TMainTestForm;
class TSideTestForm;
TMainTestForm *MainTestForm = nullptr;
TSideTestForm *SideTestForm = nullptr;

class TMainTestForm : public TForm
{
public:
    explicit TMainTestForm(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }
    static TClass StaticClass()
    {
        using F = TMainTestForm;
        static const TClassInfo info = TClassBuilder<F, TForm>("TMainTestForm")
                                           .Method("FormCreate", &F::FormCreate)
                                           .Method("FormShow", &F::FormShow)
                                           .Method("FormClose", &F::FormClose)
                                           .Method("FormKeyDown", &F::FormKeyDown)
                                           .Field("Edit1", &F::Edit1)
                                           .Build();
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }

    void FormCreate(TObject *)
    {
        globalWasSet = MainTestForm == this;
        events.push_back("create");
    }
    void FormShow(TObject *) { events.push_back("show"); }
    void FormClose(TObject *, TCloseAction &Action)
    {
        events.push_back("close");
        Action = closeAction;
    }
    void FormKeyDown(TObject *, WORD &Key, TShiftState) { keys.push_back(Key); }

    TEdit *Edit1 = nullptr;
    bool globalWasSet = false;
    std::vector<std::string> events;
    std::vector<WORD> keys;
    TCloseAction closeAction = TCloseAction::caHide;
};

class TSideTestForm : public TForm
{
public:
    explicit TSideTestForm(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }
    static TClass StaticClass()
    {
        static const TClassInfo info = TClassBuilder<TSideTestForm, TForm>("TSideTestForm")
                                           .Method("FormShow", &TSideTestForm::FormShow)
                                           .Build();
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }
    void FormShow(TObject *) { ++shows; }
    int shows = 0;
};

struct ApplicationFixture : testing::Test
{
    ApplicationFixture()
    {
        RegisterFormDefinition("TMainTestForm",
                               WriteDefinition("main", R"(object MainTestForm: TMainTestForm
  ClientWidth = 200
  ClientHeight = 100
  KeyPreview = True
  OnCreate = FormCreate
  OnShow = FormShow
  OnClose = FormClose
  OnKeyDown = FormKeyDown
  object Edit1: TEdit
    Left = 10
    Top = 10
  end
end
)"));
        RegisterFormDefinition("TSideTestForm",
                               WriteDefinition("side", R"(object SideTestForm: TSideTestForm
  BorderStyle = bsDialog
  FormStyle = fsStayOnTop
  Position = poScreenCenter
  ClientWidth = 100
  ClientHeight = 60
  Visible = True
  OnShow = FormShow
end
)"));
    }
    ~ApplicationFixture() override
    {
        Screen->SetWidth(0);
        Screen->SetHeight(0);
    }

    TApplication application{nullptr};
    AnsweredBoxes boxes;
};

TEST_F(ApplicationFixture, CreateFormSetsTheGlobalFirstAndShowsVisibleForms)
{
    Screen->SetWidth(1280);
    Screen->SetHeight(1024);
    application.CreateForm(MainTestForm);
    application.CreateForm(SideTestForm);
    EXPECT_TRUE(MainTestForm->globalWasSet) << "the global is set before the constructor runs";
    EXPECT_EQ(application.MainForm(), MainTestForm);
    EXPECT_FALSE(MainTestForm->Visible());
    EXPECT_TRUE(SideTestForm->Visible()) << "its definition says visible";
    EXPECT_EQ(SideTestForm->shows, 1);
    EXPECT_TRUE(SideTestForm->Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Centred on the screen with its frame: 108 x 94 outside.
    EXPECT_EQ(SideTestForm->Width(), 108);
    EXPECT_EQ(SideTestForm->Height(), 94);
    EXPECT_EQ(SideTestForm->Left(), (1280 - 108) / 2);
    EXPECT_EQ(SideTestForm->Top(), (1024 - 94) / 2);

    // OnShow on every showing; closing a window that is not the main one hides it.
    SideTestForm->Close();
    EXPECT_FALSE(SideTestForm->Visible());
    SideTestForm->Show();
    EXPECT_EQ(SideTestForm->shows, 2);

    // Border and style can change at run time; the frame keeps its bounds.
    SideTestForm->SetFormStyle(TFormStyle::fsNormal);
    EXPECT_FALSE(SideTestForm->Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    SideTestForm->SetBorderStyle(TFormBorderStyle::bsNone);
    EXPECT_EQ(SideTestForm->ClientWidth(), 108);
    EXPECT_TRUE(SideTestForm->Widget()->isVisible());

    // A window of the window table, not a stray address.
    EXPECT_TRUE(IsWindow(MainTestForm->Handle()));
    EXPECT_TRUE(IsWindow(SideTestForm->Handle()));
}

// As on Windows, WM_CLOSE to a form's window does what its close button does: the form asks
// OnClose, a window that is not the main one hides and stays a window, the main one ends Run.
TEST_F(ApplicationFixture, WmCloseClosesTheForm)
{
    application.CreateForm(MainTestForm);
    application.CreateForm(SideTestForm);
    ASSERT_TRUE(SideTestForm->Visible());
    ASSERT_TRUE(PostMessageA(SideTestForm->Handle(), WM_CLOSE, 0, 0));
    application.ProcessMessages();
    EXPECT_FALSE(SideTestForm->Visible());
    EXPECT_TRUE(IsWindow(SideTestForm->Handle()));

    ASSERT_TRUE(PostMessageA(MainTestForm->Handle(), WM_CLOSE, 0, 0));
    application.Run();
    EXPECT_EQ(MainTestForm->events, (std::vector<std::string>{"create", "show", "close"}));
    EXPECT_TRUE(IsWindow(MainTestForm->Handle()));
}

TEST_F(ApplicationFixture, RunEndsWhenTheMainFormCloses)
{
    application.CreateForm(MainTestForm);
    MainTestForm->closeAction = TCloseAction::caNone;
    int ticks = 0;
    TTimer timer(nullptr);
    timer.SetInterval(10);
    timer.SetOnTimer([&](TObject *) {
        ++ticks;
        if (ticks == 1) {
            MainTestForm->Close(); // refused by its OnClose
        } else if (ticks == 2) {
            throw Exception("handler failed");
        } else {
            MainTestForm->closeAction = TCloseAction::caHide;
            MainTestForm->Close();
        }
    });
    application.Run();
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(MainTestForm->events, (std::vector<std::string>{"create", "show", "close", "close"}));
    ASSERT_EQ(boxes.shown.size(), 1u) << "the standard error box, then the loop went on";
    EXPECT_EQ(boxes.shown[0].text, "handler failed.");
    EXPECT_EQ(boxes.shown[0].type & MB_ICONMASK, MB_ICONERROR);
}

// The form previews keys when asked; the numeric keypad's digits are not the digit row's.
TEST_F(ApplicationFixture, KeyPreviewTellsKeypadDigitsApart)
{
    application.CreateForm(MainTestForm);
    MainTestForm->Show();
    std::vector<WORD> editKeys;
    MainTestForm->Edit1->OnKeyDown = [&](TObject *, WORD &Key, TShiftState) {
        editKeys.push_back(Key);
    };
    QWidget *edit = MainTestForm->Edit1->Face();
    auto type = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(edit, &press);
    };
    type(Qt::Key_0, Qt::KeypadModifier);
    type(Qt::Key_1, Qt::KeypadModifier);
    type(Qt::Key_0, Qt::NoModifier);
    type(Qt::Key_F7, Qt::NoModifier);
    type(Qt::Key_Escape, Qt::NoModifier);
    const std::vector<WORD> expected{VK_NUMPAD0, VK_NUMPAD1, '0', VK_F7, VK_ESCAPE};
    EXPECT_EQ(MainTestForm->keys, expected) << "the form sees every key first";
    EXPECT_EQ(editKeys, expected);

    // A key the form swallows does not reach the control.
    MainTestForm->SetKeyPreview(true);
    MainTestForm->OnKeyDown = [](TObject *, WORD &Key, TShiftState) { Key = 0; };
    type(Qt::Key_F1, Qt::NoModifier);
    EXPECT_EQ(editKeys.size(), expected.size());
}

TEST(Timer, DisablingItselfMakesItOneShotAndEnablingKeepsTheInterval)
{
    constexpr int interval = 100;
    constexpr auto halfWay = std::chrono::milliseconds(60);
    // A precise timer started with it that ends a little after its first interval, beyond the
    // twentieth by which Qt's coarse timers may put an interval off, and well before an interval
    // started over half-way: Qt fires due timers in the order of their ends, so whether the
    // timer fired before this one tells the two apart however late a busy machine runs the loop.
    constexpr int yardstickInterval = interval + interval / 10;
    constexpr DWORD yardstickBound = 10000;
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetInterval(interval);
    int fired = 0;
    timer.SetOnTimer([&](TObject *) {
        ++fired;
        timer.SetEnabled(false);
    });
    QTimer yardstick;
    yardstick.setSingleShot(true);
    yardstick.setTimerType(Qt::PreciseTimer);
    std::optional<int> firedAtYardstick;
    QObject::connect(&yardstick, &QTimer::timeout, [&] { firedAtYardstick = fired; });
    const DWORD start = GetTickCount();
    timer.SetEnabled(true);
    yardstick.start(yardstickInterval);
    EXPECT_TRUE(timer.Running());
    // Enabling it again half-way does not start its interval over. The loop does not run before
    // that step, so the timer is still counting at it however late the step comes.
    std::this_thread::sleep_for(halfWay);
    ASSERT_EQ(fired, 0);
    timer.SetEnabled(true);
    // Four intervals show a second shot; the yardstick is waited for past them when the loop
    // was held up, up to a bound that only broken timers reach.
    const auto waiting = [&] {
        const DWORD elapsed = GetTickCount() - start;
        return elapsed < 4 * interval || (!firedAtYardstick && elapsed < yardstickBound);
    };
    while (waiting())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(fired, 1) << "one shot";
    ASSERT_TRUE(firedAtYardstick) << "the loop never got to the yardstick";
    EXPECT_EQ(*firedAtYardstick, 1) << "the timer's interval started over at the step";
    EXPECT_FALSE(timer.Running());
}

TEST(Dialogs, MessagesGoThroughTheMessageBox)
{
    AnsweredBoxes boxes(IDNO);
    Application->SetTitle("Tarvolin 5.1");
    ShowMessage("Application is already running!");
    EXPECT_EQ(
        MessageDlg("Store?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0),
        mrNo);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, "Application is already running!");
    EXPECT_EQ(boxes.shown[0].caption, "Tarvolin 5.1");
    EXPECT_EQ(boxes.shown[0].type, MB_OK);
    EXPECT_EQ(boxes.shown[1].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_THROW(MessageDlg("?", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYesToAll}, 0),
                 EInvalidOperation);
    EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "Tarvolin 5.1")
        << "the title is the name the desktop shows";
}

// Halt runs the finalisations (here an exit function) and ends the process with its code,
// whatever windows exist.
TEST(Halt, EndsTheProcessWithItsCodeAfterTheFinalisations)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static TForm *open = new TForm(nullptr);
            open->Show();
            std::atexit([] { std::fputs("finalised\n", stderr); });
            Halt(7);
        },
        testing::ExitedWithCode(7), "finalised");
}

// The splash: shown and updated before the message loop runs, a top-level form is on the
// screen at once, its children painted.
TEST(Form, ShowAndUpdatePaintATopLevelFormAtOnce)
{
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, 30, 20);
    form.SetColor(clNavy);
    auto *image = new TImage(&form);
    image->SetParent(&form);
    image->SetBounds(0, 0, 10, 10);
    image->Canvas()->Brush()->SetColor(clYellow);
    image->Canvas()->FillRect(Rect(0, 0, 10, 10));
    form.Widget()->installEventFilter(&counter);
    form.Show();
    form.Update();
    EXPECT_GE(counter.paints, 1) << "painted before Update returned";
    ASSERT_NE(form.Widget()->windowHandle(), nullptr);
    EXPECT_TRUE(form.Widget()->windowHandle()->isExposed());
    const int before = counter.paints;
    form.Update();
    EXPECT_EQ(counter.paints, before) << "an exposed form with nothing marked is left alone";
}

// Update on a form just shown comes back although the main queue holds a loop that pumps for
// good (two messages that each pump and then post themselves again, as the meter's refresh loop
// does): neither they nor a due timer run inside Update, and both run once the loop runs again.
TEST(Form, UpdateWaitsForTheExposeWithoutEnteringALoopThatPumps)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    int cycles = 0;
    bool looping = true;
    HWND loop = nullptr;
    loop = AllocateHWnd([&](TMessage &Message) {
        if (Message.Msg != WM_APP)
            return;
        ++cycles;
        // A regression fails here in place of hanging the test program.
        if (steady_clock::now() - start > 5s)
            looping = false;
        Application->ProcessMessages();
        if (looping)
            PostMessageA(loop, WM_APP, 0, 0);
    });
    PostMessageA(loop, WM_APP, 0, 0);
    PostMessageA(loop, WM_APP, 0, 0);
    int ticks = 0;
    TTimer timer(nullptr);
    timer.SetInterval(1);
    timer.SetOnTimer([&](TObject *) { ++ticks; });
    timer.SetEnabled(true);
    QThread::msleep(5);

    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, 30, 20);
    form.Show();
    form.Update();
    EXPECT_EQ(cycles, 0) << "a posted message ran inside Update";
    EXPECT_EQ(ticks, 0) << "a timer ran inside Update";
    EXPECT_LT(steady_clock::now() - start, 2s);
    ASSERT_NE(form.Widget()->windowHandle(), nullptr);
    EXPECT_TRUE(form.Widget()->windowHandle()->isExposed());

    // Qt's own loop drains the held queue again: each message runs once and posts no more.
    looping = false;
    timer.SetEnabled(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(cycles, 2);
    DeallocateHWnd(loop);
}

QRgb Rgb(TColor color)
{
    const COLORREF c = ColorToRGB(color);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A transparent bitmap leaves its key colour (its bottom-left pixel) to what lies below; an
// empty image's canvas is a bitmap of the image's size, and it takes clicks.
TEST(Image, TransparentBitmapAndCanvasOfAnEmptyImage)
{
    const fs::path file = fs::temp_directory_path() / "tarvolin-key.bmp";
    const std::uint32_t key = 0x00FF00, red = 0xFF0000;
    testpictures::WriteBmp(file,
                           {{red, red, key, key}, {red, key, key, key}, {key, key, key, key}});
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, 20, 10);
    form.SetColor(clNavy);
    auto *image = new TImage(&form);
    image->SetParent(&form);
    image->SetAutoSize(true);
    image->SetTransparent(true);
    image->Picture()->LoadFromFile(file.string());
    EXPECT_EQ(image->Width(), 4);
    EXPECT_EQ(image->Height(), 3);
    auto *empty = new TImage(&form);
    empty->SetParent(&form);
    empty->SetBounds(10, 0, 6, 4);
    int clicks = 0;
    empty->OnClick = [&](TObject *) { ++clicks; };
    TCanvas *canvas = empty->Canvas();
    EXPECT_EQ(empty->Picture()->Width(), 6);
    EXPECT_EQ(empty->Picture()->Height(), 4);
    canvas->Brush()->SetColor(clYellow);
    canvas->Pen()->SetColor(clRed);
    canvas->Rectangle(0, 0, 6, 4);
    form.Show();
    const QImage grab = form.Widget()->grab().toImage();
    EXPECT_EQ(grab.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(grab.pixel(2, 0), Rgb(clNavy)) << "the key colour is not drawn";
    EXPECT_EQ(grab.pixel(1, 1), Rgb(clNavy));
    EXPECT_EQ(grab.pixel(10, 0), Rgb(clRed)) << "outline in the pen";
    EXPECT_EQ(grab.pixel(12, 2), Rgb(clYellow)) << "inside in the brush";
    empty->Click();
    EXPECT_EQ(clicks, 1);
    fs::remove(file);
}

// A transparent JPEG (a ball on a magenta key, stored at quality 90 or more with full chroma)
// shows neither its key colour nor a fringe of it around the shape, whatever the compression
// made of the colours there.
TEST(Image, TransparentJpegLeavesNoFringe)
{
    constexpr int size = 40;
    constexpr std::uint32_t key = 0xFF00FF, ball = 0x303030;
    auto inBall = [](int x, int y) { return (x - 20) * (x - 20) + (y - 20) * (y - 20) < 144; };
    for (const int quality : {100, 90}) {
        SCOPED_TRACE(quality);
        const std::vector<std::uint8_t> jpeg = testpictures::JpegBytes(
            size, size, [&](int x, int y) { return inBall(x, y) ? ball : key; }, quality, true);
        TForm form(nullptr);
        form.SetBorderStyle(TFormBorderStyle::bsNone);
        form.SetBounds(0, 0, size, size);
        form.SetColor(clGreen);
        auto *image = new TImage(&form);
        image->SetParent(&form);
        image->SetAutoSize(true);
        image->SetTransparent(true);
        image->Picture()->LoadFromData(
            "ball.jpg", std::string_view(reinterpret_cast<const char *>(jpeg.data()), jpeg.size()));
        form.Show();
        const QImage grab = form.Widget()->grab().toImage();
        int keyLike = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb p = grab.pixel(x, y);
                // Any tint of the key: red and blue both well above green.
                if (qRed(p) > qGreen(p) + 40 && qBlue(p) > qGreen(p) + 40)
                    ++keyLike;
            }
        EXPECT_EQ(keyLike, 0);
        EXPECT_EQ(grab.pixel(1, 1), Rgb(clGreen));
        EXPECT_EQ(grab.pixel(38, 38), Rgb(clGreen));
        EXPECT_LT(std::abs(qRed(grab.pixel(20, 20)) - 0x30), 12) << "the ball itself is drawn";
    }
}

} // namespace
