#pragma once

// The screen object: the cursors the program knows by number, and the screen's size.

#include "platform/classlib/application.h"
#include "platform/classlib/classes.h"
#include "platform/win/windef.h"

#include <map>

class TScreen : public TComponent
{
public:
    explicit TScreen(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // The cursor stored under Index; the default cursor (the arrow) for a number without one.
    HCURSOR Cursors(int Index) const;
    // Stores Handle under Index; a null handle removes it (for crDefault it restores the arrow).
    void SetCursors(int Index, HCURSOR Handle);

    // The primary screen's size in pixels, unless a size was set (tests set one).
    int Width() const;
    int Height() const;
    void SetWidth(int Value) { width_ = Value; }
    void SetHeight(int Value) { height_ = Value; }

private:
    HCURSOR defaultCursor_ = nullptr;
    std::map<int, HCURSOR> cursors_;
    int width_ = 0;
    int height_ = 0;
};

extern TGlobalObject<TScreen> Screen;
