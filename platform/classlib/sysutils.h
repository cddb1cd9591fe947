#pragma once

// The class library's exception tree: every failure of the system is an exception derived from
// Exception and carries its message text.

#include <exception>
#include <string>

class Exception : public std::exception
{
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}

    const char *what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// Faults the processor would raise: integer division and overflow, floating-point faults.
class EExternal : public Exception
{
public:
    using Exception::Exception;
};

class EIntError : public EExternal
{
public:
    using EExternal::EExternal;
};

class EDivByZero : public EIntError
{
public:
    EDivByZero() : EIntError("Division by zero") {}
    using EIntError::EIntError;
};

class EIntOverflow : public EIntError
{
public:
    EIntOverflow() : EIntError("Integer overflow") {}
    using EIntError::EIntError;
};

class ERangeError : public EIntError
{
public:
    ERangeError() : EIntError("Range check error") {}
    using EIntError::EIntError;
};

class EMathError : public EExternal
{
public:
    using EExternal::EExternal;
};

class EInvalidOp : public EMathError
{
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
    using EMathError::EMathError;
};

class EZeroDivide : public EMathError
{
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
    using EMathError::EMathError;
};

class EOverflow : public EMathError
{
public:
    EOverflow() : EMathError("Floating point overflow") {}
    using EMathError::EMathError;
};

class EHeapException : public Exception
{
public:
    using Exception::Exception;
};

class EOutOfMemory : public EHeapException
{
public:
    EOutOfMemory() : EHeapException("Out of memory") {}
    using EHeapException::EHeapException;
};

// A conversion that cannot be made: a format string that does not fit its arguments, a text
// that is not a number.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// The system has no more of a resource to give, timers among them.
class EOutOfResources : public EOutOfMemory
{
public:
    using EOutOfMemory::EOutOfMemory;
};

// The class library's text for a timer the system cannot give.
inline constexpr char SNoTimers[] = "Not enough timers available";

// A method that a class leaves abstract was called.
class EAbstractError : public Exception
{
public:
    EAbstractError() : Exception("Abstract Error") {}
    using Exception::Exception;
};
