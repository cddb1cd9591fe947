#pragma once

// Pipeline nodes: components linked Input to Output that push filled capture buffers down a
// chain, each keeping its own copy of the wave format; the device node that carries the state
// notifications along its chain; and the pipeline's thread base.

#include "engine/MMObj.h"
#include "platform/win/winmm/waveformat.h"
#include "platform/win/winmm/wavehdr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TMMBufferEvent = std::function<void(TObject *Sender, PWAVEHDR lpWaveHdr)>;

class TMMCustomDSPComponent : public TMMNonVisualComponent
{
public:
    using TMMNonVisualComponent::TMMNonVisualComponent;
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }
};

// A node publishes nothing of its own; a descendant publishes "Input" and "Output" (through
// GetInput/SetInput and GetOutput/SetOutput) for the sides it can be linked on.
class TMMDSPComponent : public TMMCustomDSPComponent
{
public:
    explicit TMMDSPComponent(TComponent *AOwner);
    ~TMMDSPComponent() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void Notification(TComponent *AComponent, TOperation Operation) override;
    void Loaded() override;

    virtual void SyncWaveFormat();
    virtual void LinkChanged(TMMDSPComponent *Sender, bool IsInputSide,
                             const std::string &PropName);
    virtual void SetInput(TMMDSPComponent *Value);
    virtual TMMDSPComponent *GetInput() const { return Input; }
    virtual void SetOutput(TMMDSPComponent *Value);
    virtual TMMDSPComponent *GetOutput() const { return Output; }
    // Takes a copy of Format (nil for none) and hands the copy down to the Output.
    virtual void SetWaveFormat(const WAVEFORMATEX *Format);
    virtual WAVEFORMATEX *GetWaveFormat() const { return WaveFormat; }
    virtual std::int32_t GetBufferSize() const;
    virtual void SetBufferSize(std::int32_t Value);
    virtual void InputFormatChanged(const WAVEFORMATEX *Format);
    virtual void Opened();
    virtual void Closed();
    virtual void Started();
    virtual void Paused();
    virtual void Restarted();
    virtual void Stopped();
    virtual void Resetting() {}
    virtual void ReservedNotification() {}
    // Pushes one filled buffer: OnBufferReady, then the Output. The buffer is the device
    // node's and may be used during the call only.
    virtual void BufferReady(PWAVEHDR lpWaveHdr);
    virtual void BufferLoad(PWAVEHDR lpWaveHdr, bool &MoreBuffers);
    virtual void SetInputLink(TMMDSPComponent *Node, const std::string &PropName);
    virtual void SetOutputLink(TMMDSPComponent *Node, const std::string &PropName);
    // Whether C may become the Input (Output): another node that publishes "Output" ("Input")
    // and is not downstream (upstream) of this one, so a chain never becomes a ring.
    virtual bool IsValidInput(TComponent *C);
    virtual bool IsValidOutput(TComponent *C);

    TMMBufferEvent OnBufferReady;

protected:
    // Calls LinkChanged on every node, in creation order, Sender included.
    static void NotifyLinkChanged(TMMDSPComponent *Sender, bool IsInputSide,
                                  const std::string &PropName);
    // Loading, reading its stored definition, or being destroyed: no format is handed on.
    bool isSettingUp() const;

    TMMDSPComponent *Input = nullptr;
    TMMDSPComponent *Output = nullptr;
    // The node's own copy, in global memory.
    WAVEFORMATEX *WaveFormat = nullptr;
    std::int32_t BufferSize = 2048;
    std::int32_t RealBufferSize = 2048;
    bool IsOpen = false;
    bool IsStarted = false;
    bool IsPaused = false;
    // The property of the partner that points back here ("Output" and "Input" while linked).
    std::string InputPropName;
    std::string OutputPropName;
};

// Every node that exists, in creation order; nil while there is none. Main thread only.
const TList<TMMDSPComponent *> *PipelineNodes();

class TMMCustomWaveIn;

// A node that is a sound device: it carries the state notifications along its chain.
class TMMCustomSoundComponent : public TMMDSPComponent
{
public:
    using TMMDSPComponent::TMMDSPComponent;
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void Opened() override;
    void Closed() override;
    void Started() override;
    void Paused() override;
    void Restarted() override;
    void Stopped() override;
    void Resetting() override;
    void ReservedNotification() override;

    // The accessors of the device properties; a class that does not implement one raises
    // EAbstractError when it is called.
    virtual void SetNumBuffers(std::int32_t Value);
    virtual std::int32_t GetNumBuffers() const;
    virtual void SetDeviceID(TMMDeviceId Value);
    virtual TMMDeviceId GetDeviceID() const;
    virtual void SetProductName(const std::string &Value);
    virtual std::string GetProductName() const;
    virtual void SetCallBackMode(TMMCBMode Value);
    virtual TMMCBMode GetCallBackMode() const;

private:
    enum class Notification
    {
        opened,
        closed,
        started,
        paused,
        restarted,
        stopped,
        resetting,
        reserved
    };
    static void notify(TMMDSPComponent *node, Notification which);
    void notifyBase(Notification which);
    // Opened, Started, Paused, Restarted, Resetting, ReservedNotification: the chain from the
    // start node down to the next sound component, then this node.
    void propagateForward(Notification which);
    // Closed and Stopped: the next sound component downstream first, then the rest of the
    // chain, then this node.
    void propagateBackward(Notification which);
    TMMDSPComponent *startNode();
};

// The thread base of the pipeline: a thread of one wave-in component, made suspended.
class TMMDSPThread : public TMMThreadEx
{
public:
    explicit TMMDSPThread(TMMCustomWaveIn *Owner);
    ~TMMDSPThread() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TMMCustomWaveIn *Owner() const { return owner_; }

private:
    TMMCustomWaveIn *owner_;
};

// The pipeline threads that exist, in creation order. A thread that frees itself leaves the
// list on its own thread, so the list is locked and this is a copy.
std::vector<TMMDSPThread *> PipelineThreads();
