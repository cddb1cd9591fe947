#pragma once

// Forms: top-level windows with a backing image. Everything drawn on a form, through its
// canvas, a graphic control's canvas or a DC of its window, lands in that image, which the
// form's widget shows. A form's Left, Top, Width and Height are those of its frame; its client
// area lies inside the frame its border style gives.

#include "platform/classlib/controls.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

enum class TFormBorderStyle
{
    bsNone,
    bsSingle,
    bsSizeable,
    bsDialog,
    bsToolWindow,
    bsSizeToolWin
};

template <> struct TEnumTraits<TFormBorderStyle>
{
    static constexpr std::string_view Name = "TFormBorderStyle";
    static constexpr std::string_view Identifiers[] = {"bsNone",   "bsSingle",     "bsSizeable",
                                                       "bsDialog", "bsToolWindow", "bsSizeToolWin"};
};

enum class TFormStyle
{
    fsNormal,
    fsMDIChild,
    fsMDIForm,
    fsStayOnTop
};

template <> struct TEnumTraits<TFormStyle>
{
    static constexpr std::string_view Name = "TFormStyle";
    static constexpr std::string_view Identifiers[] = {"fsNormal", "fsMDIChild", "fsMDIForm",
                                                       "fsStayOnTop"};
};

enum class TBorderIcon
{
    biSystemMenu,
    biMinimize,
    biMaximize,
    biHelp
};
using TBorderIcons = TSet<TBorderIcon>;

template <> struct TEnumTraits<TBorderIcon>
{
    static constexpr std::string_view Name = "TBorderIcon";
    static constexpr std::string_view Identifiers[] = {"biSystemMenu", "biMinimize", "biMaximize",
                                                       "biHelp"};
};

enum class TPosition
{
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};

template <> struct TEnumTraits<TPosition>
{
    static constexpr std::string_view Name = "TPosition";
    static constexpr std::string_view Identifiers[] = {
        "poDesigned",     "poDefault",       "poDefaultPosOnly", "poDefaultSizeOnly",
        "poScreenCenter", "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"};
};

enum class TCloseAction
{
    caNone,
    caHide,
    caFree,
    caMinimize
};

using TCloseEvent = std::function<void(TObject *Sender, TCloseAction &Action)>;

class TForm : public TWinControl
{
public:
    explicit TForm(TComponent *AOwner);
    ~TForm() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Reads the stored definition of the form's class, runs OnCreate and shows the form when
    // the definition says it is visible. The definition is the file given to
    // RegisterFormDefinition for the class, else the built-in *.form file whose window object
    // is of the class (see resources.h). A form class calls it at the end of its constructor.
    void ReadDefinition();

    const std::string &Caption() const { return caption_; }
    void SetCaption(const std::string &Value);
    TRect ClientRect() const override;
    // While the definition is read the client size is kept and applied once the border style
    // and constraints are known.
    void SetClientWidth(int Value);
    void SetClientHeight(int Value);

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle Value);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle Value);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons Value);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition Value) { position_ = Value; }
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool Value) { keyPreview_ = Value; }
    bool DoubleBuffered() const { return doubleBuffered_; }
    // Kept for the form's code; the backing image always buffers the drawing.
    void SetDoubleBuffered(bool Value) { doubleBuffered_ = Value; }
    bool AutoScroll() const { return autoScroll_; }
    void SetAutoScroll(bool Value) { autoScroll_ = Value; }

    // Draws on the form's own surface: bound to the paint DC while the form paints, and to a
    // DC of the window for each call at any other time.
    TCanvas *Canvas() const { return canvas_.get(); }

    void Show();
    // Paints what is marked at once, as every windowed control does; the first Update after the
    // form was shown waits for the desktop to expose its window (for a second at most) and
    // paints it on the screen before it returns, so that a splash shows before the message loop
    // runs. The wait serves the window system's and painting events only: posted messages,
    // timers, synchronized calls and user input wait until Update has returned.
    void Update() override;
    // Asks OnClose what to do: hide (the default), free, minimise or nothing; closing the
    // application's main form ends the application. A WM_CLOSE to the form's window closes it
    // the same way.
    void Close();
    // Frees the form once the message loop runs again, out of the handler that asked.
    void Release();

    TNotifyEvent OnCreate;
    TNotifyEvent OnPaint;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;

    bool WantsKeyPreview() const override { return keyPreview_; }

protected:
    void Loaded() override;
    void PaintWindow(HDC DC) override;
    // Fires OnPaint, when one is set, with the canvas on the paint DC.
    virtual void Paint();
    void VisibleChanged() override;
    void ApplyVisibility() override;
    QRect WidgetGeometry() const override;
    void WidgetResized(int AWidth, int AHeight) override;
    bool WidgetCloseRequested() override;
    void Resize() override;

private:
    struct Frame
    {
        int left, top, right, bottom;
    };
    Frame frame() const;
    void frameChanged();
    void applyWindowFlags();
    void placeOnScreen();

    std::string caption_;
    std::unique_ptr<TControlCanvas> canvas_;
    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
    TFormStyle formStyle_ = TFormStyle::fsNormal;
    TBorderIcons borderIcons_{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize,
                              TBorderIcon::biMaximize};
    TPosition position_ = TPosition::poDesigned;
    bool keyPreview_ = false;
    bool doubleBuffered_ = false;
    bool autoScroll_ = true;
    bool resizedOnce_ = false;
    // Whether Update has waited for the window's expose since the form was last shown.
    bool exposeAwaited_ = false;
    std::optional<int> pendingClientWidth_;
    std::optional<int> pendingClientHeight_;
};

// Where the stored definition of a form class lies on disk; ReadDefinition reads it from there
// in place of a built-in one.
void RegisterFormDefinition(std::string_view ClassName, std::filesystem::path FileName);
// The registered definition of a class, or an empty path.
std::filesystem::path FormDefinitionOf(std::string_view ClassName);
