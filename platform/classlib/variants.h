#pragma once

// The tagged value of the class library: one value of a kind that the value itself records,
// so that a routine taking it can choose what to do by kind.

#include "platform/classlib/sysutils.h"

#include <cstdint>
#include <string>
#include <variant>

// Money in fixed point: a count of ten-thousandths.
struct Currency
{
    std::int64_t Value = 0;
    friend bool operator==(const Currency &, const Currency &) = default;
};

// Days since 30 December 1899; the fraction is the time of day.
struct TDateTime
{
    double Value = 0;
    friend bool operator==(const TDateTime &, const TDateTime &) = default;
};

// The kinds a Variant can hold, in the order of its alternatives.
enum class TVarType : std::uint8_t
{
    varEmpty,
    varSmallint,
    varInteger,
    varSingle,
    varDouble,
    varCurrency,
    varDate,
    varBoolean,
    varByte,
    varInt64,
    varString
};

class EVariantError : public Exception
{
public:
    using Exception::Exception;
};

// A value that cannot be taken as the asked kind.
class EVariantTypeCastError : public EVariantError
{
public:
    using EVariantError::EVariantError;
};

class Variant
{
public:
    Variant() = default;
    Variant(std::int16_t value) : value_(value) {}
    Variant(std::int32_t value) : value_(value) {}
    Variant(float value) : value_(value) {}
    Variant(double value) : value_(value) {}
    Variant(Currency value) : value_(value) {}
    Variant(TDateTime value) : value_(value) {}
    Variant(bool value) : value_(value) {}
    Variant(std::uint8_t value) : value_(value) {}
    Variant(std::int64_t value) : value_(value) {}
    Variant(std::string value) : value_(std::move(value)) {}
    Variant(const char *value) : value_(std::string(value)) {}

    TVarType VarType() const { return static_cast<TVarType>(value_.index()); }
    bool IsEmpty() const { return VarType() == TVarType::varEmpty; }

    // The value taken as a kind. Integer kinds convert among themselves when the value fits
    // and to a float; a Boolean converts to an integer as True = -1 and False = 0, and an
    // integer to a Boolean as non-zero; every other conversion raises EVariantTypeCastError.
    std::int32_t AsInteger() const;
    bool AsBoolean() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    std::string AsString() const;

    friend bool operator==(const Variant &, const Variant &) = default;

private:
    std::variant<std::monostate, std::int16_t, std::int32_t, float, double, Currency, TDateTime,
                 bool, std::uint8_t, std::int64_t, std::string>
        value_;
};

// The name of a kind, as the cast errors print it.
const char *VarTypeName(TVarType type);
