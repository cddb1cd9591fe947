/*
 * Carries out the Variant conversions. Each As method either visits the stored alternative and
 * keeps a result only for kinds that convert, or compares the kind exactly. Anything else goes to
 * castError, whose message names both kinds through VarTypeName. AsInteger, AsBoolean and AsDouble
 * accept integral alternatives, while AsCurrency, AsDateTime and AsString accept only their own
 * kind.
 */
#include "platform/classlib/variants.h"

#include <array>
#include <limits>
#include <optional>
#include <type_traits>

namespace {

// Throws EVariantTypeCastError, so every failed conversion in this file reports the held kind and
// the asked kind in one message.
[[noreturn]] void castError(TVarType from, TVarType to)
{
    throw EVariantTypeCastError(std::string("Could not convert variant of type (") +
                                VarTypeName(from) + ") into type (" + VarTypeName(to) + ")");
}

} // namespace

const char *VarTypeName(TVarType type)
{
    // Indexed by the TVarType value, so the names must stay in the enumeration's order; at()
    // throws std::out_of_range for a value past the eleven.
    static constexpr std::array<const char *, 11> names = {
        "Empty", "Smallint", "Integer", "Single", "Double", "Currency",
        "Date",  "Boolean",  "Byte",    "Int64",  "String"};
    return names.at(static_cast<std::size_t>(type));
}

std::int32_t Variant::AsInteger() const
{
    // bool is tested first because it is integral too: true gives -1 and false gives 0. Every
    // other integral alternative widens to int64, and float, double, Currency, date, string and
    // empty give no value.
    std::optional<std::int64_t> whole = std::visit(
        [](const auto &v) -> std::optional<std::int64_t> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return v ? -1 : 0;
            else if constexpr (std::is_integral_v<T>)
                return static_cast<std::int64_t>(v);
            else
                return std::nullopt;
        },
        value_);
    // The range check stops a stored Int64 of 3000000000, which is past 2147483647, from wrapping;
    // it raises the cast error instead.
    if (!whole || *whole < std::numeric_limits<std::int32_t>::min() ||
        *whole > std::numeric_limits<std::int32_t>::max())
        castError(VarType(), TVarType::varInteger);
    return static_cast<std::int32_t>(*whole);
}

bool Variant::AsBoolean() const
{
    // bool passes the integral test, so a Boolean comes back unchanged and a Byte of 7 gives true;
    // floating kinds give no value.
    std::optional<bool> truth = std::visit(
        [](const auto &v) -> std::optional<bool> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_integral_v<T>)
                return v != 0;
            else
                return std::nullopt;
        },
        value_);
    if (!truth)
        castError(VarType(), TVarType::varBoolean);
    return *truth;
}

double Variant::AsDouble() const
{
    std::optional<double> number = std::visit(
        [](const auto &v) -> std::optional<double> {
            using T = std::decay_t<decltype(v)>;
            // bool is excluded so a Boolean never reads as a number. Int64 values beyond 2^53 may
            // round in the conversion to double.
            if constexpr (std::is_floating_point_v<T>)
                return v;
            else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
                return static_cast<double>(v);
            else
                return std::nullopt;
        },
        value_);
    if (!number)
        castError(VarType(), TVarType::varDouble);
    return *number;
}

Currency Variant::AsCurrency() const
{
    // Exact kind only: an integer does not become Currency here, and the same holds for the date
    // and string accessors below.
    if (VarType() != TVarType::varCurrency)
        castError(VarType(), TVarType::varCurrency);
    return std::get<Currency>(value_);
}

TDateTime Variant::AsDateTime() const
{
    if (VarType() != TVarType::varDate)
        castError(VarType(), TVarType::varDate);
    return std::get<TDateTime>(value_);
}

std::string Variant::AsString() const
{
    if (VarType() != TVarType::varString)
        castError(VarType(), TVarType::varString);
    return std::get<std::string>(value_);
}
