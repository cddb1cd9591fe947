/*
 * Tests for the engine's object and support layer: update counting and change notification in
 * TMMObject, design mode reaching owned components, the error text table, the names of TMMDeviceId
 * values, TMMThreadEx priorities and the engine cursors registered with Screen. TCountedObject
 * makes the protected Changed and Changing callable, and ChangeLog records each handler call in
 * order. The update tests use them to check which notifications an update block holds back and
 * what is released when its counter returns to zero.
 */
#include "engine/MMObj.h"

#include "platform/classlib/screen.h"
#include "platform/win/kernel32/thread.h"
#include "platform/win/user32/cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Makes the protected Changed and Changing public so the tests can raise notifications directly.
class TCountedObject : public TMMObject
{
public:
    using TMMObject::Changed;
    using TMMObject::Changing;
};

struct ChangeLog
{
    std::vector<std::string> events;
    void attach(TMMObject &object)
    {
        // The handlers capture this, so a log must outlive every notification of the objects it is
        // attached to.
        object.OnChanging = [this](TObject *) { events.push_back("changing"); };
        object.OnChange = [this](TObject *) { events.push_back("change"); };
    }
};

TEST(MMObject, NestedUpdatesTellOnceAtEachEnd)
{
    TCountedObject object;
    ChangeLog log;
    log.attach(object);
    object.BeginUpdate();
    object.BeginUpdate();
    for (int i = 0; i < 13; ++i)
        object.Changed();
    object.Changing();
    object.EndUpdate();
    // With the counter still at 1, the 13 Changed calls have produced nothing and one changing has
    // been told.
    EXPECT_EQ(log.events, std::vector<std::string>{"changing"});
    object.EndUpdate();
    // The outermost EndUpdate releases one change in place of the 13 Changed calls made during the
    // update.
    EXPECT_EQ(log.events, (std::vector<std::string>{"changing", "change"}));
    object.Changed();
    EXPECT_EQ(log.events.size(), 3u) << "with the counter at 0 every change is told";
}

TEST(MMObject, UnmatchedEndUpdateSilencesUntilABeginBringsTheCounterBack)
{
    TCountedObject object;
    object.Changed(); // no handler: nothing happens
    ChangeLog log;
    log.attach(object);
    object.EndUpdate(); // counter -1
    object.Changed();
    object.Changing();
    // While the counter is below zero, both Changed and Changing stay silent.
    EXPECT_TRUE(log.events.empty());
    object.BeginUpdate(); // back to 0, without telling
    EXPECT_TRUE(log.events.empty());
    object.Changed();
    EXPECT_EQ(log.events, std::vector<std::string>{"change"});
}

TEST(MMComponent, DesignModeReachesOwnedComponentsOnlyWhenItChanges)
{
    TMMComponent owner(nullptr);
    // The child is created with owner as its owner, which is how the owner's design mode reaches
    // it.
    auto *child = new TMMNonVisualComponent(&owner);
    owner.SetDesignMode(true);
    EXPECT_TRUE(owner.ComponentState().Contains(TComponentStateItem::csDesigning));
    EXPECT_TRUE(child->ComponentState().Contains(TComponentStateItem::csDesigning));
    owner.SetDesignMode(false);
    EXPECT_FALSE(child->ComponentState().Contains(TComponentStateItem::csDesigning));
}

// LoadErrorText maps a message number to its text; numbers with no entry, such as 0, 63 and 28062,
// give an empty text.
TEST(MessageTable, HoldsTheElevenTexts)
{
    struct Case
    {
        std::uint16_t n;
        const char *text;
    };
    const Case cases[] = {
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
        {0, ""},
        {63, ""},
        {28062, ""},
    };
    // The stream suffix names the failing message number.
    for (const Case &c : cases)
        EXPECT_EQ(LoadErrorText(c.n), c.text) << "message " << c.n;
}

TEST(DeviceId, IdentifiersOfTheStoredDefinitions)
{
    std::int32_t value = 0;
    // Matching ignores case, as mapperid and INVALIDID show, but a partial name such as Mapper is
    // rejected.
    EXPECT_TRUE(IdentToInt("TMMDeviceId", "mapperid", value));
    EXPECT_EQ(value, MapperId);
    EXPECT_TRUE(IdentToInt("TMMDeviceId", "INVALIDID", value));
    EXPECT_EQ(value, InvalidId);
    EXPECT_FALSE(IdentToInt("TMMDeviceId", "Mapper", value));

    std::string ident;
    // IntToIdent answers with the stored spelling, InvalidId for -2 and MapperId for -1.
    EXPECT_TRUE(IntToIdent("TMMDeviceId", -2, ident));
    EXPECT_EQ(ident, "InvalidId");
    EXPECT_TRUE(IntToIdent("TMMDeviceId", -1, ident));
    EXPECT_EQ(ident, "MapperId");
    EXPECT_FALSE(IntToIdent("TMMDeviceId", 3, ident)) << "3 is written as a number";
}

// Its body is empty; the thread is used only for its handle.
class TIdleThread : public TMMThreadEx
{
protected:
    void Execute() override {}
};

TEST(MMThreadEx, SetPriorityMapsToWindowsLevels)
{
    // The Windows priority expected for each TThreadPriority value from 0 to 6 in order, from idle
    // at -15 to time critical at 15.
    const int expected[] = {-15, -2, -1, 0, 1, 2, 15};
    auto *thread = new TIdleThread;
    for (int p = 0; p < 7; ++p) {
        EXPECT_TRUE(thread->SetPriority(static_cast<TThreadPriority>(p)));
        EXPECT_EQ(GetThreadPriority(thread->Handle()), expected[p]);
    }
    thread->Free();
}

TEST(EngineCursors, AreRegisteredWithTheScreen)
{
    const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    // Every id in the engine's range has a cursor registered with Screen.
    for (int id = FirstEngineCursor; id <= LastEngineCursor; ++id)
        EXPECT_NE(Screen->Cursors(id), nullptr) << id;
    // These ids must have their own cursors, neither the system arrow nor the one at index 0.
    for (int id : {2003, 2004, 2009}) {
        EXPECT_NE(Screen->Cursors(id), arrow) << id;
        EXPECT_NE(Screen->Cursors(id), Screen->Cursors(0)) << id;
    }
    EXPECT_EQ(user32::CursorShape(Screen->Cursors(2004)), 32646);
}

} // namespace
