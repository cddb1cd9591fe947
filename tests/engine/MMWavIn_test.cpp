/*
 * Tests a wave-in capture component by deriving ScriptedWaveIn from it and swapping its driver
 * entry points for lambdas that log each call, answer from a DriverScript, and post the driver's
 * open, close and data messages to the window the component passed to waveInOpen. A test sets
 * failures or timing in the script, drives Open, Start, Pause, Restart, Stop or Close, and then
 * pumps the message queue so posted messages reach the component. It then checks the raised
 * message text, the count of OnError firings, the state, the handle and the buffers. The last two
 * tests use the unscripted TMMWaveIn with the platform's real wave-in functions and devices.
 */
#include "engine/MMWavIn.h"

#include "platform/classlib/application.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// What the scripted driver answers with; a test sets it through the constructor's configure
// function or changes it directly between calls.
struct DriverScript
{
    // Returned by waveInGetNumDevs; the tests show that with 0 even device ID 0 is rejected as
    // InvalidId.
    UINT numDevs = 2;
    // Reported as dwFormats in the device caps; the meter's 44100 Hz 16-bit stereo needs
    // WAVE_FORMAT_4S16, so dropping that bit makes Open fail.
    DWORD formats = WAVE_FORMAT_4S16 | WAVE_FORMAT_48S16 | WAVE_FORMAT_1M08;
    // Results by function name; a missing entry succeeds.
    std::map<std::string, MMRESULT> fail;
    // When false, a successful waveInOpen posts no MM_WIM_OPEN, leaving the component to wait for
    // it.
    bool sendOpen = true;
    // When false, a successful waveInClose posts no MM_WIM_CLOSE; the silent case in
    // CloseSwallowsItsFailures relies on this.
    bool sendClose = true;
    // When set, the open message arrives during that wait of the component (1-based).
    int openDuringWait = 0;
    // When set, waveInGetPosition reports TIME_BYTES instead of leaving the caller's requested
    // time type.
    bool positionInBytes = false;
};

// A scripted driver: the test class fills EntryPoints with functions that answer from Script,
// post the driver's window messages as a current Windows does (CALLBACK_WINDOW), and hand back
// queued buffers when the test says so.
class ScriptedWaveIn : public TMMCustomWaveIn
{
public:
    // configure runs before FinishCreate, so what the component reads while it is created already
    // comes from the script: the zero-device test sees NumDevs 0 right after construction.
    explicit ScriptedWaveIn(const std::function<void(DriverScript &)> &configure = {})
        : TMMCustomWaveIn(nullptr)
    {
        if (configure) {
            configure(script);
        }
        FinishCreate();
        // Counts every OnError firing so tests can compare totals per operation.
        OnError = [this](TObject *) { ++errors; };
        // Each component wait is counted, and the wait whose number equals openDuringWait posts
        // the open message, modelling a driver that answers late.
        DriverDelay = [this](std::uint32_t ms, bool pump) {
            ++waits;
            if (waits == this->script.openDuringWait) {
                post(MM_WIM_OPEN, 0);
            }
            // The count of waits matters here, not their length.
            DelayMs(ms > 0 ? 1 : 0, pump);
        };
    }

    // Hands back the oldest queued buffer with bytes recorded, as the driver's data message.
    bool returnBuffer(DWORD bytes)
    {
        // False on an empty queue, which is what ends the drain loop in the scripted waveInReset.
        if (queued.empty()) {
            return false;
        }
        WAVEHDR *header = queued.front();
        queued.pop_front();
        // Clamped to the buffer's length: returnBuffer(9000) on an 8192-byte buffer records 8192,
        // and returnBuffer(0) hands a buffer back empty.
        header->dwBytesRecorded = std::min(bytes, header->dwBufferLength);
        // Marked done as a driver marks a filled buffer before its data message.
        header->dwFlags |= WHDR_DONE;
        post(MM_WIM_DATA, reinterpret_cast<LPARAM>(header));
        return true;
    }

    // Posted driver messages reach the component only when the queue is processed, so tests call
    // this after returnBuffer.
    void pump() { Application->ProcessMessages(); }

    // The base destructor closes the device through EntryPoints, whose functions use this
    // object's members: close while they exist.
    ~ScriptedWaveIn() override
    {
        // Clearing the scripted failures lets the closing calls succeed whatever the test left
        // set.
        script.fail.clear();
        Close();
    }

    DriverScript script;
    // Names of the scripted calls in order; a format query is logged as "query".
    std::vector<std::string> calls;
    // Headers added by waveInAddBuffer and not yet handed back, oldest first.
    std::deque<WAVEHDR *> queued;
    int errors = 0;
    int waits = 0;
    // The callback window from the last successful waveInOpen; post sends there, so posting before
    // an open has no target window.
    HWND window = nullptr;

protected:
    void InitWaveInAPI() override
    {
        // Logs the name, then returns the scripted failure or success; every entry point except
        // waveInGetNumDevs, waveInGetErrorTextA and waveInGetID goes through it.
        auto result = [this](const char *name) {
            calls.emplace_back(name);
            auto found = script.fail.find(name);
            return found == script.fail.end() ? MMSYSERR_NOERROR : found->second;
        };
        EntryPoints.waveInGetNumDevs = [this] { return script.numDevs; };
        // On success the caps are zeroed, then given the name, version and formats that
        // WaveInProperties checks, and two channels.
        EntryPoints.waveInGetDevCapsA = [this, result](UINT_PTR, LPWAVEINCAPSA caps, UINT) {
            MMRESULT r = result("waveInGetDevCapsA");
            if (r == MMSYSERR_NOERROR) {
                *caps = {};
                std::snprintf(caps->szPname, sizeof caps->szPname, "Scripted");
                caps->vDriverVersion = 0x0203;
                caps->dwFormats = script.formats;
                caps->wChannels = 2;
            }
            return r;
        };
        // Unless scripted to fail, uses the system's own text, so driverText builds the same
        // message the component shows.
        EntryPoints.waveInGetErrorTextA = [this](MMRESULT code, LPSTR text, UINT size) {
            if (script.fail.count("waveInGetErrorTextA")) {
                return MMSYSERR_BADERRNUM;
            }
            return waveInGetErrorTextA(code, text, size);
        };
        EntryPoints.waveInOpen = [this, result](LPHWAVEIN phwi, UINT, LPCWAVEFORMATEX,
                                                DWORD_PTR callback, DWORD_PTR, DWORD flags) {
            // A format query is logged as "query", so a scripted "waveInOpen" failure hits only
            // the real open and not the capability check.
            if (flags & WAVE_FORMAT_QUERY) {
                return result("query");
            }
            MMRESULT r = result("waveInOpen");
            if (r == MMSYSERR_NOERROR) {
                // The component must ask for window callbacks; the messages are posted to that
                // window.
                EXPECT_EQ(flags & CALLBACK_TYPEMASK, CALLBACK_WINDOW);
                window = reinterpret_cast<HWND>(callback);
                *phwi = handle;
                // Posted at once only when no wait is scripted to deliver it instead.
                if (script.sendOpen && script.openDuringWait == 0) {
                    post(MM_WIM_OPEN, 0);
                }
            }
            return r;
        };
        EntryPoints.waveInClose = [this, result](HWAVEIN) {
            MMRESULT r = result("waveInClose");
            if (r == MMSYSERR_NOERROR && script.sendClose) {
                post(MM_WIM_CLOSE, 0);
            }
            return r;
        };
        EntryPoints.waveInPrepareHeader = [result](HWAVEIN, LPWAVEHDR header, UINT) {
            MMRESULT r = result("waveInPrepareHeader");
            if (r == MMSYSERR_NOERROR) {
                header->dwFlags |= WHDR_PREPARED;
            }
            return r;
        };
        EntryPoints.waveInUnprepareHeader = [result](HWAVEIN, LPWAVEHDR header, UINT) {
            MMRESULT r = result("waveInUnprepareHeader");
            if (r == MMSYSERR_NOERROR) {
                header->dwFlags &= ~WHDR_PREPARED;
            }
            return r;
        };
        EntryPoints.waveInAddBuffer = [this, result](HWAVEIN, LPWAVEHDR header, UINT) {
            MMRESULT r = result("waveInAddBuffer");
            if (r == MMSYSERR_NOERROR) {
                queued.push_back(header);
            }
            return r;
        };
        EntryPoints.waveInStart = [result](HWAVEIN) { return result("waveInStart"); };
        EntryPoints.waveInStop = [result](HWAVEIN) { return result("waveInStop"); };
        EntryPoints.waveInReset = [this, result](HWAVEIN) {
            MMRESULT r = result("waveInReset");
            // Windows hands every queued buffer back, done.
            while (r == MMSYSERR_NOERROR && returnBuffer(0)) {
            }
            return r;
        };
        EntryPoints.waveInGetPosition = [this, result](HWAVEIN, LPMMTIME time, UINT) {
            MMRESULT r = result("waveInGetPosition");
            // Whatever the result, the sample position reads 0.
            if (script.positionInBytes) {
                time->wType = TIME_BYTES;
            }
            time->u.sample = 0;
            return r;
        };
        // Always unsupported, with no log entry, whatever the script holds.
        EntryPoints.waveInGetID = [](HWAVEIN, UINT *) { return MMSYSERR_NOTSUPPORTED; };
    }

private:
    // wParam carries the fake device handle, as the driver messages do.
    void post(UINT message, LPARAM lParam)
    {
        PostMessageA(window, message, reinterpret_cast<WPARAM>(handle), lParam);
    }

    // A fixed non-null handle; the scripted functions never dereference it, and tests check
    // WaveInHandle returns to null.
    HWAVEIN handle = reinterpret_cast<HWAVEIN>(0x1234);
};

// The system's text for a driver code, used to build the message a test expects.
std::string driverText(MMRESULT code)
{
    char text[256];
    waveInGetErrorTextA(code, text, sizeof text);
    return text;
}

// Joins a call's prefix and text with "\n\r", giving for example "WaveInOpen:" then the driver's
// text on the next line.
std::string prefixed(const std::string &prefix, const std::string &text)
{
    return prefix + "\n\r" + text;
}

// The meter's settings of an input.
void configureLikeTheMeter(TMMCustomWaveIn &wave)
{
    // Two 8192-byte buffers of 44100 Hz 16-bit stereo on the mapper, the settings the failure and
    // timing tests rely on.
    wave.SetBufferSize(8192);
    wave.SetNumBuffers(2);
    wave.SetMode(TMMMode::mStereo);
    wave.SetBitLength(TMMBits::b16Bit);
    wave.SetSampleRate(44100);
    wave.SetDeviceID(MapperId);
}

// Yields the Message of an EMMWaveInError, or a fixed marker when nothing is raised; any other
// exception escapes to the test.
std::string raisedBy(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EMMWaveInError &e) {
        return e.Message;
    }
    return "(nothing raised)";
}

struct FailureCase
{
    const char *operation;
    const char *failingCall;
    MMRESULT code;
    const char *prefix;
    // Expected OnError firings for the case, as the comment above the test explains.
    int errors;
};

// Any name other than the four listed runs Stop.
void run(TMMCustomWaveIn &wave, const std::string &operation)
{
    if (operation == "Open") {
        wave.Open();
    } else if (operation == "Start") {
        wave.Start();
    } else if (operation == "Pause") {
        wave.Pause();
    } else if (operation == "Restart") {
        wave.Restart();
    } else {
        wave.Stop();
    }
}

// Every failing driver call of Open, Start, Pause, Restart and Stop fires OnError (by Error and
// again by the failing operation; three times when the Open inside Start fails, four times when
// the close that follows stops the device again and that fails too), leaves the component closed
// without a handle, and raises its message behind the call's prefix.
TEST(WaveInFailures, EachDriverFailureRaisesItsPrefixedMessageAndCloses)
{
    const std::vector<FailureCase> cases{
        {"Open", "waveInOpen", MMSYSERR_ALLOCATED, "WaveInOpen:", 2},
        {"Open", "waveInPrepareHeader", MMSYSERR_NOMEM, "WaveInPrepareHeader:", 2},
        {"Start", "waveInOpen", MMSYSERR_ALLOCATED, "WaveInOpen:", 3},
        {"Start", "waveInAddBuffer", WAVERR_UNPREPARED, "WaveInAddBuffer:", 2},
        {"Start", "waveInStart", MMSYSERR_NODRIVER, "WaveInStart:", 2},
        {"Pause", "waveInStop", MMSYSERR_NODRIVER, "WaveInPause:", 4},
        {"Restart", "waveInStart", MMSYSERR_NODRIVER, "WaveInRestart:", 2},
        {"Stop", "waveInStop", MMSYSERR_NODRIVER, "WaveInStop:", 4},
        {"Stop", "waveInReset", MMSYSERR_NODRIVER, "WaveInReset:", 4},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " with " + c.failingCall + " failing");
        ScriptedWaveIn wave;
        configureLikeTheMeter(wave);
        const std::string operation = c.operation;
        // Bring the component to where the operation makes the failing call.
        if (operation == "Pause" || operation == "Stop" || operation == "Restart") {
            wave.Start();
        }
        if (operation == "Restart") {
            wave.Pause();
        }
        // Zeroed after the set-up so only the failing operation's firings count.
        wave.errors = 0;
        wave.script.fail[c.failingCall] = c.code;
        EXPECT_EQ(raisedBy([&] { run(wave, operation); }), prefixed(c.prefix, driverText(c.code)));
        EXPECT_EQ(wave.errors, c.errors);
        EXPECT_TRUE(wave.GetState() == TMMWaveInStates{TMMWaveInState::wsClosed});
        EXPECT_EQ(wave.WaveInHandle, nullptr);
        EXPECT_EQ(wave.GetBuffer(0), nullptr) << "the buffers are back in the pool";
    }
}

// Close returns normally in every case; its own failures only fire OnError.
TEST(WaveInFailures, CloseSwallowsItsFailures)
{
    // Each close step that can fail is tried on a started device; Close must return and fire
    // OnError once.
    for (const char *call : {"waveInClose", "waveInUnprepareHeader"}) {
        SCOPED_TRACE(call);
        ScriptedWaveIn wave;
        configureLikeTheMeter(wave);
        wave.Start();
        wave.errors = 0;
        wave.script.fail[call] = MMSYSERR_ERROR;
        EXPECT_NO_THROW(wave.Close());
        EXPECT_EQ(wave.errors, 1);
    }
    // Without a close message, Close waits its full 100 waits and then fires OnError once.
    ScriptedWaveIn silent([](DriverScript &s) { s.sendClose = false; });
    configureLikeTheMeter(silent);
    silent.Open();
    silent.errors = 0;
    silent.waits = 0;
    EXPECT_NO_THROW(silent.Close());
    EXPECT_EQ(silent.errors, 1) << "message 163 after the close message never came";
    EXPECT_EQ(silent.waits, 100);
}

TEST(WaveInOpen, ChecksThatStandAloneLeaveEverythingUntouched)
{
    // With no devices, device 0 falls back to InvalidId and Open raises message 160 without a
    // prefix.
    ScriptedWaveIn none([](DriverScript &s) { s.numDevs = 0; });
    EXPECT_EQ(none.NumDevs, 0);
    none.SetDeviceID(0);
    EXPECT_EQ(none.GetDeviceID(), InvalidId);
    EXPECT_EQ(raisedBy([&] { none.Open(); }), LoadErrorText(160));
    EXPECT_EQ(none.errors, 1);

    ScriptedWaveIn wave;
    // NumDevs is one past the last valid ID, so it too becomes InvalidId.
    wave.SetDeviceID(wave.NumDevs);
    EXPECT_EQ(wave.GetDeviceID(), InvalidId);
    EXPECT_EQ(raisedBy([&] { wave.Open(); }), LoadErrorText(61));
    // The invalid ID stops Open before waveInOpen; the only logged call may be the caps query.
    EXPECT_TRUE(wave.calls.empty() || wave.calls.back() == "waveInGetDevCapsA");
}

TEST(WaveInOpen, AFormatTheDeviceLacksTheCapabilityBitForFailsWith87)
{
    // Only the 48 kHz stereo 16-bit bit is reported, so the meter's 44100 Hz format is refused
    // before the driver is asked.
    ScriptedWaveIn wave([](DriverScript &s) { s.formats = WAVE_FORMAT_48S16; });
    configureLikeTheMeter(wave);
    EXPECT_EQ(raisedBy([&] { wave.Open(); }), prefixed("WaveInOpen:", LoadErrorText(87)));
    EXPECT_EQ(wave.errors, 2);
}

// The open message must arrive within the first 99 waits of 10 ms.
TEST(WaveInOpen, TheOpenMessageOnlyDuringTheHundredthWaitFailsWith162)
{
    // With the open message arriving only on wait 100 the open times out, while wait 99 is still
    // in time.
    ScriptedWaveIn late([](DriverScript &s) { s.openDuringWait = 100; });
    configureLikeTheMeter(late);
    EXPECT_EQ(raisedBy([&] { late.Open(); }), prefixed("WaveInOpen:", LoadErrorText(162)));
    EXPECT_TRUE(late.GetState() == TMMWaveInStates{TMMWaveInState::wsClosed});

    ScriptedWaveIn inTime([](DriverScript &s) { s.openDuringWait = 99; });
    configureLikeTheMeter(inTime);
    EXPECT_NO_THROW(inTime.Open());
    EXPECT_TRUE(inTime.GetState().Contains(TMMWaveInState::wsOpen));
    inTime.Close();
}

TEST(WaveInOpen, CaptureBlocksHoldHeaderWordsThenSamples)
{
    // Layout checks: each buffer starts with 80 header bytes, so its samples begin 80 bytes in, as
    // lpData shows.
    EXPECT_EQ(sizeof(WAVEHDR), 48u);
    EXPECT_EQ(offsetof(TMMWaveBuffer, Link), 56u);
    EXPECT_EQ(WaveBufferHeaderBytes, 80);
    ScriptedWaveIn wave;
    configureLikeTheMeter(wave);
    wave.Open();
    for (int i = 0; i < 2; ++i) {
        TMMWaveBuffer *buffer = wave.GetBuffer(i);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Header.lpData, reinterpret_cast<LPSTR>(buffer) + 80);
        EXPECT_EQ(buffer->Header.dwBufferLength, 8192u);
        EXPECT_EQ(buffer->Link, nullptr);
    }
    // Only NumBuffers buffers exist; index 2 is past them.
    EXPECT_EQ(wave.GetBuffer(2), nullptr);
    wave.Close();
    // Close returns the buffers to the pool, so none can be fetched afterwards.
    EXPECT_EQ(wave.GetBuffer(0), nullptr);
}

// A stop asked for from inside a delivery returns at once; the delivery posts WM_WAVEIN_STOP,
// whose Stop completes it, and the buffer the reset hands back is counted once and not
// delivered.
TEST(WaveInStop, FromInsideOnBufferReadyFinishesThroughTheStopMessage)
{
    ScriptedWaveIn wave;
    configureLikeTheMeter(wave);
    int delivered = 0;
    int stops = 0;
    bool stopReturned = false;
    wave.OnBufferReady = [&](TObject *, PWAVEHDR) {
        ++delivered;
        wave.Stop();
        stopReturned = true;
        EXPECT_EQ(stops, 0) << "the stop completes after the delivery";
    };
    wave.OnStop = [&](TObject *) { ++stops; };
    wave.Start();
    ASSERT_TRUE(wave.returnBuffer(8192));
    // Waits counted from here cover only the stop finished by the posted stop message.
    int waitsBefore = wave.waits;
    wave.pump();
    EXPECT_TRUE(stopReturned);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(wave.GetState().Contains(TMMWaveInState::wsStarted));
    EXPECT_EQ(wave.GetQueuedBuffers(), 0);
    EXPECT_TRUE(wave.queued.empty()) << "nothing was queued again";
    EXPECT_LE(wave.waits - waitsBefore, 2) << "the final stop finds the buffers drained";
    wave.Close();
}

TEST(WaveInStop, CloseDuringAPendingStopClosesWhenTheStopCompletes)
{
    ScriptedWaveIn wave;
    configureLikeTheMeter(wave);
    int closes = 0;
    wave.OnClose = [&](TObject *) { ++closes; };
    wave.OnBufferReady = [&](TObject *, PWAVEHDR) {
        wave.Stop();
        wave.Close();
        EXPECT_TRUE(wave.GetState().Contains(TMMWaveInState::wsOpen)) << "Close returned at once";
    };
    wave.Start();
    ASSERT_TRUE(wave.returnBuffer(8192));
    wave.pump();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(wave.GetState() == TMMWaveInStates{TMMWaveInState::wsClosed});
    EXPECT_EQ(wave.WaveInHandle, nullptr);
}

// 100 ms at 44100 Hz, 16-bit stereo, is 17640 bytes: the buffer that crosses it is cut there,
// delivered, and the recording stops.
TEST(WaveInRecordLimit, MaxRecordTimeCutsTheRecordingAtItsByte)
{
    ScriptedWaveIn wave;
    configureLikeTheMeter(wave);
    // The limit in milliseconds becomes bytes: 44100 samples/s × 4 bytes × 0.1 s = 17640.
    wave.SetTimeFormat(TMMTimeFormats::tfMillisecond);
    wave.SetMaxRecordTime(100);
    EXPECT_EQ(wave.GetMaxRecordBytes(), 17640);
    std::vector<DWORD> sizes;
    int stops = 0;
    wave.OnBufferReady = [&](TObject *, PWAVEHDR header) {
        sizes.push_back(header->dwBytesRecorded);
    };
    wave.OnStop = [&](TObject *) { ++stops; };
    wave.Start();
    // Returns full buffers until the stop arrives: 8192 + 8192 = 16384, leaving 17640 − 16384 =
    // 1256 for the third.
    for (int i = 0; i < 3 && stops == 0; ++i) {
        ASSERT_TRUE(wave.returnBuffer(8192));
        wave.pump();
    }
    EXPECT_EQ(sizes, (std::vector<DWORD>{8192, 8192, 1256}));
    EXPECT_EQ(wave.GetRecordedBytes(), 17640);
    EXPECT_EQ(stops, 1);

    // In byte format the same limit reads back as its byte count.
    wave.SetTimeFormat(TMMTimeFormats::tfByte);
    EXPECT_EQ(wave.GetMaxRecordTime(), 17640);
    wave.Close();
}

TEST(WaveInProperties, SettersClampAndIgnoreWhatTheyMust)
{
    ScriptedWaveIn wave;
    // Counts of 1 and 0 leave the count at 10, and 5000 is capped at 4096.
    wave.SetNumBuffers(1);
    EXPECT_EQ(wave.GetNumBuffers(), 10);
    wave.SetNumBuffers(0);
    EXPECT_EQ(wave.GetNumBuffers(), 10);
    wave.SetNumBuffers(5000);
    EXPECT_EQ(wave.GetNumBuffers(), 4096);
    // The setters clamp: buffer size to at least 32, channels to 1..8, rate to 8000..100000.
    wave.SetBufferSize(10);
    EXPECT_EQ(wave.GetBufferSize(), 32);
    wave.SetChannels(0);
    EXPECT_EQ(wave.GetChannels(), 1);
    wave.SetChannels(9);
    EXPECT_EQ(wave.GetChannels(), 8);
    wave.SetSampleRate(7000);
    EXPECT_EQ(wave.GetSampleRate(), 8000);
    wave.SetSampleRate(200000);
    EXPECT_EQ(wave.GetSampleRate(), 100000);
    // Four channels switch the mode to multichannel, and setting stereo brings the channels back
    // to 2.
    wave.SetChannels(4);
    EXPECT_EQ(wave.GetMode(), TMMMode::mMultiChannel);
    wave.SetMode(TMMMode::mMultiChannel);
    EXPECT_EQ(wave.GetChannels(), 4);
    wave.SetMode(TMMMode::mStereo);
    EXPECT_EQ(wave.GetChannels(), 2);
    // -1 is accepted and reads caps like a device; -5 becomes InvalidId and its product name reads
    // message 160.
    wave.SetDeviceID(-1);
    EXPECT_EQ(wave.GetDeviceID(), -1);
    EXPECT_EQ(wave.GetProductName(), "Scripted");
    EXPECT_EQ(wave.DriverVersion, 0x0203u);
    wave.SetDeviceID(-5);
    EXPECT_EQ(wave.GetDeviceID(), InvalidId);
    EXPECT_EQ(wave.GetProductName(), LoadErrorText(160));

    ScriptedWaveIn noDevices([](DriverScript &s) { s.numDevs = 0; });
    // -1 is kept even with no devices.
    noDevices.SetDeviceID(-1);
    EXPECT_EQ(noDevices.GetDeviceID(), -1);
}

// A device property changed while the device is open raises message 60 and keeps its value;
// the same value does nothing, except for DeviceID and CallBackMode.
TEST(WaveInProperties, ChangesWhileOpenRaiseMessage60)
{
    ScriptedWaveIn wave;
    configureLikeTheMeter(wave);
    wave.Open();
    const std::string message60 = LoadErrorText(60);
    // Each refused change raises once and fires OnError once: seven refusals give seven errors,
    // while repeated values and the record limit raise nothing.
    EXPECT_EQ(raisedBy([&] { wave.SetSampleRate(48000); }), message60);
    EXPECT_EQ(wave.GetSampleRate(), 44100);
    EXPECT_EQ(raisedBy([&] { wave.SetSampleRate(44100); }), "(nothing raised)");
    EXPECT_EQ(raisedBy([&] { wave.SetDeviceID(MapperId); }), message60);
    EXPECT_EQ(raisedBy([&] { wave.SetCallBackMode(TMMCBMode::cmWindow); }), message60);
    EXPECT_EQ(raisedBy([&] { wave.SetChannels(1); }), message60);
    EXPECT_EQ(raisedBy([&] { wave.SetBitLength(TMMBits::b8Bit); }), message60);
    EXPECT_EQ(raisedBy([&] { wave.SetNumBuffers(4); }), message60);
    EXPECT_EQ(raisedBy([&] { wave.SetBufferSize(4096); }), message60);
    EXPECT_EQ(raisedBy([&] { wave.SetBufferSize(8192); }), "(nothing raised)");
    EXPECT_EQ(raisedBy([&] { wave.SetMaxRecordTime(5); }), "(nothing raised)");
    EXPECT_EQ(wave.errors, 7);
    wave.Close();
}

TEST(WaveInErrorText, AnUnknownDriverErrorReadsMessage86)
{
    ScriptedWaveIn wave;
    configureLikeTheMeter(wave);
    // An unknown driver code whose text lookup fails too reads message 86 behind the open prefix.
    wave.script.fail["waveInOpen"] = 25;
    wave.script.fail["waveInGetErrorTextA"] = MMSYSERR_BADERRNUM;
    EXPECT_EQ(raisedBy([&] { wave.Open(); }), prefixed("WaveInOpen:", LoadErrorText(86)));
}

} // namespace

namespace {

// The receiving thread of cmThread starts with the open and ends with the close; on a current
// Windows the driver still posts to the hidden window, which processes the buffers.
TEST(WaveInThreadMode, TheReceivingThreadComesAndGoesWithTheDevice)
{
    ScriptedWaveIn wave;
    configureLikeTheMeter(wave);
    wave.SetCallBackMode(TMMCBMode::cmThread);
    // Threads counted before the start, so only the receiving thread of cmThread adds one.
    const std::size_t threadsBefore = PipelineThreads().size();
    wave.Start();
    EXPECT_EQ(PipelineThreads().size(), threadsBefore + 1);
    int delivered = 0;
    wave.OnBufferReady = [&](TObject *, PWAVEHDR) { ++delivered; };
    ASSERT_TRUE(wave.returnBuffer(8192));
    wave.pump();
    EXPECT_EQ(delivered, 1);
    wave.Close();
    EXPECT_TRUE(wave.GetState() == TMMWaveInStates{TMMWaveInState::wsClosed});
    // The thread may end after Close returns, so this waits up to 500 one-millisecond delays.
    for (int i = 0; i < 500 && PipelineThreads().size() > threadsBefore; ++i) {
        DelayMs(1, false);
    }
    EXPECT_EQ(PipelineThreads().size(), threadsBefore);
}

// The component over the real wave-in functions: the test-signal device delivers full buffers
// through the hidden window, and Close leaves everything closed.
TEST(WaveInDevice, RecordsFromTheTestSignalThroughTheWindow)
{
    // Needs a real input named as below; the ASSERT stops the test if none exists.
    TMMWaveIn wave(nullptr);
    configureLikeTheMeter(wave);
    int device = -1;
    for (int id = 0; id < wave.NumDevs; ++id) {
        std::string name;
        WaveInDeviceName(id, name);
        if (name == "Test Signal C/LFE") {
            device = id;
        }
    }
    ASSERT_GE(device, 0);
    wave.SetDeviceID(device);
    EXPECT_EQ(wave.GetProductName(), "Test Signal C/LFE");
    std::vector<DWORD> sizes;
    wave.OnBufferReady = [&](TObject *, PWAVEHDR header) {
        sizes.push_back(header->dwBytesRecorded);
    };
    wave.Start();
    // Pumps messages in up to 300 waits of 5 ms until four buffers have arrived.
    for (int i = 0; i < 300 && sizes.size() < 4; ++i) {
        DelayMs(5, true);
    }
    wave.Close();
    ASSERT_GE(sizes.size(), 4u);
    EXPECT_EQ(sizes[0], 8192u);
    EXPECT_EQ(sizes[3], 8192u);
    EXPECT_TRUE(wave.GetState() == TMMWaveInStates{TMMWaveInState::wsClosed});

    std::string mapper;
    WaveInDeviceName(MapperId, mapper);
    // The mapper's name starts with "Wave Mapper", and an ID one past the last device gives an
    // empty name.
    EXPECT_EQ(mapper.rfind("Wave Mapper", 0), 0u);
    WaveInDeviceName(wave.NumDevs, mapper);
    EXPECT_EQ(mapper, "");
}

} // namespace
