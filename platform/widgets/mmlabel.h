#pragma once

// A caption that acts on a click: the class library's label under the widget pack's name.

#include "platform/classlib/stdctrls.h"

class TMMLabel : public TLabel
{
public:
    using TLabel::TLabel;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }
};
