// Damaged and hostile window definitions: each is refused with the reader's file(line): name
// error, never with a crash, a stack overflow or gigabytes of memory.

#include "platform/classlib/formreader.h"

#include "platform/classlib/forms.h"
#include "tests/support/contained_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nested(int levels)
{
    std::string text = "object F: TForm\n";
    for (int i = 0; i < levels; ++i)
        text += "object P" + std::to_string(i) + ": TPanel\n";
    for (int i = 0; i < levels; ++i)
        text += "end\n";
    return text + "end\n";
}

std::string panels(int count, int side)
{
    std::string text = "object F: TForm\n";
    for (int i = 0; i < count; ++i)
        text += "  object P" + std::to_string(i) + ": TPanel\n    Width = " + std::to_string(side) +
                "\n    Height = " + std::to_string(side) + "\n  end\n";
    return text + "end\n";
}

std::string oneProperty(const std::string &line)
{
    return "object F: TForm\n  object P: TPanel\n    " + line + "\n  end\nend\n";
}

// What reading the text answered: "ok", or the error's message.
std::string ReadAnswer(const std::string &text)
{
    TForm form(nullptr);
    try {
        // Exceptions other than EReadError come back as a prefixed text, so they fail the
        // expectations instead of ending the run.
        ReadComponentText(&form, text, "hostile.form");
    } catch (const EReadError &error) {
        return error.Message;
    } catch (const std::exception &error) {
        return std::string("not a read error: ") + error.what();
    }
    return "ok";
}

TEST(FormReaderLimits, HostileDefinitionsAreRefusedWithFileLineAndName)
{
    // A 1 MB number and a 1 MB name are far past any real value; the answer must still stay under
    // 600 bytes.
    const std::string huge(1 << 20, '7');
    const std::string longName(1 << 20, 'n');
    struct Case
    {
        const char *name;
        std::string text;
        std::string answer; // the start of the answer
        const char *reason; // a part of the message
    };
    const Case cases[] = {
        {"a byte-order mark", "\xEF\xBB\xBF" + oneProperty("Left = 8"), "ok", ""},
        {"100 levels of panels", nested(100), "ok", ""},
        {"12,000 levels of panels", nested(12000), "hostile.form(102): P100", "deeper than 100"},
        {"Left = 2147483647 on a panel", oneProperty("Left = 2147483647"),
         "hostile.form(3): P.Left", "outside -32767 to 32767"},
        {"Left = 2147483647 on a label",
         "object F: TForm\n  object L: TLabel\n    Left = 2147483647\n  end\nend\n",
         "hostile.form(3): L.Left", "outside"},
        {"Left = -2147483648 on the form", "object F: TForm\n  Left = -2147483648\nend\n",
         "hostile.form(2): F.Left", "outside"},
        {"Width = 2147483647", oneProperty("Width = 2147483647"), "hostile.form(3): P.Width",
         "outside 0 to 8192"},
        {"a negative Height", oneProperty("Height = -5"), "hostile.form(3): P.Height", "outside"},
        {"ClientWidth = 2147483647", "object F: TForm\n  ClientWidth = 2147483647\nend\n",
         "hostile.form(2): F.ClientWidth", "outside 0 to 8192"},
        {"four 16000 x 16000 panels", panels(4, 16000), "hostile.form(3): P0.Width", "outside"},
        {"four 6000 x 6000 panels", panels(4, 6000), "hostile.form(8): P1.Height",
         "more than 8192 x 8192 pixels"},
        {"$FFFFFFFFFFFFFFFF", oneProperty("Tag = $FFFFFFFFFFFFFFFF"), "hostile.form(3): P.Tag",
         "out of range"},
        {"-$8000000000000000", oneProperty("Tag = -$8000000000000000"), "hostile.form(3): P.Tag",
         "out of range"},
        {"a number beyond 32 bits", oneProperty("Tag = 4294967296"), "hostile.form(3): P.Tag",
         "outside the 32-bit range"},
        {"a 1 MB number", oneProperty("Tag = " + huge), "hostile.form(3): P.Tag", "out of range"},
        {"a 1 MB name", oneProperty(longName + " = 1"), "hostile.form(3): P.nnnn",
         "unknown property nnnn"},
    };
    for (const Case &c : cases) {
        const ContainedOutcome outcome = RunContained([&] { return ReadAnswer(c.text); });
        // When the read does not return normally, the outcome's description is reported and the
        // remaining checks for that case are skipped.
        if (!outcome.returned()) {
            ADD_FAILURE() << c.name << ": " << outcome.describe();
            continue;
        }
        const std::string &got = outcome.result;
        // Only the start is compared, since the message goes on with the reason.
        EXPECT_EQ(got.substr(0, c.answer.size()), c.answer)
            << c.name << ": got \"" << got.substr(0, 300) << "\"";
        EXPECT_NE(got.find(c.reason), std::string::npos)
            << c.name << ": got \"" << got.substr(0, 300) << "\", want \"" << c.reason << "\"";
        EXPECT_LT(got.size(), 600u) << c.name << ": an error text of " << got.size() << " bytes";
    }
}

} // namespace
