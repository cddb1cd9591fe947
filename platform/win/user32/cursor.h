#pragma once

// Cursors. Every cursor is drawn as one of the system's shapes: the system cursors are those
// shapes, and a cursor resource of the program stands in as the shape it was linked with.

#include "platform/win/windef.h"

constexpr bool IS_INTRESOURCE(LPCSTR name)
{
    return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}
inline LPSTR MAKEINTRESOURCEA(WORD id)
{
    return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(id));
}

inline const LPSTR IDC_ARROW = MAKEINTRESOURCEA(32512);
inline const LPSTR IDC_IBEAM = MAKEINTRESOURCEA(32513);
inline const LPSTR IDC_WAIT = MAKEINTRESOURCEA(32514);
inline const LPSTR IDC_CROSS = MAKEINTRESOURCEA(32515);
inline const LPSTR IDC_UPARROW = MAKEINTRESOURCEA(32516);
inline const LPSTR IDC_SIZENWSE = MAKEINTRESOURCEA(32642);
inline const LPSTR IDC_SIZENESW = MAKEINTRESOURCEA(32643);
inline const LPSTR IDC_SIZEWE = MAKEINTRESOURCEA(32644);
inline const LPSTR IDC_SIZENS = MAKEINTRESOURCEA(32645);
inline const LPSTR IDC_SIZEALL = MAKEINTRESOURCEA(32646);
inline const LPSTR IDC_NO = MAKEINTRESOURCEA(32648);
inline const LPSTR IDC_HAND = MAKEINTRESOURCEA(32649);
inline const LPSTR IDC_APPSTARTING = MAKEINTRESOURCEA(32650);
inline const LPSTR IDC_HELP = MAKEINTRESOURCEA(32651);

// LoadCursorA
// hInstance NULL loads a system cursor; the program's module loads a cursor resource linked
// with LinkCursorResource. Resources are known by number only; a name fails with
// ERROR_RESOURCE_NAME_NOT_FOUND, as does an unknown number.
HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
inline HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName)
{
    return LoadCursorA(hInstance, lpCursorName);
}

namespace user32 {

// Links cursor resource id into the program, drawn as the system cursor shape (an IDC_ value):
// our stand-in for cursor images compiled into the program's resources.
void LinkCursorResource(WORD id, LPCSTR shape);

// The system cursor shape (an IDC_ number) that a cursor is drawn as, or 0 for no cursor; the
// widgets map it to the toolkit's cursor.
WORD CursorShape(HCURSOR cursor);

} // namespace user32
