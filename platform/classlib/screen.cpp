/*
 * Maps the class library's cursor numbers to system cursor handles loaded once at construction and
 * reports the screen size. The default cursor (number 0) lives in its own field; every other
 * number is a map entry. Width and Height come from the values set when those are positive, and
 * otherwise from Qt's primary screen.
 */
#include "platform/classlib/screen.h"

#include "platform/win/user32/cursor.h"

#include <QGuiApplication>
#include <QScreen>

TGlobalObject<TScreen> Screen;

namespace {

// The class library's own cursor numbers and the system shapes they show.
struct StandardCursor
{
    int index;
    LPCSTR shape;
};

// Several numbers share one shape; each still gets its own handle in the constructor.
const StandardCursor standardCursors[] = {
    {-2, IDC_ARROW},        {-3, IDC_CROSS},    {-4, IDC_IBEAM},        {-6, IDC_SIZENESW},
    {-7, IDC_SIZENS},       {-8, IDC_SIZENWSE}, {-9, IDC_SIZEWE},       {-10, IDC_UPARROW},
    {-11, IDC_WAIT},        {-12, IDC_ARROW},   {-13, IDC_NO},          {-14, IDC_SIZEWE},
    {-15, IDC_SIZENS},      {-16, IDC_ARROW},   {-17, IDC_APPSTARTING}, {-18, IDC_NO},
    {-19, IDC_APPSTARTING}, {-20, IDC_HELP},    {-21, IDC_HAND},        {-22, IDC_SIZEALL},
};

// Neither number is in the table: 0 is kept in defaultCursor_, and -1 is stored as a null handle
// in the constructor.
constexpr int crDefaultIndex = 0;
constexpr int crNoneIndex = -1;

QSize primaryScreenSize()
{
    // Without a QGuiApplication (none at all, or a non-GUI one) there is no screen to ask, so the
    // size is 0 by 0.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

} // namespace

TScreen::TScreen(TComponent *AOwner) : TComponent(AOwner)
{
    defaultCursor_ = LoadCursorA(nullptr, IDC_ARROW);
    for (const StandardCursor &cursor : standardCursors)
        cursors_[cursor.index] = LoadCursorA(nullptr, cursor.shape);
    // Cursors(-1) therefore returns null rather than the arrow, until SetCursors(-1, nullptr)
    // erases the entry and it falls back to the default.
    cursors_[crNoneIndex] = nullptr;
}

TClass TScreen::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TScreen, TComponent>("TScreen").Build();
    return &info;
}

HCURSOR TScreen::Cursors(int Index) const
{
    if (Index == crDefaultIndex)
        return defaultCursor_;
    auto found = cursors_.find(Index);
    // Any number without an entry shows the default cursor.
    return found == cursors_.end() ? defaultCursor_ : found->second;
}

void TScreen::SetCursors(int Index, HCURSOR Handle)
{
    if (Index == crDefaultIndex) {
        // A null handle for the default reloads the arrow instead of leaving no default cursor.
        defaultCursor_ = Handle ? Handle : LoadCursorA(nullptr, IDC_ARROW);
        return;
    }
    if (Handle)
        cursors_[Index] = Handle;
    else
        cursors_.erase(Index);
}

int TScreen::Width() const
{
    // Zero or a negative width set means "not set" and falls back to the real screen.
    return width_ > 0 ? width_ : primaryScreenSize().width();
}

int TScreen::Height() const
{
    return height_ > 0 ? height_ : primaryScreenSize().height();
}
