// Format follows the class library: fixed notation rounds halves away from zero, a value that
// shows as zero has no sign, and the decimal separator is the user's.

#include "platform/classlib/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// expected stays null for the cases that must throw.
struct FormatCase
{
    const char *format;
    std::vector<TVarRec> args;
    const char *expected;
};

// Any argument after the third is not passed on.
std::string formatList(const char *format, const std::vector<TVarRec> &args)
{
    // Format takes an initializer list; the table spells out up to three arguments.
    switch (args.size()) {
    case 0:
        return Format(format, {});
    case 1:
        return Format(format, {args[0]});
    case 2:
        return Format(format, {args[0], args[1]});
    default:
        return Format(format, {args[0], args[1], args[2]});
    }
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment
{
public:
    // The old value is copied before setenv because the pointer returned by getenv may not stay
    // valid once the variable changes.
    ScopedEnvironment(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            previous_ = old;
        ::setenv(name, value, 1);
    }
    // Restores the old value, or removes the variable if it was unset, so nested scopes unwind in
    // reverse order.
    ~ScopedEnvironment()
    {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // The name is kept as a pointer, so the string passed in must outlive the object; the string
    // literals used here do.
    const char *name_;
    std::optional<std::string> previous_;
};

} // namespace

TEST(Format, FixedNotation)
{
    // Worked cases: -0.004 rounds to 0.00 and shows no sign, while -0.005 rounds away from zero to
    // -0.01. 9.995 gives 9.99 because the double holds slightly less than 9.995. '%f' without a
    // precision shows two digits, and the star takes the precision from the preceding argument.
    const std::vector<FormatCase> cases = {
        {"%2.*f", {2, -6.0206L}, "-6.02"},
        {"%2.*f", {2, 0.0L}, "0.00"},
        {"%2.*f", {2, -0.0L}, "0.00"},
        {"%2.*f", {2, -0.004L}, "0.00"},
        {"%2.*f", {2, -0.005L}, "-0.01"},
        {"%2.*f", {2, 0.125L}, "0.13"},
        {"%2.*f", {2, -90.3089987L}, "-90.31"},
        {"%2.*f", {2, 18.0f}, "18.00"},
        {"%2.*f", {2, 0.999L}, "1.00"},
        {"%2.*f", {2, 99.999L}, "100.00"},
        {"%.2f", {9.995}, "9.99"},
        {"%f", {1.0}, "1.00"},
        {"%.0f", {2.5}, "3"},
        {"%4.1f", {12.0}, "12.0"},
        {"%5.1f", {1.25}, "  1.3"},
        {"%-6.1f|", {1.25}, "1.3   |"},
        {"%.2f", {123456789.125}, "123456789.13"},
        {"%.3f", {0.0001}, "0.000"},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(formatList(c.format, c.args), c.expected) << c.format;
}

TEST(Format, IntegersStringsAndIndexes)
{
    // '%u' of -1 gives the 32-bit unsigned value, '%x' uses capital digits, and a precision pads
    // integers with zeros. '%1:s' picks argument 1 by index, and the next plain '%s' continues
    // after the last index used, hence 'b a b'.
    const std::vector<FormatCase> cases = {
        {"%d", {-42}, "-42"},       {"%.4d", {-42}, "-0042"},
        {"%5d|", {42}, "   42|"},   {"%-5d|", {42}, "42   |"},
        {"%*d", {4, 7}, "   7"},    {"%d", {std::int64_t{-9000000000}}, "-9000000000"},
        {"%u", {-1}, "4294967295"}, {"%x", {255}, "FF"},
        {"%.4x", {255}, "00FF"},    {"%s and %s", {"peak", std::string("hold")}, "peak and hold"},
        {"%.2s", {"abc"}, "ab"},    {"%1:s %0:s %s", {"a", "b", "c"}, "b a b"},
        {"100%%", {}, "100%"},      {"%D", {3}, "3"},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(formatList(c.format, c.args), c.expected) << c.format;
}

TEST(Format, MismatchedOrMissingArgumentsRaise)
{
    // Each raises EConvertError: an argument whose type does not fit the conversion, too few
    // arguments, an unknown letter, a lone '%' at the end, or a string given for '*'.
    const std::vector<FormatCase> cases = {
        {"%d", {1.5}, nullptr}, {"%f", {1}, nullptr},       {"%s", {1}, nullptr},
        {"%d", {}, nullptr},    {"%d %d", {1}, nullptr},    {"%q", {1}, nullptr},
        {"100%", {}, nullptr},  {"%*d", {"x", 1}, nullptr},
    };
    for (const FormatCase &c : cases)
        EXPECT_THROW(formatList(c.format, c.args), EConvertError) << c.format;
}

TEST(Format, DecimalSeparatorOfTheUsersLocale)
{
    // An explicit TFormatSettings overrides the global settings for a single call.
    EXPECT_EQ(Format("%2.*f", {2, -6.0206L}, TFormatSettings{','}), "-6,02");

    // Names with a codeset or a modifier suffix still map to their language's separator; C, POSIX,
    // C.UTF-8 and the empty name give '.'.
    const std::vector<std::pair<const char *, char>> locales = {
        {"de_DE.UTF-8", ','}, {"fr_FR@euro", ','}, {"en_US.UTF-8", '.'}, {"en_GB", '.'},
        {"C", '.'},           {"POSIX", '.'},      {"C.UTF-8", '.'},     {"", '.'}};
    for (const auto &[name, separator] : locales)
        EXPECT_EQ(LocaleDecimalSeparator(name), separator) << name;

    // An empty LC_ALL does not decide the separator, so LC_NUMERIC is consulted before LANG.
    ScopedEnvironment all("LC_ALL", "");
    ScopedEnvironment numeric("LC_NUMERIC", "de_DE.UTF-8");
    ScopedEnvironment language("LANG", "en_US.UTF-8");
    // GetFormatSettings rereads the environment into the global FormatSettings, which Format uses
    // when no settings are passed.
    GetFormatSettings();
    EXPECT_EQ(FormatSettings.DecimalSeparator, ',') << "LC_NUMERIC comes before LANG";
    EXPECT_EQ(Format("%2.*f", {2, 0.5L}), "0,50");
    {
        ScopedEnvironment overriding("LC_ALL", "C");
        GetFormatSettings();
        EXPECT_EQ(FormatSettings.DecimalSeparator, '.') << "LC_ALL comes first";
    }
    ::unsetenv("LC_NUMERIC");
    // With LC_NUMERIC removed, LANG's en_US gives '.'; the numeric scope still restores the
    // earlier value when it ends.
    GetFormatSettings();
    EXPECT_EQ(FormatSettings.DecimalSeparator, '.');
}
