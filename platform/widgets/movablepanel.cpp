/*
 * Slides a panel with a timer. Move and UndoMove work out a target and pass it to slideTo, which
 * records where the panel is now and starts a 10 ms timer and an elapsed clock. On each tick, step
 * places the panel by the share of MoveTime that has passed, and it stops the timer at the target.
 * Moving just reports whether that timer runs.
 */
#include "platform/widgets/movablepanel.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

TabfMovablePanel::TabfMovablePanel(TComponent *AOwner)
    : TPanel(AOwner), timer_(std::make_unique<QTimer>()), clock_(std::make_unique<QElapsedTimer>())
{
    timer_->setInterval(10);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { step(); });
}

TabfMovablePanel::~TabfMovablePanel() = default;

TClass TabfMovablePanel::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TabfMovablePanel, TPanel>("TabfMovablePanel")
            .Property("MoveLength", &TabfMovablePanel::MoveLength, &TabfMovablePanel::SetMoveLength)
            .Property("MoveDirection", &TabfMovablePanel::MoveDirection,
                      &TabfMovablePanel::SetMoveDirection)
            .Property("MoveTime", &TabfMovablePanel::MoveTime, &TabfMovablePanel::SetMoveTime)
            .Build();
    return &info;
}

bool TabfMovablePanel::Moving() const
{
    return timer_->isActive();
}

void TabfMovablePanel::Move()
{
    // The start is captured only once, so a second Move aims at the same target, not twice the
    // length.
    if (!started_) {
        started_ = true;
        startLeft_ = Left();
        startTop_ = Top();
    }
    int left = startLeft_;
    int top = startTop_;
    switch (direction_) {
    case TMoveDirection::mdLeft:
        left -= moveLength_;
        break;
    case TMoveDirection::mdRight:
        left += moveLength_;
        break;
    case TMoveDirection::mdUp:
        top -= moveLength_;
        break;
    case TMoveDirection::mdDown:
        top += moveLength_;
        break;
    }
    slideTo(left, top);
}

void TabfMovablePanel::UndoMove()
{
    // Before any Move there is no start position, so nothing happens.
    if (started_)
        slideTo(startLeft_, startTop_);
}

void TabfMovablePanel::slideTo(int ALeft, int ATop)
{
    // Starting from the current position lets a slide that cuts into another go on from wherever
    // the panel stands.
    fromLeft_ = Left();
    fromTop_ = Top();
    toLeft_ = ALeft;
    toTop_ = ATop;
    // A MoveTime of zero or less jumps at once and stops any running slide. So the timer only runs
    // with a positive moveTime_, which step divides by.
    if (moveTime_ <= 0) {
        timer_->stop();
        SetBounds(toLeft_, toTop_, Width(), Height());
        return;
    }
    clock_->start();
    timer_->start();
}

void TabfMovablePanel::step()
{
    // Each step places the panel by the time passed, so a late tick never lengthens the slide.
    const double part = std::min(1.0, static_cast<double>(clock_->elapsed()) / moveTime_);
    const auto between = [part](int from, int to) {
        // The step is cut toward zero: going from 0 to 100 with part 0.25 gives 25. The tick where
        // part reaches 1.0 lands exactly on the target.
        return from + static_cast<int>((to - from) * part);
    };
    SetBounds(between(fromLeft_, toLeft_), between(fromTop_, toTop_), Width(), Height());
    if (part >= 1.0)
        timer_->stop();
}
