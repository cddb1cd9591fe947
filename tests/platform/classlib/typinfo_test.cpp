/*
 * Tests the run-time type tables. Class info built with TClassBuilder lists published properties
 * and methods, which are found by name regardless of case and are set or read through free
 * functions such as GetOrdProp and SetEnumProp. TGadget publishes one property of each kind the
 * tables carry, and THolder publishes handlers that events bind to. TEnumTraits gives TShade the
 * identifiers its enum property translates. Later tests cover refusals with EPropertyError,
 * integer identifiers registered per type, and creating registered classes by name.
 */
#include "platform/classlib/classes.h"
#include "platform/classlib/threads.h"

#include <gtest/gtest.h>

namespace {

// The identifiers in the traits below follow the order of these values, so shDark is 0 and shLight
// is 1, and an ordinal of 2 is out of range.
enum class TShade
{
    shDark,
    shLight
};

} // namespace

// Name becomes the TypeName that the Shade property reports, and Identifiers gives the text for
// each value in order; matching ignores case, as "SHLIGHT" shows.
template <> struct TEnumTraits<TShade>
{
    static constexpr std::string_view Name = "TShade";
    static constexpr std::string_view Identifiers[] = {"shDark", "shLight"};
};

namespace {

using TValueEvent = std::function<void(TObject *Sender, int Value)>;

// A component with one property of every kind the table carries.
class TGadget : public TComponent
{
public:
    using TComponent::TComponent;
    // StaticClass returns the table built once in its definition, and ClassType returns the same
    // table, so lookups made through an object find TGadget's properties.
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    int Count() const { return count_; }
    void SetCount(int value) { count_ = value; }
    bool Enabled = true;
    std::string Caption;
    TShade Shade = TShade::shDark;
    TThreadPriority Priority = TThreadPriority::tpNormal;
    // A plain int32 whose property carries the type name TGadgetDevice, so integer identifiers
    // registered under that name apply to it.
    std::int32_t Device = 0;
    TComponent *Partner() const { return partner_; }
    void SetPartner(TComponent *value) { partner_ = value; }
    // Because Twin points to TGadget, its property accepts only TGadget objects, while Partner
    // accepts any TComponent.
    TGadget *Twin = nullptr;
    TNotifyEvent OnChange;
    TValueEvent OnValue;

private:
    int count_ = 0;
    TComponent *partner_ = nullptr;
};

// A window-like owner whose published handlers the events bind to.
class THolder : public TComponent
{
public:
    using TComponent::TComponent;
    static TClass StaticClass();
    TClass ClassType() const override { return StaticClass(); }

    void GadgetChange(TObject *Sender) { changedBy = Sender; }
    void GadgetValue(TObject *, int Value) { value = Value; }

    TObject *changedBy = nullptr;
    int value = 0;
};

TClass TGadget::StaticClass()
{
    // A function-local static, so the table is built on the first call only; ReadOnlyCount passes
    // a null setter, which makes it readable but not writable.
    static const TClassInfo info = TClassBuilder<TGadget, TComponent>("TGadget")
                                       .Property("Count", &TGadget::Count, &TGadget::SetCount)
                                       .Property("Enabled", &TGadget::Enabled)
                                       .Property("Caption", &TGadget::Caption)
                                       .Property("Shade", &TGadget::Shade)
                                       .Property("Priority", &TGadget::Priority)
                                       .Property("Device", &TGadget::Device, "TGadgetDevice")
                                       .Property("Partner", &TGadget::Partner, &TGadget::SetPartner)
                                       .Property("Twin", &TGadget::Twin)
                                       .Property("ReadOnlyCount", &TGadget::Count, nullptr)
                                       .Property("OnChange", &TGadget::OnChange)
                                       .Property("OnValue", &TGadget::OnValue)
                                       .Build();
    return &info;
}

TClass THolder::StaticClass()
{
    // Methods registered here can be found with FindMethod and bound to a THolder instance as
    // event handlers.
    static const TClassInfo info = TClassBuilder<THolder, TComponent>("THolder")
                                       .Method("GadgetChange", &THolder::GadgetChange)
                                       .Method("GadgetValue", &THolder::GadgetValue)
                                       .Build();
    return &info;
}

TEST(PropertyTable, KnowsWhatAClassPublishesWithoutRegardToCase)
{
    TGadget gadget(nullptr);
    EXPECT_TRUE(IsPublishedProp(&gadget, "Caption"));
    EXPECT_TRUE(IsPublishedProp(&gadget, "caption"));
    EXPECT_TRUE(IsPublishedProp(&gadget, "Name")) << "inherited from TComponent";
    EXPECT_FALSE(IsPublishedProp(&gadget, "Output"));
    // Asked of TComponent's class, the lookup does not see properties that only TGadget publishes.
    EXPECT_FALSE(IsPublishedProp(TComponent::StaticClass(), "Caption"));

    const TPropInfo *device = GetPropInfo(&gadget, "Device");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Kind, TTypeKind::tkInteger);
    EXPECT_EQ(device->TypeName, "TGadgetDevice");
    EXPECT_EQ(GetPropInfo(&gadget, "Shade")->TypeName, "TShade");
    EXPECT_EQ(GetPropInfo(&gadget, "Partner")->PropClass(), TComponent::StaticClass());
    EXPECT_EQ(GetPropInfo(&gadget, "Twin")->PropClass(), TGadget::StaticClass());
    // Inherited properties come before the class's own, so TComponent's Name is first.
    EXPECT_EQ(TGadget::StaticClass()->Properties().front()->Name, "Name");
}

TEST(PropertyTable, SetsAndReadsEveryKind)
{
    TGadget gadget(nullptr);
    TComponent other(nullptr);
    SetOrdProp(&gadget, "Count", 7);
    // Enabled is a bool, so the ordinal 0 sets it to false.
    SetOrdProp(&gadget, "Enabled", 0);
    SetStrProp(&gadget, "Caption", "LF && RF Channels");
    SetEnumProp(&gadget, "Shade", "SHLIGHT");
    SetEnumProp(&gadget, "Priority", "tpHigher");
    SetOrdProp(&gadget, "Device", -1);
    SetObjectProp(&gadget, "Partner", &other);

    EXPECT_EQ(gadget.Count(), 7);
    EXPECT_FALSE(gadget.Enabled);
    EXPECT_EQ(gadget.Caption, "LF && RF Channels");
    EXPECT_EQ(gadget.Shade, TShade::shLight);
    EXPECT_EQ(GetEnumProp(&gadget, "Priority"), "tpHigher");
    EXPECT_EQ(GetOrdProp(&gadget, "Device"), -1);
    EXPECT_EQ(GetObjectProp(&gadget, "partner"), &other);
    // ReadOnlyCount reads through the same getter as Count, so it shows the 7 set above.
    EXPECT_EQ(GetOrdProp(&gadget, "ReadOnlyCount"), 7);
}

TEST(PropertyTable, RefusesWhatDoesNotFit)
{
    TGadget gadget(nullptr);
    TComponent plain(nullptr);
    struct Case
    {
        const char *what;
        std::function<void()> call;
    };
    // Each case must throw EPropertyError: 2 is one past shLight, 1 << 40 does not fit an int, and
    // a string is not converted to an integer.
    const Case cases[] = {
        {"unknown property", [&] { SetOrdProp(&gadget, "Missing", 1); }},
        {"read-only property", [&] { SetOrdProp(&gadget, "ReadOnlyCount", 1); }},
        {"unknown identifier", [&] { SetEnumProp(&gadget, "Shade", "shMedium"); }},
        {"ordinal out of range", [&] { SetOrdProp(&gadget, "Shade", 2); }},
        {"integer out of range", [&] { SetOrdProp(&gadget, "Count", 1LL << 40); }},
        {"string for an integer", [&] { SetPropValue(&gadget, "Count", std::string("7")); }},
        {"object of the wrong class", [&] { SetObjectProp(&gadget, "Twin", &plain); }},
        {"handler of the wrong type",
         [&] { SetMethodProp(&gadget, "OnChange", TMethodValue(TValueEvent())); }},
    };
    for (const Case &c : cases)
        EXPECT_THROW(c.call(), EPropertyError) << c.what;
    // After all the refusals Count is still 0 and Twin is still null, so no refused call changed
    // the gadget.
    EXPECT_EQ(gadget.Count(), 0);
    EXPECT_EQ(gadget.Twin, nullptr);
}

TEST(PropertyTable, BindsEventsToPublishedHandlersByName)
{
    THolder holder(nullptr);
    auto *gadget = new TGadget(&holder);
    // The method is found in lower case; Bind ties it to holder and yields a value that
    // SetMethodProp can store.
    const TMethodInfo *change = holder.ClassType()->FindMethod("gadgetchange");
    const TMethodInfo *value = holder.ClassType()->FindMethod("GadgetValue");
    ASSERT_NE(change, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(holder.ClassType()->FindMethod("Missing"), nullptr);

    SetMethodProp(gadget, "OnChange", change->Bind(holder));
    SetMethodProp(gadget, "OnValue", value->Bind(holder));
    gadget->OnChange(gadget);
    gadget->OnValue(gadget, 42);
    EXPECT_EQ(holder.changedBy, gadget);
    EXPECT_EQ(holder.value, 42);

    SetMethodProp(gadget, "OnChange", TMethodValue());
    EXPECT_FALSE(gadget->OnChange) << "an empty value unassigns the event";
    // GadgetValue has OnValue's signature, so binding it to OnChange is refused.
    EXPECT_THROW(SetMethodProp(gadget, "OnChange", value->Bind(holder)), EPropertyError);
}

TEST(PropertyTable, IntegerIdentifiersAreRegisteredPerType)
{
    // The two converters map the identifier "Any" to -1 and back; each answers false for anything
    // it does not know, and the lookup functions pass that false on.
    RegisterIntegerConsts(
        "TGadgetDevice",
        [](const std::string &ident, std::int32_t &value) {
            if (ident != "Any")
                return false;
            value = -1;
            return true;
        },
        [](std::int32_t value, std::string &ident) {
            if (value != -1)
                return false;
            ident = "Any";
            return true;
        });
    std::int32_t value = 0;
    std::string ident;
    EXPECT_TRUE(IdentToInt("TGadgetDevice", "Any", value));
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(IntToIdent("TGadgetDevice", -1, ident));
    EXPECT_EQ(ident, "Any");
    EXPECT_FALSE(IntToIdent("TGadgetDevice", 3, ident));
    // A type name with nothing registered answers false instead of raising.
    EXPECT_FALSE(IdentToInt("TUnknownType", "Any", value));
}

TEST(ClassRegistry, MakesRegisteredComponentsByName)
{
    // Registration lets FindClass and GetClass find TGadget by name without regard to case.
    RegisterClass(TGadget::StaticClass());
    TComponent owner(nullptr);
    TClass type = FindClass("tgadget");
    ASSERT_TRUE(type->CanCreate());
    TComponent *made = type->CreateComponent(&owner);
    EXPECT_EQ(made->ClassType(), TGadget::StaticClass());
    EXPECT_EQ(made->Owner(), &owner);
    // GetClass answers null for an unknown name, while FindClass raises EClassNotFound.
    EXPECT_EQ(GetClass("TNoSuchClass"), nullptr);
    EXPECT_THROW(FindClass("TNoSuchClass"), EClassNotFound);
    // TPersistent's class cannot create, while the registered TGadget can.
    EXPECT_FALSE(TPersistent::StaticClass()->CanCreate());
}

} // namespace
