#include "platform/classlib/forms.h"

#include <QString>
#include <QWidget>

TForm::TForm(TComponent *AOwner)
    : TWinControl(AOwner), canvas_(std::make_unique<TControlCanvas>(this))
{
    // A form shows when asked to, not when it is made.
    SetVisible(false);
    SetColor(clBtnFace);
    SetParentFont(false);
}

TForm::~TForm()
{
    canvas_.reset();
}

TClass TForm::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TForm, TWinControl>("TForm")
            .Property("Caption", &TForm::Caption, &TForm::SetCaption)
            .Property("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth)
            .Property("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight)
            .Property("OnPaint", &TForm::OnPaint)
            .Property("OnShow", &TForm::OnShow)
            .Property("OnHide", &TForm::OnHide)
            .Build();
    return &info;
}

void TForm::SetCaption(const std::string &Value)
{
    if (Value == caption_)
        return;
    caption_ = Value;
    Widget()->setWindowTitle(
        QString::fromLatin1(Value.data(), static_cast<qsizetype>(Value.size())));
}

void TForm::ApplyVisibility()
{
    // A form without a parent is a window of its own.
    Widget()->setVisible(Visible());
}

void TForm::PaintWindow(HDC DC)
{
    TWinControl::PaintWindow(DC);
    canvas_->Lock();
    canvas_->SetHandle(DC);
    try {
        Paint();
    } catch (...) {
        canvas_->SetHandle(nullptr);
        canvas_->Unlock();
        throw;
    }
    canvas_->SetHandle(nullptr);
    canvas_->Unlock();
}

void TForm::Paint()
{
    if (OnPaint)
        OnPaint(this);
}

void TForm::WidgetShown()
{
    if (OnShow)
        OnShow(this);
}

void TForm::WidgetHidden()
{
    if (OnHide)
        OnHide(this);
}
