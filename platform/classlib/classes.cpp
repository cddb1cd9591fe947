/*
 * Implements the component model. An owner keeps the components it owns, checks their names, and
 * tells itself and each owned component of every insertion and removal through Notification. It
 * frees them, last first, when it goes. Free notifications link two components in both directions,
 * so each hears when the other is destroyed, whoever owns them. A mutex-guarded process-wide list
 * holds the classes that can be found by name, compared without regard to case.
 */
#include "platform/classlib/classes.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

// Lengths are compared first, then byte by byte through tolower; "Button1" matches "BUTTON1",
// while "Btn" and "Button" fail on length alone. The unsigned char parameters keep bytes above 127
// from reaching tolower as negative values.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// "_a1" and "Label2" pass; "1a", "a-b" and the empty string fail.
bool isValidIdent(std::string_view name)
{
    auto isStart = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
    auto isPart = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
    return !name.empty() && isStart(static_cast<unsigned char>(name.front())) &&
           std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return isPart(static_cast<unsigned char>(c)); });
}

// Removes every copy of value, not just the first.
template <class T> void eraseValue(std::vector<T> &items, T value)
{
    items.erase(std::remove(items.begin(), items.end(), value), items.end());
}

// The lock guards classes, which RegisterClass appends to and GetClass searches.
struct ClassRegistry
{
    std::mutex lock;
    std::vector<TClass> classes;
};

// A function-local static is built on first use, so registrations made from other units' static
// initialisers find it ready whatever their order.
ClassRegistry &classRegistry()
{
    static ClassRegistry registry;
    return registry;
}

} // namespace

// TPersistent

TClass TPersistent::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TPersistent, TObject>("TPersistent").Build();
    return &info;
}

// A nil source raises at once. Otherwise the source's AssignTo decides whether it can copy itself
// into this object. Derived Assign overrides handle their own class first and fall back to this.
void TPersistent::Assign(TPersistent *Source)
{
    if (!Source)
        throw EConvertError("Cannot assign a nil to a " + ClassName());
    Source->AssignTo(this);
}

// Reached only when neither side could copy, so it raises naming this class and the destination's,
// or "nil" when there is none.
void TPersistent::AssignTo(TPersistent *Dest)
{
    throw EConvertError("Cannot assign a " + ClassName() + " to a " +
                        (Dest ? Dest->ClassName() : std::string("nil")));
}

// TComponent

TComponent::TComponent(TComponent *AOwner)
{
    // The component joins its owner from the base constructor, so the owner's opInsert
    // notification runs before any derived constructor has.
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // The order matters. Destroying marks this component and all it owns first, so the steps that
    // follow can see the tree is going. Free-notification partners hear next, then owned
    // components are freed. Leaving the owner comes last and sends the owner's opRemove.
    Destroying();
    removeFreeNotifications();
    DestroyComponents();
    if (owner_)
        owner_->RemoveComponent(this);
}

TClass TComponent::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TComponent, TPersistent>("TComponent")
                                       .Property("Name", &TComponent::Name, &TComponent::SetName)
                                       .Property("Tag", &TComponent::Tag, &TComponent::SetTag)
                                       .Build();
    return &info;
}

TComponent *TComponent::Components(int Index) const
{
    // An index of 3 in a list of three raises "List index out of bounds (3)".
    if (Index < 0 || Index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return components_[static_cast<std::size_t>(Index)];
}

int TComponent::ComponentIndex() const
{
    if (!owner_)
        return -1;
    auto &siblings = owner_->components_;
    auto found = std::find(siblings.begin(), siblings.end(), this);
    return found == siblings.end() ? -1 : static_cast<int>(found - siblings.begin());
}

// An empty name never matches, so unnamed components cannot be found. Otherwise the result is the
// first owned component whose name matches without regard to case.
TComponent *TComponent::FindComponent(std::string_view AName) const
{
    if (AName.empty())
        return nullptr;
    for (TComponent *component : components_)
        if (sameText(component->name_, AName))
            return component;
    return nullptr;
}

// An empty name skips the identifier check, and the owner's check cannot find a clash for it. The
// owner validates before name_ changes, so a rejected rename keeps the old name.
void TComponent::SetName(const std::string &NewName)
{
    if (name_ == NewName)
        return;
    if (!NewName.empty() && !isValidIdent(NewName))
        throw EComponentError("'" + NewName + "' is not a valid component name");
    if (owner_)
        owner_->validateRename(this, name_, NewName);
    name_ = NewName;
}

void TComponent::validateRename(TComponent *AComponent, const std::string &CurName,
                                const std::string &NewName) const
{
    // A change of case alone (Button1 to BUTTON1) passes, because the only match would be the
    // component itself.
    if (AComponent && !sameText(CurName, NewName) && AComponent->owner_ == this &&
        FindComponent(NewName))
        throw EComponentError("A component named " + NewName + " already exists");
}

// The component leaves its old owner before its current name is checked against this owner's
// components. A designing owner makes the newcomer, and all it owns, designing. The notification
// comes last, once owner_ is set.
void TComponent::InsertComponent(TComponent *AComponent)
{
    if (AComponent->owner_)
        AComponent->owner_->RemoveComponent(AComponent);
    validateRename(AComponent, "", AComponent->name_);
    components_.push_back(AComponent);
    AComponent->owner_ = this;
    if (state_.Contains(TComponentStateItem::csDesigning))
        AComponent->SetDesigning(true);
    Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent *AComponent)
{
    // The notification comes before the erase, so handlers still find the component among this
    // owner's components.
    Notification(AComponent, TOperation::opRemove);
    eraseValue(components_, AComponent);
    AComponent->owner_ = nullptr;
}

void TComponent::DestroyComponents()
{
    // Owned components leave silently, last first, as the owner is going away with them.
    while (!components_.empty()) {
        TComponent *instance = components_.back();
        components_.pop_back();
        // Clearing owner_ first is what keeps the freed component from calling RemoveComponent, so
        // no opRemove goes out.
        instance->owner_ = nullptr;
        instance->Free();
    }
}

void TComponent::Destroying()
{
    // A second call returns at once, so a subtree that is already marked is not walked again.
    if (state_.Contains(TComponentStateItem::csDestroying))
        return;
    state_.Include(TComponentStateItem::csDestroying);
    for (TComponent *component : components_)
        component->Destroying();
}

void TComponent::FreeNotification(TComponent *AComponent)
{
    // Links both ways, with each side listed once however often it is asked; nil and self are
    // ignored.
    if (!AComponent || AComponent == this)
        return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) == freeNotifies_.end())
        freeNotifies_.push_back(AComponent);
    auto &theirs = AComponent->freeNotifies_;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end())
        theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *AComponent)
{
    if (!AComponent)
        return;
    eraseValue(freeNotifies_, AComponent);
    eraseValue(AComponent->freeNotifies_, static_cast<TComponent *>(this));
}

void TComponent::removeFreeNotifications()
{
    // Each partner is popped and unlinked before it is notified, so a partner that calls
    // RemoveFreeNotification from its Notification finds the link already gone and the loop still
    // ends.
    while (!freeNotifies_.empty()) {
        TComponent *partner = freeNotifies_.back();
        freeNotifies_.pop_back();
        eraseValue(partner->freeNotifies_, static_cast<TComponent *>(this));
        partner->Notification(this, TOperation::opRemove);
    }
}

void TComponent::Notification(TComponent *AComponent, TOperation Operation)
{
    // An opRemove drops any free-notification link with the departing component, so no link to it
    // is left behind.
    if (Operation == TOperation::opRemove && AComponent)
        RemoveFreeNotification(AComponent);
    // A handler may free components of this owner, so walk down by index.
    for (int i = ComponentCount() - 1; i >= 0; --i) {
        // A handler that freed several components can leave i past the end; that slot is skipped
        // rather than read.
        if (i >= ComponentCount())
            continue;
        components_[static_cast<std::size_t>(i)]->Notification(AComponent, Operation);
    }
}

void TComponent::Loaded()
{
    // Clearing csLoading turns Loading false, and events held back while loading fire again.
    state_.Exclude(TComponentStateItem::csLoading);
}

void TComponent::SetLoading(bool Value)
{
    if (Value)
        state_.Include(TComponentStateItem::csLoading);
    else
        state_.Exclude(TComponentStateItem::csLoading);
}

void TComponent::SetReading(bool Value)
{
    if (Value)
        state_.Include(TComponentStateItem::csReading);
    else
        state_.Exclude(TComponentStateItem::csReading);
}

void TComponent::SetDesigning(bool Value, bool SetChildren)
{
    if (Value)
        state_.Include(TComponentStateItem::csDesigning);
    else
        state_.Exclude(TComponentStateItem::csDesigning);
    if (SetChildren)
        for (TComponent *component : components_)
            component->SetDesigning(Value, true);
}

// The class registry

void RegisterClass(TClass AClass)
{
    ClassRegistry &registry = classRegistry();
    std::lock_guard lock(registry.lock);
    // Registering the same class twice keeps one entry.
    if (std::find(registry.classes.begin(), registry.classes.end(), AClass) ==
        registry.classes.end())
        registry.classes.push_back(AClass);
}

void RegisterClasses(std::initializer_list<TClass> Classes)
{
    for (TClass type : Classes)
        RegisterClass(type);
}

TClass GetClass(std::string_view AClassName)
{
    ClassRegistry &registry = classRegistry();
    std::lock_guard lock(registry.lock);
    // The search is linear under the lock; the first registered class whose name matches without
    // regard to case is returned.
    for (TClass type : registry.classes)
        if (sameText(type->ClassName(), AClassName))
            return type;
    return nullptr;
}

TClass FindClass(std::string_view AClassName)
{
    TClass type = GetClass(AClassName);
    // An unknown "TFoo" raises "Class TFoo not found".
    if (!type)
        throw EClassNotFound("Class " + std::string(AClassName) + " not found");
    return type;
}
