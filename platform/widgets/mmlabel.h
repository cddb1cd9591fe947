#pragma once

// A text that acts on a click.

#include "platform/classlib/controls.h"

#include <string>

class TMMLabel : public TGraphicControl
{
public:
    explicit TMMLabel(TComponent *AOwner);

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    const std::string &Caption() const { return caption_; }
    void SetCaption(const std::string &Value);
    // A transparent label draws only its text over what lies beneath.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool Value);

protected:
    void Paint() override;

private:
    std::string caption_;
    bool transparent_ = false;
};
