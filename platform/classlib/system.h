#pragma once

// The root of the class library: TObject with its class record, and small sets of enumeration
// values.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

class TClassInfo;
// A class reference: the class record of a class, which knows its name, its parent and its
// published properties (see typinfo.h).
using TClass = const TClassInfo *;

class TObject
{
public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject() = default;

    // Every class that publishes something or is made by name declares these two members and
    // builds its record in its source file (see TClassBuilder).
    static TClass StaticClass();
    virtual TClass ClassType() const { return StaticClass(); }

    std::string ClassName() const;
    bool InheritsFrom(TClass ancestor) const;

    // Frees an object made with new; components use it so that their state reads "destroying"
    // before the first destructor runs.
    void Free();

protected:
    // Runs before the most-derived destructor when the object is freed with Free.
    virtual void BeforeDestruction() {}
};

// A set of values of an enumeration whose values are 0 to 31, as the class library's set types.
template <class E> class TSet
{
    static_assert(std::is_enum_v<E>);

public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values)
    {
        for (E value : values)
            Include(value);
    }

    constexpr bool Contains(E value) const { return (bits_ & bitOf(value)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Include(E value) { bits_ |= bitOf(value); }
    constexpr void Exclude(E value) { bits_ &= ~bitOf(value); }

    constexpr TSet operator+(TSet other) const { return fromBits(bits_ | other.bits_); }
    constexpr TSet operator-(TSet other) const { return fromBits(bits_ & ~other.bits_); }
    constexpr TSet operator*(TSet other) const { return fromBits(bits_ & other.bits_); }
    constexpr bool operator==(const TSet &) const = default;

    constexpr std::uint32_t Bits() const { return bits_; }
    static constexpr TSet fromBits(std::uint32_t bits)
    {
        TSet set;
        set.bits_ = bits;
        return set;
    }

private:
    static constexpr std::uint32_t bitOf(E value)
    {
        return std::uint32_t{1} << static_cast<unsigned>(value);
    }

    std::uint32_t bits_ = 0;
};

// Ends the process with ExitCode: the finalisations run (functions given to std::atexit and
// the destructors of static objects, in the reverse order of their start), then the process
// exits. Windows are not destroyed first, as they are not when a program halts.
[[noreturn]] void Halt(int ExitCode = 0);
