#pragma once

// Forms: top-level windows with a backing image. Everything drawn on a form, through its
// canvas, a graphic control's canvas or a DC of its window, lands in that image, which the
// form's widget shows.

#include "platform/classlib/controls.h"

#include <memory>
#include <string>

// A form has no frame of its own here: its Width and Height are those of its client area.
class TForm : public TWinControl
{
public:
    explicit TForm(TComponent *AOwner);
    ~TForm() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    const std::string &Caption() const { return caption_; }
    void SetCaption(const std::string &Value);
    void SetClientWidth(int Value) { SetWidth(Value); }
    void SetClientHeight(int Value) { SetHeight(Value); }

    // Draws on the form's own surface: bound to the paint DC while the form paints, and to a
    // DC of the window for each call at any other time.
    TCanvas *Canvas() const { return canvas_.get(); }

    void Close() { Hide(); }

    TNotifyEvent OnPaint;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;

protected:
    void PaintWindow(HDC DC) override;
    // Fires OnPaint, when one is set, with the canvas on the paint DC.
    virtual void Paint();
    void ApplyVisibility() override;
    void WidgetShown() override;
    void WidgetHidden() override;

private:
    std::string caption_;
    std::unique_ptr<TControlCanvas> canvas_;
};
