/*
 * Tests the component base class and its list type. It covers how an owner frees what it owns and
 * in what order, and the insert and remove notices heard by the owner, siblings and
 * free-notification watchers. It also covers name rules, the loading and designing states, the
 * published Name and Tag properties, checked list indices, and Assign without support. Each test
 * owns a journal vector that its probes write to, and clears it after setup, so only the events of
 * the step under test are compared.
 */
#include "platform/classlib/classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what a component hears, into a journal shared by a test.
class Probe : public TComponent
{
public:
    // The journal is borrowed, not owned: the test's vector must outlive every probe that writes
    // to it, including probes freed later by their owner.
    Probe(TComponent *owner, std::vector<std::string> *journal, std::string label)
        : TComponent(owner), journal_(journal), label_(std::move(label))
    {
    }
    ~Probe() override
    {
        // The state is read before logging so the entry shows whether Free had already set
        // csDestroying; the tests expect the flag on the freed component and on everything it
        // owns.
        const bool destroying = ComponentState().Contains(TComponentStateItem::csDestroying);
        journal_->push_back("free " + label_ + (destroying ? " destroying" : ""));
    }

    void Notification(TComponent *component, TOperation operation) override
    {
        // The base handling runs first; notices about the probe itself are then dropped, so only
        // other components are logged, as the label followed by '+Name' for an insert or '-Name'
        // for a removal.
        TComponent::Notification(component, operation);
        if (component != this)
            journal_->push_back(label_ + (operation == TOperation::opInsert ? " +" : " -") +
                                component->Name());
    }

    void Loaded() override
    {
        // The base call runs before the entry is written, so csLoading is already cleared when the
        // entry appears.
        TComponent::Loaded();
        journal_->push_back("loaded " + label_);
    }

private:
    std::vector<std::string> *journal_;
    std::string label_;
};

// The owner's own entry comes first because ~Probe runs before the base destructor frees the owned
// components; b, added after a, is freed before it.
TEST(Component, OwnerFreesWhatItOwnsLastFirstAndMarksThemDestroying)
{
    std::vector<std::string> journal;
    auto *owner = new Probe(nullptr, &journal, "owner");
    new Probe(owner, &journal, "a");
    new Probe(owner, &journal, "b");
    EXPECT_EQ(owner->ComponentCount(), 2);
    // Construction logged insert notices for a and b; clearing keeps only what Free logs.
    journal.clear();
    owner->Free();
    EXPECT_EQ(journal, (std::vector<std::string>{"free owner destroying", "free b destroying",
                                                 "free a destroying"}));
}

TEST(Component, OwnerAndSiblingsHearOfInsertAndRemove)
{
    std::vector<std::string> journal;
    Probe owner(nullptr, &journal, "owner");
    auto *a = new Probe(&owner, &journal, "a");
    a->SetName("A");
    auto *b = new Probe(&owner, &journal, "b");
    b->SetName("B");
    journal.clear();
    a->Free();
    // The owner's base handling hands the notice on to what it owns before the probe logs it.
    EXPECT_EQ(journal, (std::vector<std::string>{"free a destroying", "b -A", "owner -A"}));
    // Removing a shifts b down from index 1 to index 0.
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(b->ComponentIndex(), 0);
}

// The target and the watcher have different owners, so the watcher hears of the removal only
// through the FreeNotification link; the entry is searched for anywhere in the journal because its
// position depends on the order of other notices.
TEST(Component, FreeNotificationReachesAComponentOfAnotherOwner)
{
    std::vector<std::string> journal;
    Probe left(nullptr, &journal, "left");
    Probe right(nullptr, &journal, "right");
    auto *target = new Probe(&left, &journal, "target");
    target->SetName("Target");
    auto *watcher = new Probe(&right, &journal, "watcher");
    watcher->FreeNotification(target);
    journal.clear();
    target->Free();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "watcher -Target"), journal.end());
}

// Names compare without regard to case, both in FindComponent and in the uniqueness check; a name
// may not start with a digit or contain a space. An empty name is allowed and is never found.
TEST(Component, NamesAreIdentifiersUniqueAmongTheOwnersComponents)
{
    TComponent owner(nullptr);
    auto *a = new TComponent(&owner);
    auto *b = new TComponent(&owner);
    a->SetName("In_12");
    EXPECT_EQ(owner.FindComponent("in_12"), a);
    // IN_12 differs from a's In_12 only in case, so it clashes.
    EXPECT_THROW(b->SetName("IN_12"), EComponentError);
    EXPECT_THROW(b->SetName("12In"), EComponentError);
    EXPECT_THROW(b->SetName("In 12"), EComponentError);
    b->SetName("In_34");
    a->SetName("");
    EXPECT_EQ(owner.FindComponent(""), nullptr);
    EXPECT_EQ(b->Name(), "In_34");
}

TEST(Component, LoadedClearsLoadingAndDesigningReachesOwnedComponents)
{
    std::vector<std::string> journal;
    Probe owner(nullptr, &journal, "owner");
    auto *child = new Probe(&owner, &journal, "child");
    child->SetLoading(true);
    child->SetReading(true);
    EXPECT_TRUE(child->ComponentState().Contains(TComponentStateItem::csLoading));
    child->Loaded();
    EXPECT_FALSE(child->ComponentState().Contains(TComponentStateItem::csLoading));
    // Loaded clears csLoading only; csReading set beside it stays.
    EXPECT_TRUE(child->ComponentState().Contains(TComponentStateItem::csReading));

    owner.SetDesigning(true);
    EXPECT_TRUE(child->ComponentState().Contains(TComponentStateItem::csDesigning));
    auto *late = new TComponent(&owner);
    EXPECT_TRUE(late->ComponentState().Contains(TComponentStateItem::csDesigning))
        << "a component inserted into a designing owner is designing too";
}

// The setters go through the published property table by name; 'tag' in lower case is still found.
TEST(Component, PublishesNameAndTag)
{
    TComponent component(nullptr);
    SetStrProp(&component, "Name", "MMLevel1");
    SetOrdProp(&component, "tag", 99);
    EXPECT_EQ(component.Name(), "MMLevel1");
    EXPECT_EQ(component.Tag(), 99);
    EXPECT_EQ(component.ClassName(), "TComponent");
    EXPECT_TRUE(component.InheritsFrom(TPersistent::StaticClass()));
}

// Remove answers the index the item had, or -1 when it is absent; Items, Delete and Last outside
// the current range throw EListError.
TEST(List, IndicesAreChecked)
{
    TList<int *> list;
    int a = 1, b = 2;
    EXPECT_EQ(list.Add(&a), 0);
    EXPECT_EQ(list.Add(&b), 1);
    EXPECT_EQ(list.Remove(&a), 0);
    EXPECT_EQ(list.Remove(&a), -1);
    EXPECT_EQ(list.First(), &b);
    EXPECT_THROW(list.Items(1), EListError);
    EXPECT_THROW(list.Delete(-1), EListError);
    list.Clear();
    EXPECT_THROW(list.Last(), EListError);
}

// TComponent has no Assign support for another TComponent, and a null source raises the same
// error.
TEST(Persistent, AssignWithoutSupportRaisesConvertError)
{
    TComponent a(nullptr), b(nullptr);
    EXPECT_THROW(a.Assign(&b), EConvertError);
    EXPECT_THROW(a.Assign(nullptr), EConvertError);
}

} // namespace
