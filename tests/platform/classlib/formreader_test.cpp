/*
 * Tests the window-definition reader against forms whose fields and handlers are declared through
 * TClassBuilder. A fixture copies a definition file into a temporary folder, writes a JPEG beside
 * it and registers the file for the form's class, so constructing the form reads it. The tests
 * check every control's properties, and that values set from code fire handlers only when they
 * change. They also check combo box items and text, references between windows that resolve once
 * the other window is read, and errors naming file, line and property. One test grabs a rendered
 * window offscreen. Other definition texts are read directly with ReadComponentText into a plain
 * TForm.
 */
#include "platform/classlib/formreader.h"

#include "platform/classlib/application.h"
#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/spin.h"
#include "platform/classlib/stdctrls.h"
#include "tests/support/temp_folder.h"

#include <QImage>
#include <QRadioButton>
#include <QWidget>
#include <gtest/gtest.h>

// Last: libjpeg defines TRUE and FALSE as macros.
#include "pictures.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// __FILE__ is the path of this source file at build time, so the fixtures folder must still be
// there when the test runs.
const fs::path fixtures = fs::path(__FILE__).parent_path() / "fixtures";

class TEverythingForm : public TForm
{
public:
    // The read happens in the constructor; FormCreate runs during it, so created is already true
    // when construction ends.
    explicit TEverythingForm(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void FormCreate(TObject *) { created = true; }
    void FormShow(TObject *) { ++shows; }
    // Sender is taken as a component so the log records which control fired; the test expects
    // change events such as Edit1's to land here as well as clicks.
    void Clicked(TObject *Sender) { clicks.push_back(static_cast<TComponent *>(Sender)->Name()); }

    // The reader fills each field with the component of the same name; the fields stay null until
    // the read.
    TImage *Picture1 = nullptr;
    TLabel *Label1 = nullptr;
    TButton *Button1 = nullptr;
    TPanel *Panel1 = nullptr;
    TCheckBox *CheckBox1 = nullptr;
    TBevel *Bevel1 = nullptr;
    TRadioGroup *RadioGroup1 = nullptr;
    TComboBox *ComboBox1 = nullptr;
    TEdit *Edit1 = nullptr;
    TMemo *Memo1 = nullptr;
    TListBox *ListBox1 = nullptr;
    TSpinEdit *SpinEdit1 = nullptr;
    TTimer *Timer1 = nullptr;

    bool created = false;
    int shows = 0;
    std::vector<std::string> clicks;
};

// Only the names registered here are visible to the reader, so a definition that names another
// field or method is refused.
TClass TEverythingForm::StaticClass()
{
    using F = TEverythingForm;
    static const TClassInfo info = TClassBuilder<F, TForm>("TEverythingForm")
                                       .Method("FormCreate", &F::FormCreate)
                                       .Method("FormShow", &F::FormShow)
                                       .Method("Clicked", &F::Clicked)
                                       .Field("Picture1", &F::Picture1)
                                       .Field("Label1", &F::Label1)
                                       .Field("Button1", &F::Button1)
                                       .Field("Panel1", &F::Panel1)
                                       .Field("CheckBox1", &F::CheckBox1)
                                       .Field("Bevel1", &F::Bevel1)
                                       .Field("RadioGroup1", &F::RadioGroup1)
                                       .Field("ComboBox1", &F::ComboBox1)
                                       .Field("Edit1", &F::Edit1)
                                       .Field("Memo1", &F::Memo1)
                                       .Field("ListBox1", &F::ListBox1)
                                       .Field("SpinEdit1", &F::SpinEdit1)
                                       .Field("Timer1", &F::Timer1)
                                       .Build();
    return &info;
}

struct EverythingFixture : testing::Test
{
    // The picture is written beside the copied definition; its 64 x 48 size is what the tests
    // expect for Picture1. RegisterFormDefinition ties the class name to the file so that
    // ReadDefinition finds it.
    EverythingFixture()
    {
        fs::copy_file(fixtures / "everything.form", folder.path() / "everything.form");
        testpictures::WriteJpeg(folder.path() / "picture.jpg", 64, 48, 0xFF0000, 0x0000FF);
        RegisterFormDefinition("TEverythingForm", folder.path() / "everything.form");
    }

    // The folder lives as long as the fixture, so the definition and the picture stay on disk for
    // the whole test.
    TempFolder folder;
};

TEST_F(EverythingFixture, EveryControlLoadsWithItsPropertiesAndHandlers)
{
    TEverythingForm form(nullptr);
    EXPECT_TRUE(form.created);
    EXPECT_TRUE(form.clicks.empty()) << "no handler runs while the window is read";

    // The window: frame around the client area, limited by its constraints.
    EXPECT_EQ(form.Name(), "Everything");
    EXPECT_EQ(form.Caption(), "Every control");
    EXPECT_EQ(form.ClientWidth(), 320);
    EXPECT_EQ(form.ClientHeight(), 240);
    // 328 is the 320-pixel client width plus 8 for the frame, within MaxWidth 340.
    EXPECT_EQ(form.Width(), 328);
    EXPECT_EQ(form.Left(), 40);
    EXPECT_EQ(form.Color(), 0x1A1A1A);
    EXPECT_TRUE(form.KeyPreview());
    EXPECT_EQ(form.Constraints()->MaxWidth(), 340);
    // A form built from its definition stays hidden until it is shown.
    EXPECT_FALSE(form.Visible());

    // Every component, in its field, found by name without regard to case.
    ASSERT_NE(form.Picture1, nullptr);
    EXPECT_EQ(form.FindComponent("picture1"), form.Picture1);
    // 13 is one component per field; the check box and bevel nested in the panel are still owned
    // by the form, though parented to the panel.
    EXPECT_EQ(form.ComponentCount(), 13);
    EXPECT_EQ(form.Picture1->Width(), 64) << "auto-sized to its picture";
    EXPECT_EQ(form.Picture1->Picture()->Height(), 48);
    // '&&' in a caption is an escaped ampersand; DisplayText shows a single one.
    EXPECT_EQ(form.Label1->Caption(), "LF && RF Channels");
    EXPECT_EQ(form.Label1->DisplayText(), "LF & RF Channels");
    EXPECT_EQ(form.Label1->Font()->Name(), "Arial");
    EXPECT_EQ(form.Label1->Font()->Height(), -13);
    EXPECT_EQ(form.Label1->Font()->Color(), clSilver);
    EXPECT_TRUE(form.Label1->Font()->Style().Contains(TFontStyle::fsBold));
    EXPECT_EQ(form.Label1->Hint(), "Reset max peak");
    EXPECT_EQ(form.Label1->Cursor(), crHandPoint);
    EXPECT_EQ(form.Button1->Caption(), "Reset Audio Settings");
    EXPECT_EQ(form.Button1->TabOrder(), 0);
    EXPECT_EQ(form.Panel1->Tag(), 99);
    EXPECT_EQ(form.Panel1->BevelOuter(), TBevelCut::bvNone);
    EXPECT_EQ(form.CheckBox1->Parent(), form.Panel1) << "nested controls take their parent";
    EXPECT_EQ(form.Bevel1->Parent(), form.Panel1);
    EXPECT_EQ(form.CheckBox1->Owner(), &form);
    EXPECT_TRUE(form.CheckBox1->Checked());
    EXPECT_EQ(form.Bevel1->Shape(), TBevelShape::bsTopLine);
    EXPECT_EQ(form.RadioGroup1->Items()->Count(), 3);
    EXPECT_EQ(form.RadioGroup1->Items()->Strings(0), " FAST") << "leading blanks stay";
    EXPECT_EQ(form.RadioGroup1->Button(0)->text().toStdString(), " FAST");
    EXPECT_EQ(form.RadioGroup1->ItemIndex(), 1);
    EXPECT_TRUE(form.RadioGroup1->Button(1)->isChecked());
    EXPECT_EQ(form.RadioGroup1->Columns(), 3);
    EXPECT_EQ(form.ComboBox1->Text(), "No Driver!");
    EXPECT_EQ(form.ComboBox1->ItemIndex(), -1);
    EXPECT_EQ(form.ComboBox1->ItemHeight(), 15);
    EXPECT_EQ(form.Edit1->Text(), "typed");
    // Memo lines are joined with CR LF after every line, the last included.
    EXPECT_EQ(form.Memo1->Lines()->Text(), "first line\r\nsecond line\r\n");
    EXPECT_EQ(form.ListBox1->ItemIndex(), 1);
    EXPECT_EQ(form.SpinEdit1->Value(), 20);
    EXPECT_EQ(form.SpinEdit1->MaxValue(), 50);
    EXPECT_EQ(form.Timer1->Interval(), 200u);
    EXPECT_FALSE(form.Timer1->Running());

    // Read back through the property table, as written.
    EXPECT_EQ(GetStrProp(form.ComboBox1, "Text"), "No Driver!");
    // Enumerated properties read back as their identifier, not their ordinal.
    EXPECT_EQ(GetEnumProp(form.Bevel1, "Shape"), "bsTopLine");
    EXPECT_EQ(GetOrdProp(form.Label1, "Left"), 105);

    // The handlers are bound: each control's event reaches the window's method.
    form.Picture1->Click();
    form.Label1->Click();
    form.Button1->Click();
    EXPECT_EQ(form.clicks, (std::vector<std::string>{"Picture1", "Label1", "Button1"}));
}

// The firing rule of the toolkit: a value given from code fires the control's handler when it
// changes the value, never when it does not; nothing fires while the definition is read.
TEST_F(EverythingFixture, ValuesFromCodeFireOnlyWhenTheyChange)
{
    TEverythingForm form(nullptr);
    ASSERT_TRUE(form.clicks.empty());
    struct Case
    {
        const char *name;
        std::function<void()> unchanged;
        std::function<void()> changed;
    };
    // RadioGroup1 is tried twice. Index 9 clamps to the last item, 2, which the case before
    // already selected, so nothing fires; -5 clamps to -1, a change, so it fires. SpinEdit1's 20
    // and Edit1's 'typed' are the values from the definition.
    const Case cases[] = {
        {"CheckBox1", [&] { form.CheckBox1->SetChecked(true); },
         [&] { form.CheckBox1->SetChecked(false); }},
        {"RadioGroup1", [&] { form.RadioGroup1->SetItemIndex(1); },
         [&] { form.RadioGroup1->SetItemIndex(2); }},
        {"RadioGroup1", [&] { form.RadioGroup1->SetItemIndex(9); },
         [&] { form.RadioGroup1->SetItemIndex(-5); }},
        {"SpinEdit1", [&] { form.SpinEdit1->SetValue(20); }, [&] { form.SpinEdit1->SetValue(21); }},
        {"Edit1", [&] { form.Edit1->SetText("typed"); }, [&] { form.Edit1->SetText("new"); }},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so each expectation sees only that case's events.
        form.clicks.clear();
        c.unchanged();
        EXPECT_TRUE(form.clicks.empty()) << c.name << ": an unchanged value fires nothing";
        c.changed();
        EXPECT_EQ(form.clicks, std::vector<std::string>{c.name}) << c.name;
    }
    // Out-of-range indices are clamped: 9 gave the last item, -5 gave no item.
    EXPECT_EQ(form.RadioGroup1->ItemIndex(), -1);
    form.RadioGroup1->SetItemIndex(9);
    EXPECT_EQ(form.RadioGroup1->ItemIndex(), 2);
}

TEST_F(EverythingFixture, ComboBoxItemsIndexAndText)
{
    TEverythingForm form(nullptr);
    TComboBox *combo = form.ComboBox1;
    EXPECT_EQ(combo->Face()->findChild<QWidget *>() != nullptr, true);
    combo->Items()->Add("Wave mapper");
    combo->Items()->Add("Card 1");
    EXPECT_EQ(combo->Text(), "No Driver!") << "adding items leaves the text";
    combo->SetItemIndex(1);
    EXPECT_EQ(combo->Text(), "Card 1");
    combo->Items()->Add("Card 2");
    EXPECT_EQ(combo->Items()->Count(), 3) << "Add appends";
    EXPECT_EQ(combo->ItemIndex(), 1);
    combo->SetItemIndex(-1);
    EXPECT_EQ(combo->Text(), "") << "no item shows nothing";
    // Unlike the radio group, an index past the items gives no item here rather than the last one.
    combo->SetItemIndex(7);
    EXPECT_EQ(combo->ItemIndex(), -1);
    combo->SetItemIndex(2);
    combo->SetText("something typed");
    EXPECT_EQ(combo->ItemIndex(), -1) << "a text that matches no item";
}

// A component of one window refers to a component of another window; the reference is set as
// soon as that window has been read.
class TLinkHolder : public TComponent
{
public:
    using TComponent::TComponent;
    // Target is published as a property so a definition can set it by name: a bare name for the
    // same window, or Window.Component for another window.
    static TClass StaticClass()
    {
        static const TClassInfo info =
            TClassBuilder<TLinkHolder, TComponent>("TLinkHolder")
                .Property("Target", &TLinkHolder::Target, &TLinkHolder::SetTarget)
                .Build();
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }
    TComponent *Target() const { return target_; }
    void SetTarget(TComponent *Value) { target_ = Value; }
    // Clears the reference when its target is removed; a target in another window reports its
    // removal once FreeNotification has linked the two, as the test does.
    void Notification(TComponent *AComponent, TOperation Operation) override
    {
        TComponent::Notification(AComponent, Operation);
        if (Operation == TOperation::opRemove && AComponent == target_)
            target_ = nullptr;
    }

private:
    // Not owned: the holder only points at a component that some window owns.
    TComponent *target_ = nullptr;
};

TEST(FormReader, ReferencesToAnotherWindowResolveWhenItIsRead)
{
    // Registering the class lets the reader create TLinkHolder from its name in a definition.
    RegisterClass(TLinkHolder::StaticClass());
    TForm first(nullptr);
    // Holder names a component of LinkSecond, which has not been read yet, so that reference
    // waits. Local names Holder in the same window and is set during this read.
    ReadComponentText(&first,
                      "object LinkFirst: TForm\n"
                      "  object Holder: TLinkHolder\n"
                      "    Target = LinkSecond.Label1\n"
                      "  end\n"
                      "  object Local: TLinkHolder\n"
                      "    Target = Holder\n"
                      "  end\n"
                      "end\n",
                      "first.form");
    auto *holder = static_cast<TLinkHolder *>(first.FindComponent("Holder"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(static_cast<TLinkHolder *>(first.FindComponent("Local"))->Target(), holder)
        << "a later component of the same window";
    EXPECT_EQ(holder->Target(), nullptr) << "the other window does not exist yet";

    {
        TForm second(nullptr);
        ReadComponentText(&second,
                          "object LinkSecond: TForm\n"
                          "  object Label1: TLabel\n"
                          "  end\n"
                          "end\n",
                          "second.form");
        // Reading the window named LinkSecond sets the waiting reference at once.
        EXPECT_EQ(holder->Target(), second.FindComponent("Label1"));
        // The label belongs to another window, so the holder is linked to hear of its removal;
        // leaving the block destroys the second form, and Notification clears Target.
        holder->FreeNotification(second.FindComponent("Label1"));
    }
    EXPECT_EQ(holder->Target(), nullptr);

    // A window read after the referenced one finds it at once.
    TForm third(nullptr);
    // LinkFirst already exists, so this reference is set during the read itself.
    ReadComponentText(&third,
                      "object LinkThird: TForm\n"
                      "  object Holder: TLinkHolder\n"
                      "    Target = LinkFirst.Local\n"
                      "  end\n"
                      "end\n",
                      "third.form");
    EXPECT_EQ(static_cast<TLinkHolder *>(third.FindComponent("Holder"))->Target(),
              first.FindComponent("Local"));
}

// A window that names a component another window lacks is at fault, not the other window:
// that window reads, every valid reference waiting for it is set, and the bad one is reported
// against the window that holds it, with its file, line and property.
TEST(FormReader, AMissingComponentOfAnotherWindowIsReportedAgainstTheWindowNamingIt)
{
    RegisterClass(TLinkHolder::StaticClass());
    std::vector<std::pair<TObject *, std::string>> reports;
    // The failure found while reading the held window is not thrown from that read; it goes to
    // Application->OnException with the holding window as Sender.
    Application->OnException = [&](TObject *Sender, const Exception &E) {
        reports.emplace_back(Sender, E.Message);
    };
    TForm holding(nullptr);
    // Bad sits between two valid references to show that its failure does not stop Later from
    // being set.
    ReadComponentText(&holding,
                      "object Holding: TForm\n"
                      "  object Good: TLinkHolder\n"
                      "    Target = Held.Label1\n"
                      "  end\n"
                      "  object Bad: TLinkHolder\n"
                      "    Target = Held.NoSuch\n"
                      "  end\n"
                      "  object Later: TLinkHolder\n"
                      "    Target = Held.Label2\n"
                      "  end\n"
                      "end\n",
                      "holding.form");
    TForm held(nullptr);
    EXPECT_NO_THROW(ReadComponentText(&held,
                                      "object Held: TForm\n"
                                      "  object Label1: TLabel\n"
                                      "  end\n"
                                      "  object Label2: TLabel\n"
                                      "  end\n"
                                      "end\n",
                                      "held.form"));
    // Reset before the handler's captured locals go out of scope.
    Application->OnException = nullptr;
    auto target = [&](const char *name) {
        return static_cast<TLinkHolder *>(holding.FindComponent(name))->Target();
    };
    EXPECT_EQ(target("Good"), held.FindComponent("Label1"));
    EXPECT_EQ(target("Later"), held.FindComponent("Label2"));
    EXPECT_EQ(target("Bad"), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, &holding);
    EXPECT_NE(reports[0].second.find("holding.form(6): Bad.Target"), std::string::npos)
        << reports[0].second;
    EXPECT_NE(reports[0].second.find("Held.NoSuch"), std::string::npos) << reports[0].second;

    // Read after the other window, the faulty window fails itself; its valid references were
    // set before.
    TForm late(nullptr);
    try {
        ReadComponentText(&late,
                          "object Late: TForm\n"
                          "  object Bad: TLinkHolder\n"
                          "    Target = Held.NoSuch\n"
                          "  end\n"
                          "end\n",
                          "late.form");
        ADD_FAILURE() << "no error for a missing component";
    } catch (const EReadError &error) {
        EXPECT_EQ(error.FileName, "late.form");
        EXPECT_EQ(error.Line, 3);
    }
}

// Whatever the reader cannot read names the file, the line and the property.
TEST(FormReader, ErrorsNameFileLineAndProperty)
{
    struct Case
    {
        const char *text;
        int line;
        const char *property;
        const char *reason;
    };
    const Case cases[] = {
        {"object F: TForm\n  Caption = 'x'\n  Colour = clRed\nend\n", 3, "F.Colour",
         "unknown property"},
        {"object F: TForm\n  object L: TLabel\n    Font.Nam = 'Arial'\n  end\nend\n", 3,
         "L.Font.Nam", "unknown property"},
        {"object F: TForm\n  object I: TImage\n    Picture = 'missing.jpg'\n  end\nend\n", 3,
         "I.Picture", "missing.jpg"},
        {"object F: TForm\n  object I: TImage\n    Picture = 'bad.jpg'\n  end\nend\n", 3,
         "I.Picture", "JPEG"},
        {"object F: TForm\n  Color = clNoSuch\nend\n", 2, "F.Color", "clNoSuch"},
        {"object F: TForm\n  Visible = 3\nend\n", 2, "F.Visible", "Boolean"},
        {"object F: TForm\n  OnShow = NoHandler\nend\n", 2, "F.OnShow", "NoHandler"},
        {"object F: TForm\n  object X: TNoSuchClass\n  end\nend\n", 2, "X", "TNoSuchClass"},
        {"object F: TForm\n  Caption = 'open\nend\n", 2, "", "unterminated"},
        {"object F: TForm\n  object L: TLabel\n  end\n", 4, "F", "'end' expected"},
    };
    TempFolder folder;
    // bad.jpg exists but holds no JPEG, while missing.jpg does not exist; the two cases expect
    // different reasons.
    std::ofstream(folder.path() / "bad.jpg") << "not a picture";
    for (const Case &c : cases) {
        TForm form(nullptr);
        // Only the name is used: it appears in the errors, and bad.jpg is found in the same
        // folder.
        const fs::path file = folder.path() / "broken.form";
        try {
            ReadComponentText(&form, c.text, file);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EReadError &error) {
            EXPECT_EQ(error.FileName, file.string()) << c.text;
            EXPECT_EQ(error.Line, c.line) << error.Message;
            EXPECT_EQ(error.PropertyName, c.property) << error.Message;
            EXPECT_NE(error.Message.find(c.reason), std::string::npos) << error.Message;
            EXPECT_NE(error.Message.find("broken.form(" + std::to_string(c.line) + ")"),
                      std::string::npos)
                << error.Message;
        }
        EXPECT_FALSE(form.Loading()) << "a failed read leaves nothing marked as loading";
    }
}

// The reader fills Background and Title from demo.form; Title is also looked up by name in the
// test.
class TDemoForm : public TForm
{
public:
    explicit TDemoForm(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }
    static TClass StaticClass()
    {
        static const TClassInfo info = TClassBuilder<TDemoForm, TForm>("TDemoForm")
                                           .Field("Background", &TDemoForm::Background)
                                           .Field("Title", &TDemoForm::Title)
                                           .Build();
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }

    TImage *Background = nullptr;
    TLabel *Title = nullptr;
};

// Each channel may be off by up to 24, which allows for JPEG compression and for scaling.
bool Near(QRgb got, int r, int g, int b)
{
    return std::abs(qRed(got) - r) <= 24 && std::abs(qGreen(got) - g) <= 24 &&
           std::abs(qBlue(got) - b) <= 24;
}

// A window from its definition, grabbed offscreen: the JPEG background fills it and the
// caption's text lies where the definition puts it.
TEST(FormReader, DemoWindowShowsItsBackgroundAndCaption)
{
    TempFolder folder;
    fs::copy_file(fixtures / "demo.form", folder.path() / "demo.form");
    // The test expects the first colour in the left part and the second in the right part of the
    // picture once it is stretched, as the pixel checks below show.
    testpictures::WriteJpeg(folder.path() / "background.jpg", 80, 40, 0xC00000, 0x0000C0);
    RegisterFormDefinition("TDemoForm", folder.path() / "demo.form");
    TDemoForm form(nullptr);
    form.Show();
    const QImage grab = form.Widget()->grab().toImage();
    // The grab is twice the picture's 80 x 40, so the size comes from the definition and the
    // background is stretched to fill it.
    ASSERT_EQ(grab.width(), 160);
    ASSERT_EQ(grab.height(), 80);
    EXPECT_TRUE(Near(grab.pixel(10, 10), 0xC0, 0, 0)) << std::hex << grab.pixel(10, 10);
    EXPECT_TRUE(Near(grab.pixel(70, 70), 0xC0, 0, 0));
    EXPECT_TRUE(Near(grab.pixel(150, 10), 0, 0, 0xC0)) << "stretched to the client area";

    auto *title = static_cast<TLabel *>(form.FindComponent("Title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->DisplayText(), "MM & dB");
    // Every near-white pixel must lie within the caption's box, which starts at 90, 50, and more
    // than 20 of them must be found.
    int white = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x)
            if (Near(grab.pixel(x, y), 255, 255, 255)) {
                ++white;
                EXPECT_GE(x, 90);
                EXPECT_GE(y, 50);
                EXPECT_LT(x, title->Left() + title->Width());
                EXPECT_LT(y, title->Top() + title->Height());
            }
    EXPECT_GT(white, 20) << "the caption's text is drawn";
    EXPECT_TRUE(Near(grab.pixel(95, 48), 0, 0, 0xC0)) << "a transparent caption keeps the picture";
}

} // namespace
