/*
 * Implements the wave-in entry points over the capture drivers. waveInOpen checks the flags,
 * format and device, opens a capture stream, wraps it in a CaptureSession and records it under a
 * new handle in openDevices. Every later call looks the handle up under handleMutex and then works
 * on a shared_ptr copy of the session outside the lock. Notifications reach the caller through the
 * Notifier stored with the handle: WIM_OPEN on open, WIM_DATA for each filled buffer, and
 * WIM_CLOSE after a close.
 */
#include "platform/win/winmm/wavein.h"

#include "platform/win/user32/message.h"
#include "platform/win/user32/window.h"
#include "platform/win/winmm/drivers/capturesession.h"
#include "platform/win/winmm/drivers/devicelist.h"
#include "platform/win/winmm/drivers/openrefusal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

using winmm::CaptureSession;

// CALLBACK_TYPEMASK is listed whole, so any callback bits pass this test and the kind is checked
// separately in waveInOpen; any bit outside these answers MMSYSERR_INVALFLAG.
constexpr DWORD knownOpenFlags =
    WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | WAVE_MAPPED | WAVE_FORMAT_DIRECT | CALLBACK_TYPEMASK;

// Delivers a notification the way the open asked for.
class Notifier
{
public:
    Notifier(HWAVEIN hwi, DWORD kind, DWORD_PTR target, DWORD_PTR instance)
        : hwi_(hwi), kind_(kind), target_(target), instance_(instance)
    {
    }

    // CALLBACK_FUNCTION calls the target on the calling thread, with the handle first and param as
    // dwParam1. CALLBACK_WINDOW posts instead, so the window sees the message later, with the
    // handle as wParam and param as lParam. CALLBACK_NULL, the only other kind a real open lets
    // through, delivers nothing.
    void operator()(UINT message, DWORD_PTR param) const
    {
        if (kind_ == CALLBACK_FUNCTION) {
            reinterpret_cast<LPWAVECALLBACK>(target_)(hwi_, message, instance_, param, 0);
        } else if (kind_ == CALLBACK_WINDOW) {
            PostMessageA(reinterpret_cast<HWND>(target_), message, reinterpret_cast<WPARAM>(hwi_),
                         static_cast<LPARAM>(param));
        }
    }

private:
    HWAVEIN hwi_;
    DWORD kind_;
    DWORD_PTR target_;
    DWORD_PTR instance_;
};

// What a handle stands for. deviceId is the number given to waveInOpen, kept as given, so the
// mapper stays WAVE_MAPPER.
struct OpenDevice
{
    std::shared_ptr<CaptureSession> session;
    UINT deviceId;
    Notifier notify;
};

// Guards openDevices and lastHandle. Handles count up from 1 and are not handed out twice, so a
// stale handle finds no entry rather than another device.
std::mutex handleMutex;
std::map<HWAVEIN, OpenDevice> openDevices;
std::uintptr_t lastHandle = 0;

// The shared_ptr copy keeps the session alive after the lock is dropped, even if waveInClose
// erases the entry meanwhile; an unknown handle gives nullptr.
std::shared_ptr<CaptureSession> sessionOf(HWAVEIN hwi)
{
    std::lock_guard lock(handleMutex);
    auto found = openDevices.find(hwi);
    return found == openDevices.end() ? nullptr : found->second.session;
}

// The device numbers a caller may pass for the mapper: WAVE_MAPPER, and -1 widened to the
// pointer's width by callers that hold the number signed.
bool isMapper(UINT_PTR id)
{
    return id == WAVE_MAPPER || id == static_cast<UINT_PTR>(-1);
}

// We record 16-bit stereo PCM only, which is what every caller of the meter asks for.
bool isStereo16(const WAVEFORMATEX &format)
{
    // At 44100 Hz, for example, nBlockAlign must equal captureFrameBytes and nAvgBytesPerSec must
    // be 44100 × captureFrameBytes. cbSize is not looked at, and whether the rate itself can be
    // recorded is left to the device's open.
    return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels == 2 &&
           format.wBitsPerSample == 16 && format.nBlockAlign == winmm::captureFrameBytes &&
           format.nSamplesPerSec > 0 &&
           format.nAvgBytesPerSec == format.nSamplesPerSec * winmm::captureFrameBytes;
}

} // namespace

// waveInGetNumDevs
// Asks the drivers afresh on every call, so the numbering follows the devices present now.
UINT waveInGetNumDevs()
{
    return winmm::enumerateCaptureDevices();
}

// waveInGetDevCapsA
// A device that cannot be asked now (busy, sound server down) reports no formats rather than
// failing, so that its name still shows.
MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic)
{
    if (!pwic) {
        return MMSYSERR_INVALPARAM;
    }
    // With a 64-bit UINT_PTR, a number wider than 32 bits is refused here unless it is the widened
    // -1. Smaller numbers and WAVE_MAPPER go on to captureDevice.
    if (uDeviceID > WAVE_MAPPER && !isMapper(uDeviceID)) {
        return MMSYSERR_BADDEVICEID;
    }
    std::shared_ptr<winmm::CaptureDevice> device =
        winmm::captureDevice(isMapper(uDeviceID) ? WAVE_MAPPER : static_cast<UINT>(uDeviceID));
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    winmm::CaptureCapabilities caps;
    if (device->capabilities(caps) != MMSYSERR_NOERROR) {
        // The record below is still filled from the device's name and version, so only the
        // capability fields fall back.
        caps = {0, 2};
    }
    // The record is zeroed first, so wMid, wPid and the bytes after the name stay 0. szPname is
    // always terminated, because at most MAXPNAMELEN - 1 = 31 bytes are copied; a 40-character
    // name keeps its first 31.
    WAVEINCAPSA full{};
    full.vDriverVersion = device->driverVersion();
    std::string name = device->name();
    std::memcpy(full.szPname, name.c_str(), std::min<std::size_t>(name.size(), MAXPNAMELEN - 1));
    full.dwFormats = caps.formats;
    full.wChannels = caps.channels;
    // Only the first cbwic bytes reach the caller, so a shorter record is filled as far as it
    // goes: with cbwic 8, just wMid, wPid and vDriverVersion.
    std::memcpy(pwic, &full, std::min<std::size_t>(cbwic, sizeof full));
    return MMSYSERR_NOERROR;
}

// waveInGetErrorTextA
// Where the last waveInOpen on this thread was refused with mmrError for a reason the device
// gave, the text goes on with that reason.
MMRESULT waveInGetErrorTextA(MMRESULT mmrError, LPSTR pszText, UINT cchText)
{
    // A null buffer is allowed when cchText is 0. Nothing is written then, and a known code still
    // answers MMSYSERR_NOERROR.
    if (!pszText && cchText > 0) {
        return MMSYSERR_INVALPARAM;
    }
    const char *known = multimediaErrorText(mmrError);
    if (!known) {
        // An unknown code leaves an empty string wherever there is room for one.
        if (cchText > 0) {
            pszText[0] = '\0';
        }
        return MMSYSERR_BADERRNUM;
    }
    std::string text = known;
    if (std::string reason = winmm::openRefusalReason(mmrError); !reason.empty()) {
        text += ' ' + reason;
    }
    if (cchText > 0) {
        // The text is cut to leave room for the terminator: cchText 10 keeps 9 characters.
        std::size_t length = std::min<std::size_t>(text.size(), cchText - 1);
        std::memcpy(pszText, text.data(), length);
        pszText[length] = '\0';
    }
    return MMSYSERR_NOERROR;
}

// waveInOpen
// Records 16-bit stereo PCM only; other formats answer WAVERR_BADFORMAT. CALLBACK_THREAD and
// CALLBACK_EVENT are not supported and answer MMSYSERR_NOTSUPPORTED.
MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen)
{
    // Cleared first, so a reason kept from an earlier refused open on this thread cannot be
    // appended to the text of this call's result.
    winmm::forgetOpenRefusal();
    const bool query = fdwOpen & WAVE_FORMAT_QUERY;
    const DWORD kind = fdwOpen & CALLBACK_TYPEMASK;
    if (fdwOpen & ~knownOpenFlags) {
        return MMSYSERR_INVALFLAG;
    }
    // A format query returns no handle, so phwi may be null only then.
    if (!pwfx || (!query && !phwi)) {
        return MMSYSERR_INVALPARAM;
    }
    if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION && kind != CALLBACK_WINDOW &&
        kind != CALLBACK_THREAD && kind != CALLBACK_EVENT) {
        return MMSYSERR_INVALFLAG;
    }
    // With WAVE_FORMAT_QUERY these kinds pass, because a query never sends a notification.
    if (!query && (kind == CALLBACK_THREAD || kind == CALLBACK_EVENT)) {
        return MMSYSERR_NOTSUPPORTED;
    }
    // Callback targets are checked only for a real open.
    if (!query && ((kind == CALLBACK_FUNCTION && !dwCallback) ||
                   (kind == CALLBACK_WINDOW && !IsWindow(reinterpret_cast<HWND>(dwCallback))))) {
        return MMSYSERR_INVALPARAM;
    }
    // The device is looked up before the format is checked, so a bad number answers
    // MMSYSERR_BADDEVICEID even when the format is also wrong.
    std::shared_ptr<winmm::CaptureDevice> device = winmm::captureDevice(uDeviceID);
    if (!device) {
        return MMSYSERR_BADDEVICEID;
    }
    if (!isStereo16(*pwfx)) {
        return WAVERR_BADFORMAT;
    }
    if (query) {
        // A query asks the device whether it can record at this rate without keeping a stream.
        return device->open(pwfx->nSamplesPerSec, nullptr);
    }

    std::unique_ptr<winmm::CaptureStream> stream;
    if (MMRESULT result = device->open(pwfx->nSamplesPerSec, &stream); result != MMSYSERR_NOERROR) {
        return result;
    }
    HWAVEIN hwi;
    {
        std::lock_guard lock(handleMutex);
        // The handle is taken under the lock, but the session is built outside it.
        hwi = reinterpret_cast<HWAVEIN>(++lastHandle);
    }
    Notifier notify(hwi, kind, dwCallback, dwInstance);
    // The lambda holds its own copy of the Notifier, so WIM_DATA reaches the caller with the
    // header without looking the handle up again.
    auto session =
        CaptureSession::create(std::move(stream), pwfx->nSamplesPerSec, [notify](WAVEHDR *header) {
            notify(WIM_DATA, reinterpret_cast<DWORD_PTR>(header));
        });
    {
        std::lock_guard lock(handleMutex);
        // The entry is in place and *phwi is set before WIM_OPEN goes out, so a callback that uses
        // the handle at once finds it.
        openDevices.insert_or_assign(hwi, OpenDevice{session, uDeviceID, notify});
    }
    *phwi = hwi;
    notify(WIM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

// waveInClose
MMRESULT waveInClose(HWAVEIN hwi)
{
    std::shared_ptr<CaptureSession> session;
    // This is an optional because Notifier has no default constructor. It is copied out so that
    // WIM_CLOSE can still be sent after the entry is gone.
    std::optional<Notifier> notify;
    {
        std::lock_guard lock(handleMutex);
        auto found = openDevices.find(hwi);
        if (found == openDevices.end()) {
            return MMSYSERR_INVALHANDLE;
        }
        session = found->second.session;
        notify = found->second.notify;
    }
    // The close runs outside the lock. If the session refuses to close, its result is returned and
    // the handle stays registered and usable.
    if (MMRESULT result = session->close(); result != MMSYSERR_NOERROR) {
        return result;
    }
    {
        std::lock_guard lock(handleMutex);
        openDevices.erase(hwi);
    }
    (*notify)(WIM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

// waveInPrepareHeader
MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    if (!sessionOf(hwi)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!pwh || cbwh < sizeof(WAVEHDR) || !pwh->lpData) {
        return MMSYSERR_INVALPARAM;
    }
    // This only sets WHDR_PREPARED; the session is not told about the header here.
    pwh->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// waveInUnprepareHeader
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    std::shared_ptr<CaptureSession> session = sessionOf(hwi);
    if (!session) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!pwh || cbwh < sizeof(WAVEHDR)) {
        return MMSYSERR_INVALPARAM;
    }
    // Whether the header can be unprepared is decided by the session.
    return session->unprepare(pwh);
}

// waveInAddBuffer
// A buffer shorter than one frame cannot be filled and answers MMSYSERR_INVALPARAM.
MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    std::shared_ptr<CaptureSession> session = sessionOf(hwi);
    if (!session) {
        return MMSYSERR_INVALHANDLE;
    }
    // A dwBufferLength below captureFrameBytes could not hold even one frame.
    if (!pwh || cbwh < sizeof(WAVEHDR) || !pwh->lpData ||
        pwh->dwBufferLength < winmm::captureFrameBytes) {
        return MMSYSERR_INVALPARAM;
    }
    return session->addBuffer(pwh);
}

// waveInStart
MMRESULT waveInStart(HWAVEIN hwi)
{
    std::shared_ptr<CaptureSession> session = sessionOf(hwi);
    return session ? session->start() : MMSYSERR_INVALHANDLE;
}

// waveInStop
MMRESULT waveInStop(HWAVEIN hwi)
{
    std::shared_ptr<CaptureSession> session = sessionOf(hwi);
    return session ? session->stop() : MMSYSERR_INVALHANDLE;
}

// waveInReset
MMRESULT waveInReset(HWAVEIN hwi)
{
    std::shared_ptr<CaptureSession> session = sessionOf(hwi);
    return session ? session->reset() : MMSYSERR_INVALHANDLE;
}

// waveInGetPosition
// Answers TIME_SAMPLES and TIME_BYTES; any other kind is answered in TIME_BYTES, as Windows
// drivers do for kinds they lack.
MMRESULT waveInGetPosition(HWAVEIN hwi, LPMMTIME pmmt, UINT cbmmt)
{
    std::shared_ptr<CaptureSession> session = sessionOf(hwi);
    if (!session) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!pmmt || cbmmt < sizeof(MMTIME)) {
        return MMSYSERR_INVALPARAM;
    }
    DWORD bytes = 0;
    if (MMRESULT result = session->positionBytes(bytes); result != MMSYSERR_NOERROR) {
        return result;
    }
    if (pmmt->wType == TIME_SAMPLES) {
        // With the 4-byte frame of 16-bit stereo, 4000 bytes read back as 1000 samples, and any
        // partial frame is dropped by the division.
        pmmt->u.sample = bytes / winmm::captureFrameBytes;
    } else {
        // wType is rewritten so the caller can see which kind it received.
        pmmt->wType = TIME_BYTES;
        pmmt->u.cb = bytes;
    }
    return MMSYSERR_NOERROR;
}

// waveInGetID
MMRESULT waveInGetID(HWAVEIN hwi, UINT *puDeviceID)
{
    if (!puDeviceID) {
        return MMSYSERR_INVALPARAM;
    }
    // The map is read directly under the lock, since only the stored device number is needed and
    // not the session.
    std::lock_guard lock(handleMutex);
    auto found = openDevices.find(hwi);
    if (found == openDevices.end()) {
        return MMSYSERR_INVALHANDLE;
    }
    *puDeviceID = found->second.deviceId;
    return MMSYSERR_NOERROR;
}
