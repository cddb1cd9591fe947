#pragma once

// Class records and their published properties: what a class publishes, by name and type, with
// a getter and a setter, so that code can ask whether a class publishes a property and read it,
// and the reader of stored window definitions can set properties and bind events by name.

#include "platform/classlib/system.h"
#include "platform/classlib/sysutils.h"

#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class TComponent;

enum class TTypeKind
{
    tkInteger,
    tkBoolean,
    tkEnumeration,
    tkFloat,
    tkString,
    tkClass,
    tkMethod,
    // A set of an enumeration's values: its value is the set's bits, its identifiers those of
    // the element type.
    tkSet
};

// An event value: the handler's std::function (of the event's exact type) held in a std::any;
// an empty any is an unassigned event.
using TMethodValue = std::any;

// The value of a published property. Integers and enumerations travel as their number (the
// ordinal for an enumeration), object references as TObject pointers.
using TPropValue =
    std::variant<std::int64_t, bool, long double, std::string, TObject *, TMethodValue>;

class EPropertyError : public Exception
{
public:
    using Exception::Exception;
};

struct TPropInfo
{
    std::string Name;
    TTypeKind Kind;
    // The property's type as the reader names it: "Integer", "TMMDeviceId", "TColor",
    // "TThreadPriority"...; integer types with identifiers are found by this name. Empty for
    // tkClass, whose type is PropClass.
    std::string TypeName;
    // tkEnumeration and tkSet: the identifiers (of the elements) in ordinal order.
    std::span<const std::string_view> EnumIdentifiers;
    // tkClass: the class every value must inherit from. Looked up when asked, since a class may
    // publish a reference to its own kind while its record is being built.
    TClass (*PropClassOf)() = nullptr;
    TClass PropClass() const { return PropClassOf ? PropClassOf() : nullptr; }
    std::function<TPropValue(TObject &)> Get;
    // Empty for a read-only property.
    std::function<void(TObject &, const TPropValue &)> Set;
};

// A published method of a class (a window's event handler), bound to an instance by name.
struct TMethodInfo
{
    std::string Name;
    std::function<TMethodValue(TObject &)> Bind;
};

// A published field of a window: the reader of stored window definitions puts the component of
// that name into it. Set raises EPropertyError for a component of another class.
struct TFieldInfo
{
    std::string Name;
    std::function<void(TObject &, TComponent *)> Set;
};

class TClassInfo
{
public:
    const std::string &ClassName() const { return name_; }
    TClass ClassParent() const { return parent_; }
    bool InheritsFrom(TClass ancestor) const;

    // Searches the class and its ancestors; names compare without regard to case.
    const TPropInfo *FindProperty(std::string_view name) const;
    const TMethodInfo *FindMethod(std::string_view name) const;
    const TFieldInfo *FindField(std::string_view name) const;
    // Every published property, the ancestors' first.
    std::vector<const TPropInfo *> Properties() const;
    // Every published field, the ancestors' first.
    std::vector<const TFieldInfo *> Fields() const;

    // Whether CreateComponent can make an instance (a concrete component class).
    bool CanCreate() const { return static_cast<bool>(create_); }
    // A new instance owned by owner; EPropertyError for a class that cannot be made by name.
    TComponent *CreateComponent(TComponent *owner) const;

private:
    template <class C, class Parent> friend class TClassBuilder;

    std::string name_;
    TClass parent_ = nullptr;
    std::vector<TPropInfo> properties_;
    std::vector<TMethodInfo> methods_;
    std::vector<TFieldInfo> fields_;
    std::function<TComponent *(TComponent *)> create_;
};

// The identifiers of an enumeration type that is published; specialise with
//   static constexpr std::string_view Name = "TThreadPriority";
//   static constexpr std::string_view Identifiers[] = {"tpIdle", ...};
// An enumeration without traits is published as an integer (colours, cursors).
template <class E> struct TEnumTraits;

template <class E>
concept PublishedEnum = std::is_enum_v<E> && requires
{
    TEnumTraits<E>::Name;
    TEnumTraits<E>::Identifiers;
};

namespace typinfo_detail {

template <class T> struct IsSet : std::false_type
{
};
template <class E> struct IsSet<TSet<E>> : std::true_type
{
    using Element = E;
};

template <class T> struct IsStdFunction : std::false_type
{
};
template <class R, class... A> struct IsStdFunction<std::function<R(A...)>> : std::true_type
{
};

template <class M> struct MemberFunction;
template <class R, class B, class... A> struct MemberFunction<R (B::*)(A...)>
{
    using Function = std::function<R(A...)>;
};
template <class R, class B, class... A> struct MemberFunction<R (B::*)(A...) const>
{
    using Function = std::function<R(A...)>;
};

[[noreturn]] void invalidValue(const std::string &property);

template <class T> constexpr TTypeKind kindOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return TTypeKind::tkBoolean;
    else if constexpr (PublishedEnum<T>)
        return TTypeKind::tkEnumeration;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return TTypeKind::tkInteger;
    else if constexpr (std::is_floating_point_v<T>)
        return TTypeKind::tkFloat;
    else if constexpr (std::is_same_v<T, std::string>)
        return TTypeKind::tkString;
    else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<TObject, std::remove_pointer_t<T>>)
        return TTypeKind::tkClass;
    else if constexpr (IsStdFunction<T>::value)
        return TTypeKind::tkMethod;
    else if constexpr (IsSet<T>::value)
        return TTypeKind::tkSet;
    else
        static_assert(sizeof(T) == 0, "a published property has a type the table cannot carry");
}

template <class T> TPropValue toValue(const T &value)
{
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>)
        return value;
    else if constexpr (std::is_enum_v<T>)
        return static_cast<std::int64_t>(value);
    else if constexpr (std::is_integral_v<T>)
        return static_cast<std::int64_t>(value);
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<long double>(value);
    else if constexpr (std::is_pointer_v<T>)
        return static_cast<TObject *>(value);
    else if constexpr (IsSet<T>::value)
        return static_cast<std::int64_t>(value.Bits());
    else
        return value ? TMethodValue(value) : TMethodValue();
}

template <class T> T fromValue(const TPropValue &value, const std::string &property)
{
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
        if (auto held = std::get_if<T>(&value))
            return *held;
    } else if constexpr (IsSet<T>::value) {
        using E = typename IsSet<T>::Element;
        constexpr std::size_t count = std::size(TEnumTraits<E>::Identifiers);
        if (auto held = std::get_if<std::int64_t>(&value))
            if (*held >= 0 && static_cast<std::uint64_t>(*held) < (std::uint64_t{1} << count))
                return T::fromBits(static_cast<std::uint32_t>(*held));
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        if (auto held = std::get_if<std::int64_t>(&value)) {
            using Number = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                              std::type_identity<T>>::type;
            bool fits = std::in_range<Number>(*held);
            if constexpr (PublishedEnum<T>)
                fits = *held >= 0 && std::cmp_less(*held, std::size(TEnumTraits<T>::Identifiers));
            if (fits)
                return static_cast<T>(static_cast<Number>(*held));
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto held = std::get_if<long double>(&value))
            return static_cast<T>(*held);
        if (auto held = std::get_if<std::int64_t>(&value))
            return static_cast<T>(*held);
    } else if constexpr (std::is_pointer_v<T>) {
        if (auto held = std::get_if<TObject *>(&value)) {
            if (*held == nullptr)
                return nullptr;
            if (auto object = dynamic_cast<T>(*held))
                return object;
        }
    } else {
        if (auto held = std::get_if<TMethodValue>(&value)) {
            if (!held->has_value())
                return T();
            if (auto handler = std::any_cast<T>(held))
                return *handler;
        }
    }
    invalidValue(property);
}

} // namespace typinfo_detail

// Builds the record of class C, whose parent class is Parent (void for the root):
//   TClass TMMConnector::StaticClass()
//   {
//       static const TClassInfo info =
//           TClassBuilder<TMMConnector, TMMDSPComponent>("TMMConnector")
//               .Property("Input", &TMMConnector::GetInput, &TMMConnector::SetInput)
//               .Property("OnTrigger", &TMMConnector::OnTrigger)
//               .Build();
//       return &info;
//   }
// A getter is a const or plain member function or a data member; a setter is a member function
// taking the value, a data member, or nullptr for a read-only property.
template <class C, class Parent> class TClassBuilder
{
public:
    explicit TClassBuilder(std::string name)
    {
        info_.name_ = std::move(name);
        if constexpr (!std::is_void_v<Parent>) {
            static_assert(std::is_base_of_v<Parent, C>);
            info_.parent_ = Parent::StaticClass();
        }
        if constexpr (std::is_base_of_v<TComponent, C> && !std::is_abstract_v<C> &&
                      std::is_constructible_v<C, TComponent *>)
            info_.create_ = [](TComponent *owner) -> TComponent * { return new C(owner); };
    }

    template <class Getter, class Setter>
    requires std::is_member_pointer_v<Getter> &&(std::is_member_pointer_v<Setter> ||
                                                 std::is_null_pointer_v<Setter>)
        TClassBuilder &Property(std::string name, Getter get, Setter set, std::string typeName = {})
    {
        using T = std::remove_cvref_t<std::invoke_result_t<Getter, C &>>;
        TPropInfo info;
        info.Name = std::move(name);
        info.Kind = typinfo_detail::kindOf<T>();
        info.TypeName = std::move(typeName);
        if constexpr (PublishedEnum<T>) {
            info.EnumIdentifiers = TEnumTraits<T>::Identifiers;
            if (info.TypeName.empty())
                info.TypeName = TEnumTraits<T>::Name;
        } else if constexpr (typinfo_detail::IsSet<T>::value) {
            using E = typename typinfo_detail::IsSet<T>::Element;
            static_assert(PublishedEnum<E>, "a published set needs the identifiers of its values");
            info.EnumIdentifiers = TEnumTraits<E>::Identifiers;
            if (info.TypeName.empty())
                info.TypeName = "set of " + std::string(TEnumTraits<E>::Name);
        } else if constexpr (std::is_pointer_v<T>) {
            info.PropClassOf = &std::remove_pointer_t<T>::StaticClass;
        }
        if (info.TypeName.empty() && info.Kind != TTypeKind::tkClass)
            info.TypeName = defaultTypeName(info.Kind);
        info.Get = [get](TObject &object) {
            return typinfo_detail::toValue<T>(std::invoke(get, static_cast<C &>(object)));
        };
        if constexpr (!std::is_null_pointer_v<Setter>) {
            info.Set = [set, name = info.Name](TObject &object, const TPropValue &value) {
                T converted = typinfo_detail::fromValue<T>(value, name);
                if constexpr (std::is_member_object_pointer_v<Setter>)
                    std::invoke(set, static_cast<C &>(object)) = std::move(converted);
                else
                    std::invoke(set, static_cast<C &>(object), std::move(converted));
            };
        }
        info_.properties_.push_back(std::move(info));
        return *this;
    }

    // A property read and written straight through a data member (events, mostly).
    template <class T, class B>
    TClassBuilder &Property(std::string name, T B::*field, std::string typeName = {})
    {
        return Property(std::move(name), field, field, std::move(typeName));
    }

    template <class M> TClassBuilder &Method(std::string name, M method)
    {
        using Function = typename typinfo_detail::MemberFunction<M>::Function;
        info_.methods_.push_back({std::move(name), [method](TObject &object) -> TMethodValue {
                                      C *instance = &static_cast<C &>(object);
                                      return Function([instance, method](auto &&...arguments) {
                                          return std::invoke(
                                              method, instance,
                                              std::forward<decltype(arguments)>(arguments)...);
                                      });
                                  }});
        return *this;
    }

    // A field of the window that holds the component of the same name once it is read.
    template <class T> TClassBuilder &Field(std::string name, T *C::*field)
    {
        static_assert(std::is_base_of_v<TComponent, T>);
        info_.fields_.push_back({name, [field, name](TObject &object, TComponent *component) {
                                     T *typed = dynamic_cast<T *>(component);
                                     if (component && !typed)
                                         typinfo_detail::invalidValue(name);
                                     static_cast<C &>(object).*field = typed;
                                 }});
        return *this;
    }

    TClassInfo Build() { return std::move(info_); }

private:
    static std::string defaultTypeName(TTypeKind kind)
    {
        switch (kind) {
        case TTypeKind::tkBoolean:
            return "Boolean";
        case TTypeKind::tkFloat:
            return "Extended";
        case TTypeKind::tkString:
            return "String";
        case TTypeKind::tkMethod:
            return "Event";
        default:
            return "Integer";
        }
    }

    TClassInfo info_;
};

// The class record of an object's class and the property named, or nullptr.
const TPropInfo *GetPropInfo(TClass classType, std::string_view name);
const TPropInfo *GetPropInfo(const TObject *instance, std::string_view name);
bool IsPublishedProp(TClass classType, std::string_view name);
bool IsPublishedProp(const TObject *instance, std::string_view name);

// Reading and writing published properties by name; an unknown property, a read-only one or a
// value of the wrong kind raise EPropertyError.
TPropValue GetPropValue(TObject *instance, std::string_view name);
void SetPropValue(TObject *instance, std::string_view name, const TPropValue &value);
std::int64_t GetOrdProp(TObject *instance, std::string_view name);
void SetOrdProp(TObject *instance, std::string_view name, std::int64_t value);
std::string GetStrProp(TObject *instance, std::string_view name);
void SetStrProp(TObject *instance, std::string_view name, const std::string &value);
TObject *GetObjectProp(TObject *instance, std::string_view name);
void SetObjectProp(TObject *instance, std::string_view name, TObject *value);
std::string GetEnumProp(TObject *instance, std::string_view name);
void SetEnumProp(TObject *instance, std::string_view name, std::string_view identifier);
void SetMethodProp(TObject *instance, std::string_view name, const TMethodValue &handler);

// The identifier of an enumeration property's ordinal, and the ordinal of an identifier
// (compared without regard to case; -1 when it is not one of the type's).
std::string GetEnumName(const TPropInfo &info, std::int64_t ordinal);
std::int64_t GetEnumValue(const TPropInfo &info, std::string_view identifier);

// Identifiers that an integer type accepts in place of numbers (MapperId for a device id,
// clRed for a colour), registered once per type name.
using TIdentToInt = bool (*)(const std::string &ident, std::int32_t &value);
using TIntToIdent = bool (*)(std::int32_t value, std::string &ident);
void RegisterIntegerConsts(std::string_view typeName, TIdentToInt identToInt,
                           TIntToIdent intToIdent);
bool IdentToInt(std::string_view typeName, const std::string &ident, std::int32_t &value);
bool IntToIdent(std::string_view typeName, std::int32_t value, std::string &ident);
