/*
 * Checks that registering the control classes lets a form definition build a meter's capture chain
 * by class name. One definition is read into a form, and each component is then found by name and
 * checked for its class, for the links the text set between components, and for the oscilloscope's
 * nested and published properties.
 */
#include "controls/registration.h"

#include "controls/MMConect.h"
#include "controls/MMLevel.h"
#include "controls/MMLevelScale.h"
#include "controls/MMOscope.h"
#include "engine/MMPeak.h"
#include "engine/MMWavIn.h"
#include "platform/classlib/formreader.h"
#include "platform/classlib/forms.h"

#include <gtest/gtest.h>

namespace {

// One call makes every component a meter window's definition names known by name, and a
// capture chain reads from a definition with its links between components.
TEST(Registration, EveryMeterComponentIsMadeByName)
{
    // Called twice so that a repeated registration is covered too, and reading afterwards must
    // still succeed.
    RegisterControlClasses();
    RegisterControlClasses();
    TForm form(nullptr);
    // In_12 names MMPeakDetect1 as its output before that object appears in the text, so the link
    // checks below also show that a reference to a later object is resolved.
    ReadComponentText(&form,
                      "object Chain: TForm\n"
                      "  object In_12: TMMWaveIn\n"
                      "    BufferSize = 8192\n"
                      "    Output = MMPeakDetect1\n"
                      "  end\n"
                      "  object MMPeakDetect1: TMMPeakDetect\n"
                      "    Output = MMConnector1\n"
                      "  end\n"
                      "  object MMConnector1: TMMConnector\n"
                      "    Level1 = MMLevel1\n"
                      "    Oscope1 = os_L\n"
                      "  end\n"
                      "  object MMLevel1: TMMLevel\n"
                      "  end\n"
                      "  object Scale1: TMMLevelScale\n"
                      "  end\n"
                      "  object os_L: TMMOscope\n"
                      "    Kind = okConLines\n"
                      "    Bevel.BevelOuter = bvNone\n"
                      "    Bevel.BevelInner = bvRaised\n"
                      "    UseBackGroundDIB = False\n"
                      "    PaletteRealize = True\n"
                      "    PaletteMapped = True\n"
                      "  end\n"
                      "  object Timer1: TMMHiTimer\n"
                      "  end\n"
                      "end\n",
                      "chain.form");
    // dynamic_cast gives null unless the component was made as the named class, so these checks
    // catch a wrong class as well as a missing one.
    auto *input = dynamic_cast<TMMWaveIn *>(form.FindComponent("In_12"));
    auto *detector = dynamic_cast<TMMPeakDetect *>(form.FindComponent("MMPeakDetect1"));
    auto *connector = dynamic_cast<TMMConnector *>(form.FindComponent("MMConnector1"));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(detector, nullptr);
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(input->GetOutput(), detector);
    EXPECT_EQ(detector->GetOutput(), connector);
    EXPECT_EQ(connector->GetLevel1(), form.FindComponent("MMLevel1"));
    EXPECT_EQ(connector->GetOscope1(), form.FindComponent("os_L"));
    EXPECT_NE(dynamic_cast<TMMLevelScale *>(form.FindComponent("Scale1")), nullptr);
    auto *scope = dynamic_cast<TMMOscope *>(form.FindComponent("os_L"));
    ASSERT_NE(scope, nullptr);
    // Bevel.BevelOuter and Bevel.BevelInner in the text set properties of a nested object, not of
    // the scope itself.
    EXPECT_EQ(scope->Bevel()->BevelOuter(), TBevelCut::bvNone);
    EXPECT_EQ(scope->Bevel()->BevelInner(), TBevelCut::bvRaised);
    EXPECT_TRUE(scope->PaletteRealize());
    EXPECT_TRUE(scope->PaletteMapped());
    EXPECT_FALSE(scope->UseBackGroundDIB());
    // Streaming the name makes a failure say which property is not published.
    for (const char *name :
         {"Bevel", "BackGroundDIB", "UseBackGroundDIB", "PaletteRealize", "PaletteMapped"})
        EXPECT_TRUE(IsPublishedProp(scope, name)) << name;
}

} // namespace
