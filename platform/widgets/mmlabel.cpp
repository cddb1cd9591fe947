#include "platform/widgets/mmlabel.h"

TMMLabel::TMMLabel(TComponent *AOwner) : TGraphicControl(AOwner)
{
    SetBounds(0, 0, 65, 17);
}

TClass TMMLabel::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMLabel, TGraphicControl>("TMMLabel")
            .Property("Caption", &TMMLabel::Caption, &TMMLabel::SetCaption)
            .Property("Transparent", &TMMLabel::Transparent, &TMMLabel::SetTransparent)
            .Build();
    return &info;
}

void TMMLabel::SetCaption(const std::string &Value)
{
    caption_ = Value;
    Invalidate();
}

void TMMLabel::SetTransparent(bool Value)
{
    transparent_ = Value;
    Invalidate();
}

void TMMLabel::Paint()
{
    TCanvas *canvas = Canvas();
    if (!transparent_) {
        canvas->Brush()->SetColor(Color());
        canvas->FillRect(ClientRect());
    }
    canvas->Brush()->SetStyle(TBrushStyle::bsClear);
    canvas->SetFont(Font());
    canvas->TextOut(0, 0, caption_);
    canvas->Brush()->SetStyle(TBrushStyle::bsSolid);
}
