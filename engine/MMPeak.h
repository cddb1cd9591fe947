#pragma once

// The peak detector of a capture chain: for every buffer the peak of each of the two channels,
// optionally averaged over the last buffers, and the magnitude of every bin of a windowed FFT,
// before the buffer goes on unchanged.

#include "engine/MMDSPObj.h"
#include "engine/MMFFT.h"
#include "engine/MMUtils.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

// Sender, the bin number and the bin's magnitude.
using TMMPeakEvent = std::function<void(TObject *Sender, std::int32_t index, std::int32_t Value)>;

class TMMPeakDetect : public TMMDSPComponent
{
public:
    explicit TMMPeakDetect(TComponent *AOwner);
    ~TMMPeakDetect() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    bool GetEnabled() const { return Enabled; }
    void SetEnabled(bool Value);
    std::int32_t GetFFTLength() const { return FFTLength; }
    // Limited to 8..32768 and rounded down to a power of two.
    void SetFFTLength(std::int32_t Value);
    TMMFFTWindow GetWindow() const { return Window; }
    void SetWindow(TMMFFTWindow Value);
    TMMChannel GetChannel() const { return Channel; }
    void SetChannel(TMMChannel Value);

    // Published as they are.
    bool DetectPeaks = true;
    TMMPeakEvent OnPeakReady;

    // Written by the application's level settings; the detector never reads ReferenceNotZero.
    bool IntegrationOn = false;
    bool ReferenceNotZero = false;
    std::int32_t IntegrationLength = 0;

    // Entries of the histories filled so far; never reset.
    std::int32_t IntegrationCount = 0;
    // The last buffer's peaks after averaging, final before the first OnPeakReady of the buffer.
    std::int16_t PeakLeft = 0;
    std::int16_t PeakRight = 0;

    void ResetPeaks();

    void SetWaveFormat(const WAVEFORMATEX *Format) override;
    void Opened() override;
    void Closed() override;
    void Started() override;
    void Stopped() override;
    void BufferReady(PWAVEHDR lpWaveHdr) override;
    void BufferLoad(PWAVEHDR lpWaveHdr, bool &MoreBuffers) override;

private:
    // Entries 0..300; the newest peak sits at entry 0.
    static constexpr std::int32_t HistorySize = 301;
    static constexpr std::int32_t MaxFFTLength = 32768;

    struct GlobalBlockDeleter
    {
        void operator()(void *block) const { GlobalFreeMem(block); }
    };
    template <class T> using GlobalBlock = std::unique_ptr<T[], GlobalBlockDeleter>;

    void ProcessPeaks(const void *Data, std::int32_t Bytes);
    void integratePeaks();
    void buildInput(const WAVEFORMATEX &Format, std::int32_t SampleFrames);
    void reportBins();

    std::array<std::int32_t, HistorySize> HistoryLeft{};
    std::array<std::int32_t, HistorySize> HistoryRight{};
    bool Enabled = true;
    // Opened with a valid PCM format.
    bool IsReady = false;
    // The detector's own started state, apart from the node's: between Started and Stopped.
    bool IsStarted = false;
    FFTRecordPtr FFT;
    GlobalBlock<std::uint8_t> FrameBuffer;
    GlobalBlock<std::int32_t> WindowTable;
    // The frame as single floats, transformed in place.
    std::unique_ptr<float[]> FFTData;
    // The magnitudes of one frame's bins, all worked out before the first event of the frame.
    std::unique_ptr<std::int32_t[]> BinValues;
    std::int32_t FFTLength = 0;
    TMMFFTWindow Window = TMMFFTWindow::fwHamming;
    TMMChannel Channel = TMMChannel::chBoth;
    std::uint8_t SilenceValue = 0;
};
