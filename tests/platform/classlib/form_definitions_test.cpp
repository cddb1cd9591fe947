/*
 * Tests window definitions built into the program. A form's constructor calls ReadDefinition,
 * which picks the embedded definition whose root object names the form's class, then loads
 * pictures by paths relative to that definition's folder. The file also checks that embedded paths
 * are normalised and kept below the root, and how DefinitionClassName reads the class from a text.
 * It further checks that the fields and handlers declared through TClassBuilder must match the
 * definition's components, with errors naming file, line and name. Registering the same path again
 * replaces its text, which the last test relies on for each case.
 */
#include "platform/classlib/extctrls.h"
#include "platform/classlib/formreader.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/resources.h"
#include "platform/classlib/stdctrls.h"

#include <gtest/gtest.h>

// Last: libjpeg defines TRUE and FALSE as macros.
#include "pictures.h"

#include <string>
#include <vector>

namespace {

// A window as a unit declares it: its components and handlers in one list, its definition
// built into the program.
class TBuiltInForm : public TForm
{
public:
    // ReadDefinition runs inside the constructor, so the fields are filled and the handlers bound
    // before it returns, and a read failure throws out of the constructor.
    explicit TBuiltInForm(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }
    static TClass StaticClass()
    {
        using F = TBuiltInForm;
        // The reader matches against these names: each Field receives the component of that name
        // from the definition, and each Method is what an event value such as OnClick may name.
        // The static local builds the table once.
        static const TClassInfo info = TClassBuilder<F, TForm>("TBuiltInForm")
                                           .Field("Logo", &F::Logo)
                                           .Field("Okay", &F::Okay)
                                           .Method("OkayClick", &F::OkayClick)
                                           .Build();
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }
    // Counts the clicks that reach the form through the definition's OnClick binding.
    void OkayClick(TObject *) { ++clicks; }

    TImage *Logo = nullptr;
    TButton *Okay = nullptr;
    int clicks = 0;
};

// The picture is generated in memory once; its width of 40 is what the first test expects from the
// auto-sized image.
const std::string jpeg = [] {
    const std::vector<std::uint8_t> bytes = testpictures::JpegBytes(40, 20, 0xFF0000, 0x00FF00);
    return std::string(bytes.begin(), bytes.end());
}();

TEST(FormDefinitions, AFormFindsItsBuiltInDefinitionAndPicturesByClass)
{
    // Another window's definition and a picture of the same name elsewhere are not taken.
    RegisterEmbeddedFile("windows/other.form", "object Other: TOtherForm\nend\n");
    // Text that is not a picture, under the same file name at the root, shows that the logo is
    // taken from windows/pictures, beside the definition, and not from the root.
    RegisterEmbeddedFile("pictures/logo.jpg", "not a picture");
    RegisterEmbeddedFile("windows/pictures/logo.jpg", jpeg);
    // The path is registered with './' in it; the lookup at the end finds it under the normalised
    // name, with the leading comment line kept in the stored text.
    RegisterEmbeddedFile("windows/./builtin.form", "// The built-in window\n"
                                                   "object BuiltIn: TBuiltInForm\n"
                                                   "  object Logo: TImage\n"
                                                   "    AutoSize = True\n"
                                                   "    Picture = 'pictures/logo.jpg'\n"
                                                   "  end\n"
                                                   "  object Okay: TButton\n"
                                                   "    OnClick = OkayClick\n"
                                                   "  end\n"
                                                   "end\n");
    TBuiltInForm form(nullptr);
    ASSERT_NE(form.Logo, nullptr);
    EXPECT_EQ(form.Logo->Width(), 40) << "the picture next to the definition";
    ASSERT_NE(form.Okay, nullptr);
    form.Okay->Click();
    EXPECT_EQ(form.clicks, 1);
    EXPECT_EQ(FindEmbeddedFile("windows/builtin.form")->substr(0, 2), "//");
}

// '.' and '..' are resolved both when registering and when looking up. Registering an empty,
// absolute or upward-climbing path throws EResourceError, while a lookup that climbs simply finds
// nothing.
TEST(FormDefinitions, BuiltInPathsStayBelowTheProgram)
{
    RegisterEmbeddedFile("a/b/../c.txt", "c");
    EXPECT_EQ(FindEmbeddedFile("a/c.txt"), "c");
    EXPECT_EQ(FindEmbeddedFile("a/./c.txt"), "c");
    EXPECT_FALSE(FindEmbeddedFile("c.txt"));
    EXPECT_FALSE(FindEmbeddedFile("../a/c.txt"));
    for (const char *bad : {"", "/etc/passwd", "../up.txt", "a/../../up.txt"})
        EXPECT_THROW(RegisterEmbeddedFile(bad, "x"), EResourceError) << bad;
}

// Only a first line that is neither blank nor a comment, and that starts with the word 'object' in
// any case and with any spacing, gives a class name; a CR before the newline is ignored.
// 'objects', or a property line first, gives an empty name.
TEST(FormDefinitions, DefinitionClassName)
{
    const struct
    {
        const char *text;
        const char *className;
    } cases[] = {
        {"object Form1: TForm1\nend\n", "TForm1"},
        {"// comment\n\n  Object  fLevel :  TfLevel  \r\nend\n", "TfLevel"},
        {"objects X: TX\n", ""},
        {"Caption = 'x'\nobject X: TX\n", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DefinitionClassName(c.text), c.className) << c.text;
}

TEST(FormDefinitions, AFormWithoutDefinitionIsRefusedByName)
{
    class TNowhereForm : public TForm
    {
    public:
        explicit TNowhereForm(TComponent *AOwner) : TForm(AOwner) { ReadDefinition(); }
        static TClass StaticClass()
        {
            static const TClassInfo info =
                TClassBuilder<TNowhereForm, TForm>("TNowhereForm").Build();
            return &info;
        }
        TClass ClassType() const override { return StaticClass(); }
    };
    // No definition is registered for TNowhereForm, so the constructor itself throws EReadError,
    // and the message must carry the class name.
    try {
        TNowhereForm form(nullptr);
        ADD_FAILURE() << "a form without a definition was made";
    } catch (const EReadError &error) {
        EXPECT_NE(error.Message.find("TNowhereForm"), std::string::npos) << error.Message;
    }
}

// The window's list of components and its definition must name the same components: a name
// in only one of them is refused with the window's file, the line and the name.
TEST(FormDefinitions, FieldsAndComponentsMustMatch)
{
    // Lines count from the definition's first line. An extra component is reported at its own
    // object line (6), a field with no component against the root object (1), and a component of
    // the wrong class at its object line (4).
    const struct
    {
        const char *text;
        int line;
        const char *name;
        const char *reason;
    } cases[] = {
        {"object B: TBuiltInForm\n"
         "  object Logo: TImage\n  end\n"
         "  object Okay: TButton\n  end\n"
         "  object Extra: TLabel\n  end\n"
         "end\n",
         6, "Extra", "publishes no field Extra"},
        {"object B: TBuiltInForm\n"
         "  object Logo: TImage\n  end\n"
         "end\n",
         1, "Okay", "has no component"},
        {"object B: TBuiltInForm\n"
         "  object Logo: TImage\n  end\n"
         "  object Okay: TLabel\n  end\n"
         "end\n",
         4, "Okay", "does not hold a TLabel"},
    };
    for (const auto &c : cases) {
        // Each case replaces the text under the same path, so the form reads that case's
        // definition.
        RegisterEmbeddedFile("windows/builtin.form", c.text);
        try {
            TBuiltInForm form(nullptr);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EReadError &error) {
            EXPECT_EQ(error.FileName, "windows/builtin.form");
            EXPECT_EQ(error.Line, c.line) << error.Message;
            EXPECT_EQ(error.PropertyName, c.name) << error.Message;
            EXPECT_NE(error.Message.find(c.reason), std::string::npos) << error.Message;
        }
    }
}

} // namespace
