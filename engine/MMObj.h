#pragma once

// What every engine component and display control shares: the persistent object with its
// update counter and change events, the component bases, the worker-thread base with its
// priority map, device identifiers, the units' exception classes and the message table.

#include "platform/classlib/classes.h"
#include "platform/classlib/sysutils.h"
#include "platform/classlib/threads.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TMMObject : public TPersistent
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void BeginUpdate();
    void EndUpdate();

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

protected:
    virtual void SetUpdateState(bool Updating);
    virtual void Changing();
    // Subclasses call it after every effective change of a property.
    virtual void Changed();

private:
    std::int32_t updateCount_ = 0;
};

class TMMComponent : public TComponent
{
public:
    using TComponent::TComponent;
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    virtual void SetDesignMode(bool Value);
    virtual void ChangeDesignMode(bool Value);
};

class TMMNonVisualComponent : public TMMComponent
{
public:
    using TMMComponent::TMMComponent;
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }
};

class TMMThreadEx : public TThread
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Sets the thread's Windows priority from the map; true when Windows accepted it. It may
    // be called on the main thread for a running worker and on the worker for itself.
    bool SetPriority(TThreadPriority Priority);
};

// The Windows thread priority of each class-library priority, in the order of TThreadPriority.
inline constexpr std::array<int, 7> MMThreadPriorities = {-15, -2, -1, 0, 1, 2, 15};

// Where a device or timer component handles what its driver delivers: posted to a hidden window
// of its own, in the driver's callback, or on a worker thread of its own.
enum class TMMCBMode
{
    cmWindow,
    cmCallback,
    cmThread
};

template <> struct TEnumTraits<TMMCBMode>
{
    static constexpr std::string_view Name = "TMMCBMode";
    static constexpr std::string_view Identifiers[] = {"cmWindow", "cmCallback", "cmThread"};
};

// A wave device index; 0 and up is a device number.
using TMMDeviceId = std::int32_t;
inline constexpr TMMDeviceId MapperId = -1;
inline constexpr TMMDeviceId InvalidId = -2;

// The identifiers the stored window definitions write in place of the two named values;
// identifiers compare without regard to case. Registered with the class library under the
// type name "TMMDeviceId".
bool DeviceIdToIdent(std::int32_t DeviceId, std::string &Ident);
bool IdentToDeviceId(const std::string &Ident, std::int32_t &DeviceId);

// One exception class per unit; each carries only its message.
class EMMWaveInError : public Exception
{
public:
    using Exception::Exception;
};

class EMMConnectorError : public Exception
{
public:
    using Exception::Exception;
};

class EMMHiTimerError : public Exception
{
public:
    using Exception::Exception;
};

class EMMPeakError : public Exception
{
public:
    using Exception::Exception;
};

class EMMDIBError : public Exception
{
public:
    using Exception::Exception;
};

class EMMScaleError : public Exception
{
public:
    using Exception::Exception;
};

class EMMLevelError : public Exception
{
public:
    using Exception::Exception;
};

class EMMOscopeError : public Exception
{
public:
    using Exception::Exception;
};

// The text of message n (string id 28000 + n); empty when there is none.
std::string LoadErrorText(std::uint16_t n);

// The first and last of the engine's cursors, registered with the screen at start.
inline constexpr int FirstEngineCursor = 2001;
inline constexpr int LastEngineCursor = 2031;
