/*
 * Tests the processing-chain base classes. Nodes derived from TMMDSPComponent and
 * TMMCustomSoundComponent are linked through their Input and Output. Logged writes each
 * notification into a shared journal, so a test can compare the exact order in which a call
 * travels the chain. Its accessors read the protected format, buffer size, flags and link property
 * names. The three node classes differ only in their base and in which link properties they
 * publish, and this decides which links are accepted. A last test checks that TMMDSPThread objects
 * appear in PipelineThreads while they exist.
 */
#include "engine/MMDSPObj.h"

#include "engine/MMPCMSup.h"
#include "platform/win/kernel32/thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Journal = std::vector<std::string>;

// A node that writes every notification it receives into a journal; a sound component also
// notes when its own handling has ended, after the chain.
template <class Base> class Logged : public Base
{
public:
    // The journal is held by pointer, so it must outlive the node.
    Logged(TComponent *owner, std::string label, Journal &journal)
        : Base(owner), label_(std::move(label)), journal_(&journal)
    {
    }

    void Opened() override
    {
        around("Opened", [this] { Base::Opened(); });
    }
    void Closed() override
    {
        around("Closed", [this] { Base::Closed(); });
    }
    void Started() override
    {
        around("Started", [this] { Base::Started(); });
    }
    void Paused() override
    {
        around("Paused", [this] { Base::Paused(); });
    }
    void Restarted() override
    {
        around("Restarted", [this] { Base::Restarted(); });
    }
    void Stopped() override
    {
        around("Stopped", [this] { Base::Stopped(); });
    }
    // The size is logged before the base handles it, so a chain's journal shows each node
    // receiving the size before its Opened.
    void SetBufferSize(std::int32_t value) override
    {
        journal_->push_back(label_ + ".SetBufferSize " + std::to_string(value));
        Base::SetBufferSize(value);
    }
    void InputFormatChanged(const WAVEFORMATEX *format) override
    {
        journal_->push_back(label_ + ".InputFormatChanged");
        Base::InputFormatChanged(format);
    }

    // The accessors reach the base's protected fields through this->, since the base is a template
    // parameter.
    const WAVEFORMATEX *format() const { return this->WaveFormat; }
    bool open() const { return this->IsOpen; }
    bool started() const { return this->IsStarted; }
    bool paused() const { return this->IsPaused; }
    std::int32_t realBufferSize() const { return this->RealBufferSize; }
    const std::string &inputPropName() const { return this->InputPropName; }
    const std::string &outputPropName() const { return this->OutputPropName; }

private:
    // Logs the entry, runs the base's handling and, for sound components only (chosen at compile
    // time), logs a "done" entry after it. In the journal, entries between a node's entry and its
    // "done" entry are what that node passed on within its own handling.
    template <class F> void around(const char *what, F base)
    {
        journal_->push_back(label_ + "." + what);
        base();
        if constexpr (std::is_base_of_v<TMMCustomSoundComponent, Base>)
            journal_->push_back(label_ + "." + what + " done");
    }

    std::string label_;
    Journal *journal_;
};

// A processing node that can be linked on both sides.
class TLinkNode : public Logged<TMMDSPComponent>
{
public:
    using Logged::Logged;
    // Built once on the first call. Publishing both Input and Output lets this node be linked on
    // either side; the link code refuses a side a class does not publish.
    static TClass StaticClass()
    {
        static const TClassInfo info =
            TClassBuilder<TLinkNode, TMMDSPComponent>("TLinkNode")
                .Property("Input", &TMMDSPComponent::GetInput, &TMMDSPComponent::SetInput)
                .Property("Output", &TMMDSPComponent::GetOutput, &TMMDSPComponent::SetOutput)
                .Build();
        return &info;
    }
    // Overriding ClassType makes the links see this class's published properties instead of the
    // base's.
    TClass ClassType() const override { return StaticClass(); }
};

// A sink that publishes only Input.
class TSinkNode : public Logged<TMMDSPComponent>
{
public:
    using Logged::Logged;
    static TClass StaticClass()
    {
        static const TClassInfo info =
            TClassBuilder<TSinkNode, TMMDSPComponent>("TSinkNode")
                .Property("Input", &TMMDSPComponent::GetInput, &TMMDSPComponent::SetInput)
                .Build();
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }
};

// A device node linked on both sides (a device in the middle of a chain carries on what
// reaches it).
class TSoundNode : public Logged<TMMCustomSoundComponent>
{
public:
    using Logged::Logged;
    static TClass StaticClass()
    {
        static const TClassInfo info =
            TClassBuilder<TSoundNode, TMMCustomSoundComponent>("TSoundNode")
                .Property("Input", &TMMDSPComponent::GetInput, &TMMDSPComponent::SetInput)
                .Property("Output", &TMMDSPComponent::GetOutput, &TMMDSPComponent::SetOutput)
                .Build();
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }
};

// Stereo 16-bit PCM with avgBytesPerSec = rate * blockAlign, for example 44100 * 4 = 176400. A
// blockAlign of 0 is used to make Opened divide by zero.
WAVEFORMATEX pcm(std::uint32_t rate = 44100, std::uint16_t blockAlign = 4)
{
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * blockAlign, blockAlign, 16, 0};
}

// All bytes are compared, cbSize included; a null format never matches.
bool sameFormat(const WAVEFORMATEX *a, const WAVEFORMATEX &b)
{
    return a && std::memcmp(a, &b, sizeof b) == 0;
}

class PipelineTest : public testing::Test
{
protected:
    Journal journal;
    // Declared after journal, so owner is destroyed first and journal stays alive throughout the
    // owner's destruction.
    TComponent owner{nullptr};
};

TEST_F(PipelineTest, LinksNeverMakeARingNorTakeAnUnpublishedSide)
{
    auto *a = new TLinkNode(&owner, "A", journal);
    auto *b = new TLinkNode(&owner, "B", journal);
    auto *c = new TLinkNode(&owner, "C", journal);
    auto *sink = new TSinkNode(&owner, "S", journal);
    // One call links both sides: b becomes c's Input.
    a->SetOutput(b);
    b->SetOutput(c);
    ASSERT_EQ(c->GetInput(), b);
    journal.clear();

    // Each attempt must be refused: a node itself, or a node downstream or upstream, would make a
    // ring, and the sink publishes no Output. Relinking the Input it already has is also a no-op.
    // The journal stays empty, so none of these sends a notification.
    a->SetInput(a);    // itself
    a->SetInput(c);    // downstream
    a->SetInput(b);    // downstream
    b->SetInput(sink); // publishes no Output
    c->SetOutput(a);   // upstream
    b->SetInput(a);    // the Input it already has
    EXPECT_TRUE(journal.empty()) << "refused links change nothing and stop nothing";
    EXPECT_EQ(a->GetInput(), nullptr);
    EXPECT_EQ(a->GetOutput(), b);
    EXPECT_EQ(b->GetInput(), a);
    EXPECT_EQ(c->GetOutput(), nullptr);

    c->SetOutput(sink);
    EXPECT_EQ(sink->GetInput(), c);
    // Each side records the name of the property that holds the link on the other side.
    EXPECT_EQ(sink->inputPropName(), "Output");
    EXPECT_EQ(c->outputPropName(), "Input");
}

TEST_F(PipelineTest, TakingAnotherNodesInputStealsTheLink)
{
    auto *a = new TLinkNode(&owner, "A", journal);
    auto *b = new TLinkNode(&owner, "B", journal);
    auto *c = new TLinkNode(&owner, "C", journal);
    const WAVEFORMATEX format = pcm();
    a->SetOutput(b);
    a->SetWaveFormat(&format);
    ASSERT_TRUE(sameFormat(b->format(), format));
    journal.clear();

    // Taking a's Output moves the link from b to c. b loses its Input and property name but is not
    // notified, and it keeps its own copy of the format.
    c->SetInput(a);
    EXPECT_EQ(b->GetInput(), nullptr);
    EXPECT_EQ(b->inputPropName(), "");
    EXPECT_EQ(a->GetOutput(), c);
    EXPECT_EQ(c->GetInput(), a);
    EXPECT_TRUE(sameFormat(c->format(), format));
    EXPECT_NE(c->format(), a->format()) << "every node keeps its own copy";
    EXPECT_TRUE(sameFormat(b->format(), format)) << "the robbed node keeps its copy";
    // rfind with position 0 returns 0 only when the entry starts with "B.".
    for (const std::string &entry : journal)
        EXPECT_NE(entry.rfind("B.", 0), 0u) << "B is told nothing: " << entry;
}

TEST_F(PipelineTest, DroppingTheInputClearsBothSidesAndHandsNilDown)
{
    auto *a = new TLinkNode(&owner, "A", journal);
    auto *b = new TLinkNode(&owner, "B", journal);
    auto *d = new TLinkNode(&owner, "D", journal);
    const WAVEFORMATEX format = pcm();
    a->SetWaveFormat(&format);
    a->SetOutput(b);
    b->SetOutput(d);
    ASSERT_TRUE(sameFormat(d->format(), format));

    // Dropping b's Input clears a's Output and hands a nil format to b and to everything after b;
    // a keeps its own format.
    b->SetInput(nullptr);
    EXPECT_EQ(a->GetOutput(), nullptr);
    EXPECT_EQ(b->format(), nullptr);
    EXPECT_EQ(d->format(), nullptr);
    EXPECT_TRUE(sameFormat(a->format(), format));
}

TEST_F(PipelineTest, FormatsFlowDownEachNodeCopyingIt)
{
    auto *a = new TLinkNode(&owner, "A", journal);
    auto *b = new TLinkNode(&owner, "B", journal);
    auto *c = new TLinkNode(&owner, "C", journal);
    a->SetOutput(b);
    b->SetOutput(c);
    const WAVEFORMATEX format = pcm(48000);
    a->SetWaveFormat(&format);
    EXPECT_TRUE(sameFormat(c->format(), format));
    EXPECT_NE(b->format(), c->format());

    // The node's own pointer: the copy stays and is handed down again.
    const WAVEFORMATEX *own = a->format();
    journal.clear();
    // Passing the node's own pointer keeps the same copy and still sends InputFormatChanged to
    // every node downstream, in chain order.
    a->SetWaveFormat(own);
    EXPECT_EQ(a->format(), own);
    EXPECT_EQ(journal, (Journal{"B.InputFormatChanged", "C.InputFormatChanged"}));

    a->SetWaveFormat(nullptr);
    EXPECT_EQ(b->format(), nullptr);
    EXPECT_EQ(c->format(), nullptr);
}

TEST_F(PipelineTest, OpenedRoundsTheBufferSizeToWholeBlocks)
{
    struct Case
    {
        std::int32_t bufferSize;
        bool withFormat;
        std::int32_t expected;
    };
    // With blockAlign 4 the size is rounded down to whole blocks, but to at least one block: 10
    // gives 8, while 2 and -6 give 4. Without a format, 10 stays 10.
    const Case cases[] = {
        {8192, true, 8192}, {10, true, 8}, {2, true, 4}, {10, false, 10}, {-6, true, 4},
    };
    for (const Case &c : cases) {
        TLinkNode node(nullptr, "N", journal);
        const WAVEFORMATEX format = pcm();
        if (c.withFormat)
            node.SetWaveFormat(&format);
        node.SetBufferSize(c.bufferSize);
        node.Opened();
        EXPECT_EQ(node.realBufferSize(), c.expected) << "BufferSize " << c.bufferSize;
        // While the node is open, GetBufferSize reports the rounded size; once it is closed, it
        // reports the size last set (100 here).
        EXPECT_EQ(node.GetBufferSize(), c.expected);
        node.SetBufferSize(100);
        // Opened on an open node is ignored, so the 100 set meanwhile is not rounded in.
        node.Opened();
        EXPECT_EQ(node.realBufferSize(), c.expected) << "an open node is not opened again";
        node.Closed();
        EXPECT_EQ(node.GetBufferSize(), 100);
    }

    TLinkNode broken(nullptr, "N", journal);
    // With blockAlign 0 the rounding divides by zero: Opened throws EDivByZero and the node stays
    // closed.
    const WAVEFORMATEX noBlocks = pcm(44100, 0);
    broken.SetWaveFormat(&noBlocks);
    EXPECT_THROW(broken.Opened(), EDivByZero);
    EXPECT_FALSE(broken.open());
}

TEST_F(PipelineTest, StateFlagsFollowTheirOwnRules)
{
    TLinkNode node(nullptr, "N", journal);
    // Started on a closed node changes nothing.
    node.Started();
    EXPECT_FALSE(node.started()) << "only an open node starts";
    node.Opened();
    node.Started();
    node.Paused();
    node.Closed();
    EXPECT_FALSE(node.open());
    EXPECT_TRUE(node.started()) << "Closed leaves started and paused";
    EXPECT_TRUE(node.paused());
    node.Stopped();
    EXPECT_FALSE(node.started());
    EXPECT_FALSE(node.paused());
    // Paused sets the flag even on a node that is not started, and Stopped clears flags only on a
    // started node.
    node.Paused();
    node.Stopped();
    EXPECT_TRUE(node.paused()) << "a paused node that is not started stays paused";
    node.Restarted();
    EXPECT_FALSE(node.paused());
}

// A, P, B, Q: two sound components with a processing node between them and one after.
TEST_F(PipelineTest, SoundComponentsCarryNotificationsAlongTheirChain)
{
    auto *a = new TSoundNode(&owner, "A", journal);
    auto *p = new TLinkNode(&owner, "P", journal);
    auto *b = new TSoundNode(&owner, "B", journal);
    auto *q = new TLinkNode(&owner, "Q", journal);
    a->SetOutput(p);
    p->SetOutput(b);
    b->SetOutput(q);
    const WAVEFORMATEX format = pcm();
    a->SetWaveFormat(&format);
    a->SetBufferSize(10);
    journal.clear();

    // A hands its set BufferSize (10, not its rounded 8) and Opened to each node down the chain.
    // B, a sound component, opens Q within its own handling, which shows as "B.Opened done" after
    // Q.
    a->Opened();
    EXPECT_EQ(journal, (Journal{"A.Opened", "P.SetBufferSize 10", "P.Opened", "B.SetBufferSize 10",
                                "B.Opened", "Q.SetBufferSize 10", "Q.Opened", "B.Opened done",
                                "A.Opened done"}));
    EXPECT_EQ(a->realBufferSize(), 8);
    EXPECT_EQ(p->realBufferSize(), 8) << "P got BufferSize, and rounded it itself";

    journal.clear();
    a->Started();
    EXPECT_EQ(journal, (Journal{"A.Started", "P.Started", "B.Started", "Q.Started",
                                "B.Started done", "A.Started done"}));
    EXPECT_TRUE(q->started());

    journal.clear();
    // Closed goes in a different order from Opened: B and its part of the chain close before P,
    // the processing node between A and B.
    a->Closed();
    EXPECT_EQ(journal, (Journal{"A.Closed", "B.Closed", "Q.Closed", "B.Closed done", "P.Closed",
                                "A.Closed done"}));
    EXPECT_FALSE(p->open());

    // A device in the middle starts its part of the chain only.
    journal.clear();
    b->Stopped();
    // B's Stopped reaches Q only; A and P, upstream of it, are not told.
    EXPECT_EQ(journal, (Journal{"B.Stopped", "Q.Stopped", "B.Stopped done"}));
}

TEST_F(PipelineTest, DestroyingAMiddleNodeLeavesItsNeighboursUnlinked)
{
    auto *a = new TLinkNode(&owner, "A", journal);
    auto *b = new TLinkNode(&owner, "B", journal);
    auto *c = new TLinkNode(&owner, "C", journal);
    a->SetOutput(b);
    b->SetOutput(c);
    const WAVEFORMATEX format = pcm();
    a->SetWaveFormat(&format);
    // All three linked nodes are in the global PipelineNodes list.
    ASSERT_EQ(PipelineNodes()->Count(), 3);

    // Freeing the middle node unlinks both neighbours and hands c a nil format, as dropping its
    // Input would; b also leaves the list.
    b->Free();
    EXPECT_EQ(a->GetOutput(), nullptr);
    EXPECT_EQ(c->GetInput(), nullptr);
    EXPECT_EQ(c->format(), nullptr);
    EXPECT_TRUE(sameFormat(a->format(), format));
    EXPECT_EQ(PipelineNodes()->Count(), 2);
    EXPECT_EQ(PipelineNodes()->IndexOf(b), -1);

    owner.DestroyComponents();
    EXPECT_EQ(PipelineNodes(), nullptr) << "the list goes with the last node";
}

TEST_F(PipelineTest, WhileLoadingNoFormatIsHandedDownUntilLoaded)
{
    auto *a = new TLinkNode(&owner, "A", journal);
    auto *b = new TLinkNode(&owner, "B", journal);
    // While both nodes are loading, setting Output through the property does not hand the format
    // on; b gets it only once both have finished loading.
    a->SetLoading(true);
    b->SetLoading(true);
    const WAVEFORMATEX format = pcm();
    a->SetWaveFormat(&format);
    SetObjectProp(a, "Output", b); // as the reader sets it
    EXPECT_EQ(a->GetOutput(), b);
    EXPECT_EQ(b->format(), nullptr);
    a->Loaded();
    b->Loaded();
    EXPECT_TRUE(sameFormat(b->format(), format));
}

TEST_F(PipelineTest, BuffersGoDownAndRequestsGoUp)
{
    auto *a = new TLinkNode(&owner, "A", journal);
    auto *b = new TLinkNode(&owner, "B", journal);
    a->SetOutput(b);
    std::vector<std::string> seen;
    // BufferReady runs A's handler and then B's on the same header, so B's change in place is what
    // the caller sees.
    a->OnBufferReady = [&](TObject *sender, PWAVEHDR) { seen.push_back(sender == a ? "A" : "?"); };
    b->OnBufferReady = [&](TObject *sender, PWAVEHDR header) {
        seen.push_back(sender == b ? "B" : "?");
        header->dwBytesRecorded = 4; // a node may change the buffer in place
    };
    WAVEHDR header{};
    header.dwBytesRecorded = 8;
    a->BufferReady(&header);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(header.dwBytesRecorded, 4u);

    bool more = true;
    // BufferLoad goes up through the Inputs; A has none, so more keeps the true the caller gave.
    b->BufferLoad(&header, more); // reaches A, which has no Input: nothing more happens
    EXPECT_TRUE(more);
}

TEST_F(PipelineTest, DeviceAccessorsLeftAbstractRaise)
{
    TSoundNode device(nullptr, "D", journal);
    // TMMCustomSoundComponent leaves these device accessors abstract, and a subclass that does not
    // override them raises EAbstractError.
    EXPECT_THROW(device.GetDeviceID(), EAbstractError);
    EXPECT_THROW(device.SetNumBuffers(2), EAbstractError);
    EXPECT_THROW(device.SetCallBackMode(TMMCBMode::cmWindow), EAbstractError);
}

class TPipelineWorker : public TMMDSPThread
{
public:
    using TMMDSPThread::TMMDSPThread;

protected:
    // Execute returns at once, so a started worker ends immediately.
    void Execute() override {}
};

TEST(PipelineThreads, ThreadsListThemselvesWhileTheyExist)
{
    auto *first = new TPipelineWorker(nullptr);
    auto *second = new TPipelineWorker(nullptr);
    // Threads are listed in order of construction, before they are started.
    EXPECT_EQ(PipelineThreads(), (std::vector<TMMDSPThread *>{first, second}));
    first->Free();
    EXPECT_EQ(PipelineThreads(), (std::vector<TMMDSPThread *>{second}));

    // One that frees itself leaves the list on its own thread.
    second->SetFreeOnTerminate(true);
    // A thread that frees itself on termination leaves the list from its own thread, so the test
    // polls for up to about 5000 ms.
    second->Start();
    for (int i = 0; i < 5000 && !PipelineThreads().empty(); ++i)
        Sleep(1);
    EXPECT_TRUE(PipelineThreads().empty());
}

} // namespace
