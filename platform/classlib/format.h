#pragma once

// The class library's Format: printf-like formatting of a list of tagged arguments, with the
// decimal separator of the user's locale.

#include "platform/classlib/sysutils.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

struct TFormatSettings
{
    char DecimalSeparator = '.';
};

// The user's settings, taken from the locale environment when the program starts.
extern TFormatSettings FormatSettings;

// Reloads FormatSettings from the locale environment: the first of LC_ALL, LC_NUMERIC and LANG
// that is set names the locale.
void GetFormatSettings();

// The decimal separator of a locale name such as "de_DE.UTF-8"; "C", "POSIX" and names that
// are not known give '.'. A separator outside ASCII cannot be one char and also gives '.'.
char LocaleDecimalSeparator(std::string_view localeName);

// One argument of Format, tagged with its kind.
class TVarRec
{
public:
    enum class Kind : std::uint8_t
    {
        vtInteger,
        vtInt64,
        vtExtended,
        vtString
    };

    TVarRec(std::int32_t value) : kind_(Kind::vtInteger), integer_(value) {}
    TVarRec(std::uint32_t value) : kind_(Kind::vtInt64), integer_(value) {}
    TVarRec(std::int64_t value) : kind_(Kind::vtInt64), integer_(value) {}
    TVarRec(long double value) : kind_(Kind::vtExtended), extended_(value) {}
    TVarRec(double value) : kind_(Kind::vtExtended), extended_(value) {}
    TVarRec(float value) : kind_(Kind::vtExtended), extended_(value) {}
    TVarRec(std::string_view value) : kind_(Kind::vtString), string_(value) {}
    TVarRec(const std::string &value) : kind_(Kind::vtString), string_(value) {}
    TVarRec(const char *value) : kind_(Kind::vtString), string_(value) {}

    Kind VType() const { return kind_; }
    std::int64_t Integer() const { return integer_; }
    long double Extended() const { return extended_; }
    const std::string &String() const { return string_; }

private:
    Kind kind_;
    std::int64_t integer_ = 0;
    long double extended_ = 0;
    std::string string_; // a copy, so that a record outlives the text it was made from
};

// Formats after "%" ["index:"] ["-"] [width] ["." precision] type, where width and precision
// may be "*" (taken from the next argument) and type is one of d, u, x, f, s; "%%" is a
// percent sign. An item that does not fit its argument, or has none, raises EConvertError.
// Fixed notation (f) has 2 decimals unless a precision is given, rounds halves away from zero
// on 18 significant digits, never prints a sign for a value that shows as zero, and uses the
// settings' decimal separator without any thousands separator.
std::string Format(std::string_view format, std::initializer_list<TVarRec> args);
std::string Format(std::string_view format, std::initializer_list<TVarRec> args,
                   const TFormatSettings &settings);
