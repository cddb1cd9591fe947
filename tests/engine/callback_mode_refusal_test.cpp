#include "engine/MMHTimer.h"
#include "engine/MMUtils.h"
#include "engine/MMWavIn.h"

#include "platform/win/user32/messagebox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the boxes shown while it lives, answering each with OK.
class ShownBoxes
{
public:
    ShownBoxes()
        : previous_(user32::SetMessageBoxHandler([this](const user32::MessageBoxRequest &r) {
              boxes.push_back(r);
              return IDOK;
          }))
    {
    }
    ~ShownBoxes() { user32::SetMessageBoxHandler(std::move(previous_)); }
    ShownBoxes(const ShownBoxes &) = delete;
    ShownBoxes &operator=(const ShownBoxes &) = delete;

    std::vector<user32::MessageBoxRequest> boxes;

private:
    user32::MessageBoxHandler previous_;
};

template <class Component, class Getter>
void expectRefusal(Component &component, Getter mode, const std::string &caption)
{
    ShownBoxes shown;
    component.SetCallBackMode(TMMCBMode::cmThread);
    component.SetCallBackMode(TMMCBMode::cmCallback);

    EXPECT_EQ(mode(), TMMCBMode::cmThread) << caption;
    ASSERT_EQ(shown.boxes.size(), 1u) << caption;
    EXPECT_EQ(shown.boxes[0].caption, caption);
    EXPECT_EQ(shown.boxes[0].text, "\"CallBacks\" are called at interrupt time !\n\r"
                                   "This is currently only supported under Windows 95");
    EXPECT_EQ(shown.boxes[0].type, static_cast<UINT>(MB_OK));

    // Asking again for the mode already held shows nothing.
    component.SetCallBackMode(TMMCBMode::cmThread);
    EXPECT_EQ(shown.boxes.size(), 1u) << caption;
}

} // namespace

// Callbacks at interrupt time are refused with a box on anything but Windows 95; the component
// keeps its mode and raises nothing.
TEST(CallBackModeRefusal, BothComponentsShowTheBoxAndKeepTheirMode)
{
    ASSERT_FALSE(OSWin95);
    auto *timer = new TMMHiTimer(nullptr);
    expectRefusal(
        *timer, [&] { return timer->CallBackMode(); }, "TMMHiTimer");
    timer->Free();
    TMMWaveIn wave(nullptr);
    expectRefusal(
        wave, [&] { return wave.GetCallBackMode(); }, "TMMWaveIn");
}
