// The dB text of the maximum-peak readouts.

#include "engine/MMUtils.h"
#include "platform/classlib/format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

// Runs the test body in a locale environment and restores the user's settings afterwards.
class ScopedNumericLocale
{
public:
    // Saves LC_ALL and LC_NUMERIC, clears LC_ALL so it cannot override LC_NUMERIC, then reloads
    // the format settings so the decimal separator follows the new locale.
    explicit ScopedNumericLocale(const char *name)
    {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (const char *old = std::getenv(names_[i]))
                previous_[i] = old;
        }
        ::unsetenv("LC_ALL");
        ::setenv("LC_NUMERIC", name, 1);
        GetFormatSettings();
    }
    // Puts back or removes each saved variable, then reloads the settings again so later tests see
    // the user's separator.
    ~ScopedNumericLocale()
    {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (previous_[i])
                ::setenv(names_[i], previous_[i]->c_str(), 1);
            else
                ::unsetenv(names_[i]);
        }
        GetFormatSettings();
    }

private:
    std::array<const char *, 2> names_ = {"LC_ALL", "LC_NUMERIC"};
    // Empty when the variable was unset, so the destructor unsets it instead of setting it to an
    // empty string.
    std::array<std::optional<std::string>, 2> previous_;
};

} // namespace

TEST(SampleToDBText, LevelsAgainstTheReference)
{
    ScopedNumericLocale locale("C");
    struct Case
    {
        std::int32_t sample, reference;
        float offset;
        const char *expected;
    };
    // Each level is 20·log10(|sample| / reference) plus the offset, with two decimals: 16384 of
    // 32768 gives -6.02, and 1 gives -90.31. A zero sample is -Inf whatever the offset. A
    // reference of 0 or -20 acts as 1, so 5 against -20 gives 20·log10(5) = 13.98.
    const Case cases[] = {
        {0, 32768, 0, "-Inf"},      {0, 32768, 18, "-Inf"},      {16384, 32768, 0, "-6.02"},
        {-32768, 32768, 0, "0.00"}, {32768, 32768, 0, "0.00"},   {32767, 32768, 0, "0.00"},
        {-32767, 32768, 0, "0.00"}, {1, 32768, 0, "-90.31"},     {1, 0, 0, "0.00"},
        {5, -20, 0, "13.98"},       {32768, 32768, 18, "18.00"}, {16384, 32768, -20, "-26.02"},
        {3, 32768, 0, "-80.77"},    {65536, 32768, 0, "6.02"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SampleToDBText(c.sample, c.reference, c.offset), c.expected)
            << c.sample << " against " << c.reference << " + " << c.offset;
}

TEST(SampleToDBText, UsesTheDecimalSeparatorOfTheLocale)
{
    ScopedNumericLocale locale("de_DE.UTF-8");
    // Under this locale the same -6.02 is written with a comma.
    EXPECT_EQ(SampleToDBText(16384, 32768, 0), "-6,02");
    EXPECT_EQ(SampleToDBText(32767, 32768, 0), "0,00");
}

TEST(SampleToDBText, MostNegativeSampleHasNoMagnitude)
{
    // The most negative 32-bit value has no positive counterpart, so taking its magnitude raises
    // EInvalidOp.
    EXPECT_THROW(SampleToDBText(std::numeric_limits<std::int32_t>::min(), 32768, 0), EInvalidOp);
}
