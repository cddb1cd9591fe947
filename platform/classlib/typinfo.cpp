/*
 * Looks up published properties, methods and fields by walking class records from a class up
 * through its ancestors, matching names without regard to case. It reads and writes property
 * values as a TPropValue variant, checking which kind a getter returned before handing it out.
 * Enumerated properties map between ordinals and their identifier lists. A registry keyed by exact
 * type name, guarded by a mutex, holds the functions that convert between identifiers and
 * integers.
 */
#include "platform/classlib/typinfo.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace {

bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A missing property, or a null instance (GetPropInfo then yields null), becomes an EPropertyError
// naming the property.
const TPropInfo &requireProperty(const TObject *instance, std::string_view name)
{
    const TPropInfo *info = GetPropInfo(instance, name);
    if (!info)
        throw EPropertyError("Property " + std::string(name) + " does not exist");
    return *info;
}

// Returns the held value when the variant holds T. Otherwise invalidValue throws, so control never
// reaches the end.
template <class T> T requireKind(const TPropValue &value, std::string_view name)
{
    if (auto held = std::get_if<T>(&value))
        return *held;
    typinfo_detail::invalidValue(std::string(name));
}

struct IntegerConsts
{
    TIdentToInt identToInt;
    TIntToIdent intToIdent;
};

// Registered at unit start by the units that own the types; read by the reader of stored
// window definitions. Names compare exactly: they are type names, not identifiers of values.
std::map<std::string, IntegerConsts, std::less<>> &integerConsts()
{
    static std::map<std::string, IntegerConsts, std::less<>> table;
    return table;
}

std::mutex &integerConstsLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

namespace typinfo_detail {

void invalidValue(const std::string &property)
{
    throw EPropertyError("Invalid property value for " + property);
}

} // namespace typinfo_detail

bool TClassInfo::InheritsFrom(TClass ancestor) const
{
    // Starts at this record itself, so a class counts as inheriting from itself. The walk stops at
    // a null parent.
    for (TClass type = this; type; type = type->parent_)
        if (type == ancestor)
            return true;
    return false;
}

const TPropInfo *TClassInfo::FindProperty(std::string_view name) const
{
    // The class's own list is searched before its parent's, so a name redeclared in a descendant
    // hides the ancestor's entry.
    for (TClass type = this; type; type = type->parent_)
        for (const TPropInfo &info : type->properties_)
            if (sameText(info.Name, name))
                return &info;
    return nullptr;
}

const TMethodInfo *TClassInfo::FindMethod(std::string_view name) const
{
    for (TClass type = this; type; type = type->parent_)
        for (const TMethodInfo &info : type->methods_)
            if (sameText(info.Name, name))
                return &info;
    return nullptr;
}

const TFieldInfo *TClassInfo::FindField(std::string_view name) const
{
    for (TClass type = this; type; type = type->parent_)
        for (const TFieldInfo &info : type->fields_)
            if (sameText(info.Name, name))
                return &info;
    return nullptr;
}

// Ancestors' fields come first, gathered recursively, followed by this class's own in their listed
// order.
std::vector<const TFieldInfo *> TClassInfo::Fields() const
{
    std::vector<const TFieldInfo *> all;
    if (parent_)
        all = parent_->Fields();
    for (const TFieldInfo &info : fields_)
        all.push_back(&info);
    return all;
}

std::vector<const TPropInfo *> TClassInfo::Properties() const
{
    std::vector<const TPropInfo *> all;
    if (parent_)
        all = parent_->Properties();
    for (const TPropInfo &info : properties_) {
        // A class may publish an ancestor's property again with its own accessors.
        auto same = std::find_if(all.begin(), all.end(), [&](const TPropInfo *known) {
            return sameText(known->Name, info.Name);
        });
        // The redeclaration takes the ancestor's slot and keeps its position. With a parent list
        // [Left, Top] and a child that republishes top, the result is [Left, the child's top].
        if (same != all.end())
            *same = &info;
        else
            all.push_back(&info);
    }
    return all;
}

TComponent *TClassInfo::CreateComponent(TComponent *owner) const
{
    // Only records built with a creator function can make a component by name.
    if (!create_)
        throw EPropertyError("Class " + name_ + " cannot be created by name");
    return create_(owner);
}

const TPropInfo *GetPropInfo(TClass classType, std::string_view name)
{
    // A null class gives null rather than an error.
    return classType ? classType->FindProperty(name) : nullptr;
}

const TPropInfo *GetPropInfo(const TObject *instance, std::string_view name)
{
    return instance ? GetPropInfo(instance->ClassType(), name) : nullptr;
}

bool IsPublishedProp(TClass classType, std::string_view name)
{
    return GetPropInfo(classType, name) != nullptr;
}

bool IsPublishedProp(const TObject *instance, std::string_view name)
{
    return GetPropInfo(instance, name) != nullptr;
}

TPropValue GetPropValue(TObject *instance, std::string_view name)
{
    return requireProperty(instance, name).Get(*instance);
}

void SetPropValue(TObject *instance, std::string_view name, const TPropValue &value)
{
    const TPropInfo &info = requireProperty(instance, name);
    // A property with no setter is read-only.
    if (!info.Set)
        throw EPropertyError("Property " + info.Name + " is read-only");
    info.Set(*instance, value);
}

std::int64_t GetOrdProp(TObject *instance, std::string_view name)
{
    const TPropValue value = GetPropValue(instance, name);
    // A boolean reads as 1 or 0. Any other kind must hold int64 or the call throws.
    if (auto flag = std::get_if<bool>(&value))
        return *flag ? 1 : 0;
    return requireKind<std::int64_t>(value, name);
}

void SetOrdProp(TObject *instance, std::string_view name, std::int64_t value)
{
    // Boolean properties are written as bool, so any nonzero value, such as 2, becomes true.
    if (requireProperty(instance, name).Kind == TTypeKind::tkBoolean)
        SetPropValue(instance, name, value != 0);
    else
        SetPropValue(instance, name, value);
}

std::string GetStrProp(TObject *instance, std::string_view name)
{
    return requireKind<std::string>(GetPropValue(instance, name), name);
}

void SetStrProp(TObject *instance, std::string_view name, const std::string &value)
{
    SetPropValue(instance, name, value);
}

TObject *GetObjectProp(TObject *instance, std::string_view name)
{
    return requireKind<TObject *>(GetPropValue(instance, name), name);
}

void SetObjectProp(TObject *instance, std::string_view name, TObject *value)
{
    SetPropValue(instance, name, value);
}

std::string GetEnumProp(TObject *instance, std::string_view name)
{
    const TPropInfo &info = requireProperty(instance, name);
    // The value must hold int64; an ordinal outside the identifier list then yields an empty
    // string rather than an error.
    return GetEnumName(info, requireKind<std::int64_t>(info.Get(*instance), name));
}

void SetEnumProp(TObject *instance, std::string_view name, std::string_view identifier)
{
    const TPropInfo &info = requireProperty(instance, name);
    const std::int64_t ordinal = GetEnumValue(info, identifier);
    // GetEnumValue gives -1 for an identifier not in the list, which throws here.
    if (ordinal < 0)
        typinfo_detail::invalidValue(info.Name);
    SetPropValue(instance, name, ordinal);
}

void SetMethodProp(TObject *instance, std::string_view name, const TMethodValue &handler)
{
    SetPropValue(instance, name, handler);
}

std::string GetEnumName(const TPropInfo &info, std::int64_t ordinal)
{
    // std::cmp_greater_equal compares the signed ordinal with the unsigned size correctly. A
    // negative or past-the-end ordinal, for example 7 with seven identifiers, gives an empty
    // string.
    if (ordinal < 0 || std::cmp_greater_equal(ordinal, info.EnumIdentifiers.size()))
        return {};
    return std::string(info.EnumIdentifiers[static_cast<std::size_t>(ordinal)]);
}

std::int64_t GetEnumValue(const TPropInfo &info, std::string_view identifier)
{
    // The first identifier matching without regard to case gives its index.
    for (std::size_t i = 0; i < info.EnumIdentifiers.size(); ++i)
        if (sameText(info.EnumIdentifiers[i], identifier))
            return static_cast<std::int64_t>(i);
    return -1;
}

void RegisterIntegerConsts(std::string_view typeName, TIdentToInt identToInt,
                           TIntToIdent intToIdent)
{
    std::lock_guard lock(integerConstsLock());
    // Registering a type name again replaces its earlier pair of functions.
    integerConsts().insert_or_assign(std::string(typeName), IntegerConsts{identToInt, intToIdent});
}

bool IdentToInt(std::string_view typeName, const std::string &ident, std::int32_t &value)
{
    std::lock_guard lock(integerConstsLock());
    auto found = integerConsts().find(typeName);
    // An unknown type name gives false without calling anything. The registered function runs
    // while the lock is still held.
    return found != integerConsts().end() && found->second.identToInt(ident, value);
}

bool IntToIdent(std::string_view typeName, std::int32_t value, std::string &ident)
{
    std::lock_guard lock(integerConstsLock());
    auto found = integerConsts().find(typeName);
    return found != integerConsts().end() && found->second.intToIdent(value, ident);
}
