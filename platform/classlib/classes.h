#pragma once

// Persistent objects, components with their owner tree and notifications, lists, and the
// registry of classes that can be made by name.

#include "platform/classlib/system.h"
#include "platform/classlib/sysutils.h"
#include "platform/classlib/typinfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The class library's notify event: a handler that takes the sender.
using TNotifyEvent = std::function<void(TObject *Sender)>;

class EComponentError : public Exception
{
public:
    using Exception::Exception;
};

class EListError : public Exception
{
public:
    using Exception::Exception;
};

class EClassNotFound : public Exception
{
public:
    using Exception::Exception;
};

class TPersistent : public TObject
{
public:
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    // Copies Source into this object; a class that cannot take Source raises EConvertError.
    virtual void Assign(TPersistent *Source);

protected:
    virtual void AssignTo(TPersistent *Dest);
};

enum class TOperation
{
    opInsert,
    opRemove
};

enum class TComponentStateItem
{
    csLoading,
    csReading,
    csDesigning,
    csDestroying
};
using TComponentState = TSet<TComponentStateItem>;

// A component belongs to its owner, which frees it; the owner and the components it owns hear
// of every component inserted into or removed from it through Notification.
class TComponent : public TPersistent
{
public:
    explicit TComponent(TComponent *AOwner);
    ~TComponent() override;

    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    TComponent *Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent *Components(int Index) const;
    int ComponentIndex() const;
    TComponent *FindComponent(std::string_view AName) const;

    const std::string &Name() const { return name_; }
    // A name is empty or an identifier, unique among the owner's components.
    virtual void SetName(const std::string &NewName);
    std::intptr_t Tag() const { return tag_; }
    void SetTag(std::intptr_t Value) { tag_ = Value; }

    TComponentState ComponentState() const { return state_; }
    // While the stored definition that builds the component is read, until its Loaded: a
    // control then fires no event for the values it is given.
    bool Loading() const { return state_.Contains(TComponentStateItem::csLoading); }

    void InsertComponent(TComponent *AComponent);
    void RemoveComponent(TComponent *AComponent);
    void DestroyComponents();
    // Marks this component and all it owns as being destroyed.
    void Destroying();

    // Asks to hear of AComponent's destruction although this component does not own it.
    void FreeNotification(TComponent *AComponent);
    void RemoveFreeNotification(TComponent *AComponent);

    // Told of every component inserted into or removed from the owner; the base hands it on to
    // the components this one owns.
    virtual void Notification(TComponent *AComponent, TOperation Operation);
    // Called once the stored definition of the window has been read completely.
    virtual void Loaded();

    // The reader of stored window definitions marks the components it builds.
    void SetLoading(bool Value);
    void SetReading(bool Value);
    void SetDesigning(bool Value, bool SetChildren = true);

protected:
    void BeforeDestruction() override { Destroying(); }

private:
    void validateRename(TComponent *AComponent, const std::string &CurName,
                        const std::string &NewName) const;
    void removeFreeNotifications();

    TComponent *owner_ = nullptr;
    std::vector<TComponent *> components_;
    std::vector<TComponent *> freeNotifies_;
    std::string name_;
    std::intptr_t tag_ = 0;
    TComponentState state_;
};

// A list of items (pointers, mostly) with the class library's checked indices.
template <class T> class TList
{
public:
    int Count() const { return static_cast<int>(items_.size()); }
    int Add(T Item)
    {
        items_.push_back(Item);
        return Count() - 1;
    }
    void Insert(int Index, T Item)
    {
        if (Index < 0 || Index > Count())
            indexError(Index);
        items_.insert(items_.begin() + Index, Item);
    }
    void Delete(int Index)
    {
        check(Index);
        items_.erase(items_.begin() + Index);
    }
    // Removes the first occurrence and returns its index, or -1.
    int Remove(T Item)
    {
        const int index = IndexOf(Item);
        if (index >= 0)
            Delete(index);
        return index;
    }
    int IndexOf(T Item) const
    {
        for (int i = 0; i < Count(); ++i)
            if (items_[static_cast<std::size_t>(i)] == Item)
                return i;
        return -1;
    }
    T Items(int Index) const
    {
        check(Index);
        return items_[static_cast<std::size_t>(Index)];
    }
    T operator[](int Index) const { return Items(Index); }
    void SetItems(int Index, T Item)
    {
        check(Index);
        items_[static_cast<std::size_t>(Index)] = Item;
    }
    T First() const { return Items(0); }
    T Last() const { return Items(Count() - 1); }
    void Clear() { items_.clear(); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    void check(int Index) const
    {
        if (Index < 0 || Index >= Count())
            indexError(Index);
    }
    [[noreturn]] static void indexError(int Index)
    {
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    }

    std::vector<T> items_;
};

// Classes that the reader of stored window definitions makes by name.
void RegisterClass(TClass AClass);
void RegisterClasses(std::initializer_list<TClass> Classes);
// The registered class of that name (compared without regard to case), or nullptr.
TClass GetClass(std::string_view AClassName);
// As GetClass, but an unknown name raises EClassNotFound.
TClass FindClass(std::string_view AClassName);
