#include "engine/MMObj.h"

#include "platform/classlib/screen.h"
#include "platform/win/kernel32/module.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/cursor.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// The message table, string ids 28000 + n.
struct ErrorText
{
    std::uint16_t number;
    std::string_view text;
};

constexpr ErrorText errorTexts[] = {
    {60, "Change to property while device was open"},
    {61, "Invalid DeviceID"},
    {62, "Invalid WaveFormat"},
    {64, "Unable to allocate memory for wave header"},
    {86, "Specified error number is out of range (unknown error)"},
    {87, "The actual device can''t record this format"},
    {88, "Could not create thread"},
    {89, "Invalid wave format"},
    {160, "No wave audio recording device found"},
    {162, "Unable to open device"},
    {163, "Unable to close device"},
};

// The engine's cursor images are ours to draw; each stands in as a system shape. The
// oscilloscope's selection uses 2003 (inside it), 2004 (moving it) and 2009.
LPCSTR cursorShape(int id)
{
    switch (id) {
    case 2003:
        return IDC_HAND;
    case 2004:
        return IDC_SIZEALL;
    case 2009:
        return IDC_SIZEWE;
    default:
        return IDC_ARROW;
    }
}

bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

void registerEngineCursors()
{
    const HINSTANCE program = GetModuleHandleA(nullptr);
    for (int id = FirstEngineCursor; id <= LastEngineCursor; ++id) {
        user32::LinkCursorResource(static_cast<WORD>(id), cursorShape(id));
        Screen->SetCursors(id, LoadCursorA(program, MAKEINTRESOURCEA(static_cast<WORD>(id))));
    }
}

bool startUnit()
{
    registerEngineCursors();
    RegisterIntegerConsts("TMMDeviceId", &IdentToDeviceId, &DeviceIdToIdent);
    return true;
}

[[maybe_unused]] const bool unitStarted = startUnit();

} // namespace

// TMMObject

TClass TMMObject::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TMMObject, TPersistent>("TMMObject").Build();
    return &info;
}

void TMMObject::BeginUpdate()
{
    if (updateCount_ == 0)
        SetUpdateState(true);
    ++updateCount_;
}

void TMMObject::EndUpdate()
{
    --updateCount_;
    if (updateCount_ == 0)
        SetUpdateState(false);
}

void TMMObject::SetUpdateState(bool Updating)
{
    if (Updating)
        Changing();
    else
        Changed();
}

void TMMObject::Changing()
{
    if (updateCount_ == 0 && OnChanging)
        OnChanging(this);
}

void TMMObject::Changed()
{
    if (updateCount_ == 0 && OnChange)
        OnChange(this);
}

// TMMComponent

TClass TMMComponent::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TMMComponent, TComponent>("TMMComponent").Build();
    return &info;
}

void TMMComponent::SetDesignMode(bool Value)
{
    if (Value != ComponentState().Contains(TComponentStateItem::csDesigning))
        ChangeDesignMode(Value);
}

void TMMComponent::ChangeDesignMode(bool Value)
{
    SetDesigning(Value, true);
}

TClass TMMNonVisualComponent::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMNonVisualComponent, TMMComponent>("TMMNonVisualComponent").Build();
    return &info;
}

// TMMThreadEx

TClass TMMThreadEx::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TMMThreadEx, TThread>("TMMThreadEx").Build();
    return &info;
}

bool TMMThreadEx::SetPriority(TThreadPriority Priority)
{
    return SetThreadPriority(Handle(), MMThreadPriorities[static_cast<std::size_t>(Priority)]) !=
           FALSE;
}

// Device identifiers

bool DeviceIdToIdent(std::int32_t DeviceId, std::string &Ident)
{
    switch (DeviceId) {
    case InvalidId:
        Ident = "InvalidId";
        return true;
    case MapperId:
        Ident = "MapperId";
        return true;
    default:
        return false;
    }
}

bool IdentToDeviceId(const std::string &Ident, std::int32_t &DeviceId)
{
    if (sameText(Ident, "InvalidId")) {
        DeviceId = InvalidId;
        return true;
    }
    if (sameText(Ident, "MapperId")) {
        DeviceId = MapperId;
        return true;
    }
    return false;
}

// The message table

std::string LoadErrorText(std::uint16_t n)
{
    for (const ErrorText &entry : errorTexts)
        if (entry.number == n)
            return std::string(entry.text);
    return {};
}
