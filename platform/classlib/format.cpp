/*
 * Implements the class library's Format in one left-to-right pass over the format text. Plain
 * characters are copied as they are. For each "%" item the pass parses index, alignment, width and
 * precision, takes the next tagged argument and converts it with one of the helpers below.
 * Integers go through integerText, and fixed notation goes through fixedText, which rounds on a
 * decimal digit string rather than on the binary value. The decimal separator comes from a
 * TFormatSettings, by default the global FormatSettings, read from the locale environment at
 * static initialisation and reloaded by GetFormatSettings.
 */
#include "platform/classlib/format.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Significant digits of the extended type's decimal conversion, before any rounding to the
// asked number of decimals.
constexpr int significantDigits = 18;
// Decimals of %f when the item gives no precision, or a negative one through "*".
constexpr int defaultFixedDecimals = 2;

// The first variable that is set and non-empty decides; an empty value counts as unset, and with
// none set the separator stays '.'.
TFormatSettings settingsFromEnvironment()
{
    TFormatSettings settings;
    for (const char *variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char *name = std::getenv(variable);
        if (name && *name) {
            settings.DecimalSeparator = LocaleDecimalSeparator(name);
            break;
        }
    }
    return settings;
}

[[noreturn]] void invalidFormat(std::string_view format)
{
    throw EConvertError("Format '" + std::string(format) +
                        "' invalid or incompatible with argument");
}

[[noreturn]] void argumentMissing(std::string_view format)
{
    throw EConvertError("No argument for format '" + std::string(format) + "'");
}

// Adds one to a string of decimal digits.
void incrementDigits(std::string &digits)
{
    // Carries through trailing nines from the right: "129" becomes "130"; "99" becomes "00" and
    // then "100" after the loop; an empty string becomes "1".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// NaN and the infinities print as words, whatever the decimals. Any other magnitude is written in
// scientific form with 18 significant digits, and rounding is then done by hand on those digits so
// that halves go away from zero.
std::string fixedText(long double value, int decimals, char separator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // signbit also catches negative zero; whether a minus is printed is decided below, once it is
    // known if any nonzero digit shows.
    bool negative = std::signbit(value);
    long double magnitude = std::fabs(value);

    // The leading digits d0.d1d2...e±x; the value is 0.d0d1d2... times ten to the x + 1.
    std::string digits(significantDigits, '0');
    int pointPosition = 0;
    if (magnitude != 0) {
        char text[64];
        // Eighteen digits, the point and a long double exponent fit well within the 64-byte
        // buffer.
        auto result = std::to_chars(text, text + sizeof text, magnitude,
                                    std::chars_format::scientific, significantDigits - 1);
        std::string_view scientific(text, static_cast<std::size_t>(result.ptr - text));
        std::size_t e = scientific.find('e');
        // Appended rather than built with operator+: GCC 12 at -O3 reports a false overlap
        // (-Wrestrict) inside std::string when a temporary string is prepended to.
        digits.assign(1, scientific[0]);
        digits.append(scientific.substr(2, e - 2));
        int exponent = 0;
        std::string_view exponentText = scientific.substr(e + 1);
        if (exponentText.front() == '+')
            exponentText.remove_prefix(1);
        std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
        // Example: 1234.5 gives "1.23450000000000000e+03", digits "123450000000000000", exponent 3
        // and pointPosition 4, so the integer part is the first four digits.
        pointPosition = exponent + 1;
    }

    // The value times ten to the decimals, rounded half away from zero, as a digit string.
    int keep = pointPosition + decimals;
    std::string scaled;
    if (keep >= 0) {
        scaled = digits.substr(0, static_cast<std::size_t>(std::min(keep, significantDigits)));
        // More digits asked for than are significant are zeros: 1e20 with 2 decimals keeps all 18
        // and appends 5.
        if (keep > significantDigits)
            scaled.append(static_cast<std::size_t>(keep - significantDigits), '0');
        if (keep < significantDigits && digits[static_cast<std::size_t>(keep)] >= '5')
            incrementDigits(scaled);
    }
    // Pads with leading zeros so that at least one integer digit exists: "13" with 2 decimals
    // becomes "013", and an empty string becomes "000".
    if (scaled.size() <= static_cast<std::size_t>(decimals))
        scaled.insert(0, static_cast<std::size_t>(decimals) + 1 - scaled.size(), '0');

    std::size_t integerDigits = scaled.size() - static_cast<std::size_t>(decimals);
    std::size_t firstNonZero = scaled.find_first_not_of('0');
    // The integer part starts at its first nonzero digit but never later than its last digit, so a
    // zero integer part prints as a single '0'.
    std::size_t integerStart = std::min(firstNonZero, integerDigits - 1);
    // Example: -0.004 with 2 decimals leaves scaled empty, padded to "000", with no nonzero digit,
    // so no minus is printed and the result is "0.00".
    bool showsAsZero = firstNonZero == std::string::npos;

    std::string out;
    if (negative && !showsAsZero)
        out += '-';
    out.append(scaled, integerStart, integerDigits - integerStart);
    if (decimals > 0) {
        out += separator;
        out.append(scaled, integerDigits);
    }
    return out;
}

// Hex digits are upper case. minimumDigits pads with zeros after the sign: magnitude 42, negative,
// 5 digits gives "-00042". The longest 64-bit decimal, 20 characters, fits the buffer.
std::string integerText(std::uint64_t magnitude, bool negative, int minimumDigits, int base)
{
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, magnitude, base);
    std::string digits(text, result.ptr);
    if (base == 16)
        std::transform(digits.begin(), digits.end(), digits.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
    if (static_cast<int>(digits.size()) < minimumDigits)
        digits.insert(0, static_cast<std::size_t>(minimumDigits) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

// An integer argument as unsigned, as %u and %x see it: a negative Integer as 32 bits, a
// negative Int64 as 64 bits.
std::uint64_t unsignedValue(const TVarRec &arg)
{
    // Example: -1 as an Integer becomes 4294967295, which %x prints as "FFFFFFFF"; as an Int64 it
    // becomes 18446744073709551615.
    if (arg.VType() == TVarRec::Kind::vtInteger)
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(arg.Integer()));
    return static_cast<std::uint64_t>(arg.Integer());
}

bool isInteger(const TVarRec &arg)
{
    return arg.VType() == TVarRec::Kind::vtInteger || arg.VType() == TVarRec::Kind::vtInt64;
}

} // namespace

// Initialised before main from the environment as it is then; later changes need
// GetFormatSettings.
TFormatSettings FormatSettings = settingsFromEnvironment();

void GetFormatSettings()
{
    FormatSettings = settingsFromEnvironment();
}

char LocaleDecimalSeparator(std::string_view localeName)
{
    // Codeset and modifier are cut off first, so "de_DE@euro" looks up "de_DE".
    std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return '.';
    QLocale locale(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    QString point = locale.decimalPoint();
    // Only a separator of exactly one ASCII character is returned.
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        return static_cast<char>(point.at(0).unicode());
    return '.';
}

std::string Format(std::string_view format, std::initializer_list<TVarRec> args)
{
    return Format(format, args, FormatSettings);
}

std::string Format(std::string_view format, std::initializer_list<TVarRec> args,
                   const TFormatSettings &settings)
{
    // Copied into a vector so that an "n:" item can address any argument by index.
    std::vector<TVarRec> list(args);
    std::size_t next = 0;
    std::string out;
    // Arguments are consumed in order from next; running past the end raises EConvertError naming
    // the whole format.
    auto takeArgument = [&]() -> const TVarRec & {
        if (next >= list.size())
            argumentMissing(format);
        return list[next++];
    };
    // A number of the format item, or "*" for the next argument; -1 when absent.
    auto takeNumber = [&](std::size_t &i) -> int {
        // "*" consumes an integer argument ahead of the item's own, so "%*d" with 5 and 42 gives "
        // 42".
        if (i < format.size() && format[i] == '*') {
            ++i;
            const TVarRec &arg = takeArgument();
            if (!isInteger(arg))
                invalidFormat(format);
            return static_cast<int>(arg.Integer());
        }
        std::size_t start = i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            ++i;
        if (i == start)
            return -1;
        int number = 0;
        std::from_chars(format.data() + start, format.data() + i, number);
        return number;
    };

    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // A "%" as the last character is an error.
        if (++i >= format.size())
            invalidFormat(format);
        if (format[i] == '%') {
            out += '%';
            continue;
        }
        // An argument index "n:" sets where this and the following items take from.
        std::size_t afterDigits = i;
        while (afterDigits < format.size() && format[afterDigits] >= '0' &&
               format[afterDigits] <= '9')
            ++afterDigits;
        // Example: "%1:s %0:s" with "a" and "b" gives "b a"; an item without an index continues
        // from the one after the last used. Digits not followed by ':' are the width and are read
        // again below.
        if (afterDigits > i && afterDigits < format.size() && format[afterDigits] == ':') {
            std::from_chars(format.data() + i, format.data() + afterDigits, next);
            i = afterDigits + 1;
        }
        bool leftAlign = false;
        if (i < format.size() && format[i] == '-') {
            leftAlign = true;
            ++i;
        }
        int width = takeNumber(i);
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = takeNumber(i);
        }
        if (i >= format.size())
            invalidFormat(format);

        const TVarRec &arg = takeArgument();
        std::string text;
        // Type letters are case-insensitive: "%D" works as "%d".
        switch (std::tolower(static_cast<unsigned char>(format[i]))) {
        case 'd':
            if (!isInteger(arg))
                invalidFormat(format);
            // Negating in unsigned arithmetic also gives the magnitude of the smallest int64,
            // 9223372036854775808, which no int64 can hold. Precision here is a minimum digit
            // count: "%.3d" of 7 gives "007".
            text = integerText(arg.Integer() < 0 ? 0 - static_cast<std::uint64_t>(arg.Integer())
                                                 : static_cast<std::uint64_t>(arg.Integer()),
                               arg.Integer() < 0, precision, 10);
            break;
        case 'u':
            if (!isInteger(arg))
                invalidFormat(format);
            text = integerText(unsignedValue(arg), false, precision, 10);
            break;
        case 'x':
            if (!isInteger(arg))
                invalidFormat(format);
            text = integerText(unsignedValue(arg), false, precision, 16);
            break;
        case 'f':
            if (arg.VType() != TVarRec::Kind::vtExtended)
                invalidFormat(format);
            text = fixedText(arg.Extended(), precision < 0 ? defaultFixedDecimals : precision,
                             settings.DecimalSeparator);
            break;
        case 's':
            if (arg.VType() != TVarRec::Kind::vtString)
                invalidFormat(format);
            text = arg.String();
            // For %s the precision is a maximum length in bytes: "%.2s" of "abc" gives "ab".
            if (precision >= 0 && text.size() > static_cast<std::size_t>(precision))
                text.resize(static_cast<std::size_t>(precision));
            break;
        default:
            invalidFormat(format);
        }
        // Width pads with spaces, on the left unless "-" was given; a text that is already wider
        // is never cut.
        if (width > static_cast<int>(text.size())) {
            std::string padding(static_cast<std::size_t>(width) - text.size(), ' ');
            text = leftAlign ? text + padding : padding + text;
        }
        out += text;
    }
    return out;
}
