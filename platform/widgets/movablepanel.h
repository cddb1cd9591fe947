#pragma once

// A panel that slides a set length in a set direction over a set time, and back to where it
// started: a panel in all else. Its children are clipped to it; its steps run on the main
// thread's timer.

#include "platform/classlib/extctrls.h"

#include <memory>
#include <string_view>

class QTimer;
class QElapsedTimer;

enum class TMoveDirection
{
    mdLeft,
    mdRight,
    mdUp,
    mdDown
};

template <> struct TEnumTraits<TMoveDirection>
{
    static constexpr std::string_view Name = "TMoveDirection";
    static constexpr std::string_view Identifiers[] = {"mdLeft", "mdRight", "mdUp", "mdDown"};
};

class TabfMovablePanel : public TPanel
{
public:
    explicit TabfMovablePanel(TComponent *AOwner);
    ~TabfMovablePanel() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    int MoveLength() const { return moveLength_; }
    void SetMoveLength(int Value) { moveLength_ = Value; }
    TMoveDirection MoveDirection() const { return direction_; }
    void SetMoveDirection(TMoveDirection Value) { direction_ = Value; }
    // Milliseconds a slide takes; 0 jumps at once.
    int MoveTime() const { return moveTime_; }
    void SetMoveTime(int Value) { moveTime_ = Value; }

    // Slides from the start position by MoveLength in MoveDirection.
    void Move();
    // Slides back to the start position, the place the panel had before its first slide.
    void UndoMove();
    bool Moving() const;

private:
    void slideTo(int ALeft, int ATop);
    void step();

    int moveLength_ = 0;
    TMoveDirection direction_ = TMoveDirection::mdRight;
    int moveTime_ = 0;
    bool started_ = false;
    int startLeft_ = 0;
    int startTop_ = 0;
    int fromLeft_ = 0;
    int fromTop_ = 0;
    int toLeft_ = 0;
    int toTop_ = 0;
    std::unique_ptr<QTimer> timer_;
    std::unique_ptr<QElapsedTimer> clock_;
};
