/*
 * Links processing nodes into chains and carries buffers, wave formats and state notifications
 * along them. Every TMMDSPComponent joins a process-wide list, made by the first node and dropped
 * with the last, through which a relinking node tells the others to drop their back links to it.
 * Setting Input or Output stops the node, cuts the old partner, joins the new one on both sides
 * and resynchronises formats, which flow down the chain. A sound component passes each state
 * notification to the plain nodes around it, up to the next sound component.
 */
#include "engine/MMDSPObj.h"

#include "engine/MMPCMSup.h"
#include "engine/MMUtils.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Link property names are stored cut to this many characters.
constexpr std::size_t maxPropNameLength = 20;

std::unique_ptr<TList<TMMDSPComponent *>> pipelineNodes;

struct ThreadList
{
    std::mutex lock;
    std::unique_ptr<TList<TMMDSPThread *>> threads;
};

// A function-local static, built on the first call; C++ makes that initialisation thread-safe.
ThreadList &pipelineThreads()
{
    static ThreadList list;
    return list;
}

bool isSoundComponent(const TMMDSPComponent *node)
{
    return dynamic_cast<const TMMCustomSoundComponent *>(node) != nullptr;
}

} // namespace

// TMMCustomDSPComponent

TClass TMMCustomDSPComponent::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMCustomDSPComponent, TMMNonVisualComponent>("TMMCustomDSPComponent")
            .Build();
    return &info;
}

// TMMDSPComponent

TMMDSPComponent::TMMDSPComponent(TComponent *AOwner) : TMMCustomDSPComponent(AOwner)
{
    if (!pipelineNodes)
        pipelineNodes = std::make_unique<TList<TMMDSPComponent *>>();
    pipelineNodes->Add(this);
}

TMMDSPComponent::~TMMDSPComponent()
{
    // Freed with delete rather than Free, the node must still read as being destroyed here.
    // Virtual calls from here reach this class's versions: a sound component closes its chain
    // in its own destructor first.
    Destroying();
    // A node's published properties are gone once its class's destructor has run, so LinkChanged
    // cannot read them back; the partners' back links are cut here as LinkChanged would cut them.
    if (Input && Input->Output == this && Input->OutputPropName == "Input")
        Input->SetOutputLink(nullptr, "");
    if (Output && Output->Input == this && Output->InputPropName == "Output")
        Output->SetInputLink(nullptr, "");
    // Clearing both links runs the usual relinking steps, which stop the node and give the old
    // output a nil format.
    SetInput(nullptr);
    SetOutput(nullptr);
    SetWaveFormat(nullptr);
    GlobalFreeMem(WaveFormat);
    pipelineNodes->Remove(this);
    // Once the last node is gone the list is freed, so PipelineNodes then returns nil.
    if (pipelineNodes->Count() == 0)
        pipelineNodes.reset();
}

TClass TMMDSPComponent::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMDSPComponent, TMMCustomDSPComponent>("TMMDSPComponent").Build();
    return &info;
}

void TMMDSPComponent::Notification(TComponent *AComponent, TOperation Operation)
{
    TMMCustomDSPComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    // Only a removed partner matters: the matching link is cleared through its setter.
    if (AComponent == static_cast<TComponent *>(Input))
        SetInput(nullptr);
    else if (AComponent == static_cast<TComponent *>(Output))
        SetOutput(nullptr);
}

void TMMDSPComponent::Loaded()
{
    TMMCustomDSPComponent::Loaded();
    // Nothing was handed down while the definition was read; the node keeps its copy.
    SetWaveFormat(WaveFormat);
}

std::int32_t TMMDSPComponent::GetBufferSize() const
{
    // While open, the size that Opened rounded; otherwise the size asked for.
    return IsOpen ? RealBufferSize : BufferSize;
}

void TMMDSPComponent::SetBufferSize(std::int32_t Value)
{
    if (Value == BufferSize)
        return;
    // Only the stored request changes; an open node keeps its RealBufferSize until it is opened
    // again.
    if (IsStarted)
        Stopped();
    BufferSize = Value;
}

void TMMDSPComponent::InputFormatChanged(const WAVEFORMATEX *Format)
{
    SetWaveFormat(Format);
}

void TMMDSPComponent::SetInputLink(TMMDSPComponent *Node, const std::string &PropName)
{
    Input = Node;
    InputPropName = PropName.substr(0, maxPropNameLength);
}

void TMMDSPComponent::SetOutputLink(TMMDSPComponent *Node, const std::string &PropName)
{
    Output = Node;
    OutputPropName = PropName.substr(0, maxPropNameLength);
}

void TMMDSPComponent::NotifyLinkChanged(TMMDSPComponent *Sender, bool IsInputSide,
                                        const std::string &PropName)
{
    if (!pipelineNodes)
        return;
    for (TMMDSPComponent *node : *pipelineNodes)
        node->LinkChanged(Sender, IsInputSide, PropName);
}

void TMMDSPComponent::LinkChanged(TMMDSPComponent *Sender, bool IsInputSide,
                                  const std::string &PropName)
{
    // The back link is dropped only when Sender still publishes PropName and that property still
    // points at this node.
    auto readsThis = [&] {
        return IsPublishedProp(Sender, PropName) &&
               GetObjectProp(Sender, PropName) == static_cast<TObject *>(this);
    };
    if (IsInputSide) {
        if (Sender == Input && InputPropName == PropName && readsThis())
            SetInputLink(nullptr, "");
    } else {
        // Worked: when A clears its Input B, B sees Sender A on the output side with name "Input";
        // B's Output is A, its OutputPropName is "Input" and A's Input still reads B, so B drops
        // its Output.
        if (Sender == Output && OutputPropName == PropName && readsThis())
            SetOutputLink(nullptr, "");
    }
}

// State notifications of a single node

void TMMDSPComponent::Opened()
{
    // A second Opened changes nothing, RealBufferSize included.
    if (IsOpen)
        return;
    if (WaveFormat) {
        const std::int32_t blockAlign = WaveFormat->nBlockAlign;
        if (blockAlign == 0)
            throw EDivByZero();
        // Rounded down to whole blocks, at least one: BufferSize 1000 with nBlockAlign 6 gives
        // 996, and BufferSize 3 with 4 gives 4.
        RealBufferSize = Max(BufferSize - BufferSize % blockAlign, blockAlign);
    } else {
        RealBufferSize = BufferSize;
    }
    IsOpen = true;
    IsStarted = false;
    IsPaused = false;
}

void TMMDSPComponent::Closed()
{
    IsOpen = false;
}

void TMMDSPComponent::Started()
{
    if (IsOpen)
        IsStarted = true;
}

void TMMDSPComponent::Paused()
{
    IsPaused = true;
}

void TMMDSPComponent::Restarted()
{
    IsPaused = false;
}

void TMMDSPComponent::Stopped()
{
    // Only a started node is stopped; otherwise IsPaused stays as it was.
    if (!IsStarted)
        return;
    IsStarted = false;
    IsPaused = false;
}

// Buffers

void TMMDSPComponent::BufferReady(PWAVEHDR lpWaveHdr)
{
    // The handler sees each buffer before it goes down to the next node, so handlers run in chain
    // order.
    if (OnBufferReady)
        OnBufferReady(this, lpWaveHdr);
    if (Output)
        Output->BufferReady(lpWaveHdr);
}

void TMMDSPComponent::BufferLoad(PWAVEHDR lpWaveHdr, bool &MoreBuffers)
{
    // Loading pulls from upstream; a node with no Input leaves the header and MoreBuffers as they
    // were.
    if (Input)
        Input->BufferLoad(lpWaveHdr, MoreBuffers);
}

// Links

bool TMMDSPComponent::IsValidInput(TComponent *C)
{
    if (C == this || !dynamic_cast<TMMDSPComponent *>(C) || !IsPublishedProp(C, "Output"))
        return false;
    // Asking every downstream node in turn refuses a node that is already further down, so no loop
    // forms: with A feeding B, A.IsValidInput(B) reaches B.IsValidInput(B), which is false.
    return !Output || Output->IsValidInput(C);
}

bool TMMDSPComponent::IsValidOutput(TComponent *C)
{
    if (C == this || !dynamic_cast<TMMDSPComponent *>(C) || !IsPublishedProp(C, "Input"))
        return false;
    return !Input || Input->IsValidOutput(C);
}

void TMMDSPComponent::SetInput(TMMDSPComponent *Value)
{
    if (Value == Input || (Value && !IsValidInput(Value)))
        return;
    Stopped();
    if (Input) {
        // Sent while Input still holds the old partner, so LinkChanged can read it back and the
        // old partner drops its Output.
        NotifyLinkChanged(this, false, "Input");
        SetInputLink(nullptr, "");
        InputFormatChanged(nullptr);
    }
    if (!Value)
        return;
    // Value's current output, if any, drops its Input link before Value is attached here.
    NotifyLinkChanged(Value, true, "Output");
    SetInputLink(Value, "Output");
    Value->SetOutputLink(this, "Input");
    SyncWaveFormat();
}

void TMMDSPComponent::SetOutput(TMMDSPComponent *Value)
{
    if (Value == Output || (Value && !IsValidOutput(Value)))
        return;
    Stopped();
    if (Output) {
        NotifyLinkChanged(this, true, "Output");
        // The old output is told of a nil format while the link still exists.
        Output->InputFormatChanged(nullptr);
        SetOutputLink(nullptr, "");
    }
    if (!Value)
        return;
    NotifyLinkChanged(Value, false, "Input");
    SetOutputLink(Value, "Input");
    Value->SetInputLink(this, "Output");
    SyncWaveFormat();
}

// Formats

bool TMMDSPComponent::isSettingUp() const
{
    // While a definition is being loaded or read, or the node is being destroyed, formats are not
    // passed on.
    const TComponentState state = ComponentState();
    return state.Contains(TComponentStateItem::csLoading) ||
           state.Contains(TComponentStateItem::csReading) ||
           state.Contains(TComponentStateItem::csDestroying);
}

void TMMDSPComponent::SyncWaveFormat()
{
    if (isSettingUp())
        return;
    // Input wins: the node takes its input's format, and SetWaveFormat sends it on; with no input,
    // the node pushes its own format to its output.
    if (Input)
        InputFormatChanged(Input->GetWaveFormat());
    else if (Output)
        Output->InputFormatChanged(GetWaveFormat());
}

void TMMDSPComponent::SetWaveFormat(const WAVEFORMATEX *Format)
{
    // Compared by pointer: the same pointer, as Loaded passes, keeps the copy but is still sent
    // on.
    if (Format != WaveFormat) {
        if (IsStarted)
            Stopped();
        GlobalFreeMem(WaveFormat);
        WaveFormat = CopyWaveFormat(Format);
    }
    if (!isSettingUp() && Output)
        Output->InputFormatChanged(GetWaveFormat());
}

const TList<TMMDSPComponent *> *PipelineNodes()
{
    return pipelineNodes.get();
}

// TMMCustomSoundComponent

TClass TMMCustomSoundComponent::StaticClass()
{
    static const TClassInfo info =
        TClassBuilder<TMMCustomSoundComponent, TMMDSPComponent>("TMMCustomSoundComponent").Build();
    return &info;
}

void TMMCustomSoundComponent::notify(TMMDSPComponent *node, Notification which)
{
    switch (which) {
    case Notification::opened:
        node->Opened();
        break;
    case Notification::closed:
        node->Closed();
        break;
    case Notification::started:
        node->Started();
        break;
    case Notification::paused:
        node->Paused();
        break;
    case Notification::restarted:
        node->Restarted();
        break;
    case Notification::stopped:
        node->Stopped();
        break;
    case Notification::resetting:
        node->Resetting();
        break;
    case Notification::reserved:
        node->ReservedNotification();
        break;
    }
}

void TMMCustomSoundComponent::notifyBase(Notification which)
{
    // Non-virtual calls of the base versions, so this node's own flags change without propagating
    // again.
    switch (which) {
    case Notification::opened:
        TMMDSPComponent::Opened();
        break;
    case Notification::closed:
        TMMDSPComponent::Closed();
        break;
    case Notification::started:
        TMMDSPComponent::Started();
        break;
    case Notification::paused:
        TMMDSPComponent::Paused();
        break;
    case Notification::restarted:
        TMMDSPComponent::Restarted();
        break;
    case Notification::stopped:
        TMMDSPComponent::Stopped();
        break;
    case Notification::resetting:
        TMMDSPComponent::Resetting();
        break;
    case Notification::reserved:
        TMMDSPComponent::ReservedNotification();
        break;
    }
}

// Walks up Input links to the head of the chain; meeting another sound component first means this
// one starts the run. Worked: W (sound) feeding F feeding this gives this; F0 feeding F feeding
// this gives F0.
TMMDSPComponent *TMMCustomSoundComponent::startNode()
{
    TMMDSPComponent *node = this;
    while (node->GetInput()) {
        node = node->GetInput();
        if (isSoundComponent(node) && node != this)
            return this;
    }
    return node;
}

void TMMCustomSoundComponent::propagateForward(Notification which)
{
    // Read before this node's own Opened, so the chain gets BufferSize, not RealBufferSize.
    const std::int32_t bufferSize = which == Notification::opened ? GetBufferSize() : 0;
    // Every node from the start down is notified, including the first other sound component
    // reached, where the walk stops; this node's own base version comes last.
    for (TMMDSPComponent *node = startNode(); node; node = node->GetOutput()) {
        if (node == this)
            continue;
        // Set before the node's Opened so that its RealBufferSize is rounded from this chain's
        // size.
        if (which == Notification::opened)
            node->SetBufferSize(bufferSize);
        notify(node, which);
        if (isSoundComponent(node))
            break;
    }
    notifyBase(which);
}

void TMMCustomSoundComponent::propagateBackward(Notification which)
{
    // The next sound component below goes first, then the plain nodes from the start up to any
    // sound component, then this node itself.
    for (TMMDSPComponent *node = GetOutput(); node; node = node->GetOutput()) {
        if (isSoundComponent(node) && node != this) {
            notify(node, which);
            break;
        }
    }
    for (TMMDSPComponent *node = startNode(); node; node = node->GetOutput()) {
        if (node == this)
            continue;
        if (isSoundComponent(node))
            break;
        notify(node, which);
    }
    notifyBase(which);
}

void TMMCustomSoundComponent::Opened()
{
    propagateForward(Notification::opened);
}
void TMMCustomSoundComponent::Closed()
{
    propagateBackward(Notification::closed);
}
void TMMCustomSoundComponent::Started()
{
    propagateForward(Notification::started);
}
void TMMCustomSoundComponent::Paused()
{
    propagateForward(Notification::paused);
}
void TMMCustomSoundComponent::Restarted()
{
    propagateForward(Notification::restarted);
}
void TMMCustomSoundComponent::Stopped()
{
    propagateBackward(Notification::stopped);
}
void TMMCustomSoundComponent::Resetting()
{
    propagateForward(Notification::resetting);
}
void TMMCustomSoundComponent::ReservedNotification()
{
    propagateForward(Notification::reserved);
}

void TMMCustomSoundComponent::SetNumBuffers(std::int32_t)
{
    // These throw unless a descendant overrides them.
    throw EAbstractError();
}
std::int32_t TMMCustomSoundComponent::GetNumBuffers() const
{
    throw EAbstractError();
}
void TMMCustomSoundComponent::SetDeviceID(TMMDeviceId)
{
    throw EAbstractError();
}
TMMDeviceId TMMCustomSoundComponent::GetDeviceID() const
{
    throw EAbstractError();
}
void TMMCustomSoundComponent::SetProductName(const std::string &)
{
    throw EAbstractError();
}
std::string TMMCustomSoundComponent::GetProductName() const
{
    throw EAbstractError();
}
void TMMCustomSoundComponent::SetCallBackMode(TMMCBMode)
{
    throw EAbstractError();
}
TMMCBMode TMMCustomSoundComponent::GetCallBackMode() const
{
    throw EAbstractError();
}

// TMMDSPThread

TMMDSPThread::TMMDSPThread(TMMCustomWaveIn *Owner) : owner_(Owner)
{
    ThreadList &list = pipelineThreads();
    // The list is made for the first thread and freed with the last, always under its mutex.
    std::lock_guard lock(list.lock);
    if (!list.threads)
        list.threads = std::make_unique<TList<TMMDSPThread *>>();
    list.threads->Add(this);
}

TMMDSPThread::~TMMDSPThread()
{
    ThreadList &list = pipelineThreads();
    std::lock_guard lock(list.lock);
    list.threads->Remove(this);
    if (list.threads->Count() == 0)
        list.threads.reset();
}

TClass TMMDSPThread::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TMMDSPThread, TMMThreadEx>("TMMDSPThread").Build();
    return &info;
}

std::vector<TMMDSPThread *> PipelineThreads()
{
    ThreadList &list = pipelineThreads();
    std::lock_guard lock(list.lock);
    if (!list.threads)
        return {};
    // A copy taken under the lock; empty when no thread exists.
    return {list.threads->begin(), list.threads->end()};
}
