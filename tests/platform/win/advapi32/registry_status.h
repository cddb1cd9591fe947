/*
 * registryStatusName maps a status to the name of its constant, and EXPECT_REG and ASSERT_REG
 * compare a call's result with the expected code through that name, so gtest shows both sides of a
 * failure as text.
 */
#pragma once

// Names of the registry's result codes, so that a failing test prints ERROR_KEY_DELETED and
// not 1018.

#include "platform/win/winerror.h"

#include <string>

inline std::string registryStatusName(LONG status)
{
    switch (status) {
    case ERROR_SUCCESS:
        return "ERROR_SUCCESS";
    case ERROR_FILE_NOT_FOUND:
        return "ERROR_FILE_NOT_FOUND";
    case ERROR_ACCESS_DENIED:
        return "ERROR_ACCESS_DENIED";
    case ERROR_INVALID_HANDLE:
        return "ERROR_INVALID_HANDLE";
    case ERROR_INVALID_PARAMETER:
        return "ERROR_INVALID_PARAMETER";
    case ERROR_BAD_PATHNAME:
        return "ERROR_BAD_PATHNAME";
    case ERROR_MORE_DATA:
        return "ERROR_MORE_DATA";
    case ERROR_NOACCESS:
        return "ERROR_NOACCESS";
    case ERROR_CANTWRITE:
        return "ERROR_CANTWRITE";
    case ERROR_KEY_DELETED:
        return "ERROR_KEY_DELETED";
    case ERROR_LOCK_VIOLATION:
        return "ERROR_LOCK_VIOLATION";
    // An unlisted code prints as "error " and its number, so it never matches a listed name, and
    // two different unlisted codes still compare unequal.
    default:
        return "error " + std::to_string(status);
    }
}

#define EXPECT_REG(call, expected) EXPECT_EQ(registryStatusName(call), registryStatusName(expected))
#define ASSERT_REG(call, expected) ASSERT_EQ(registryStatusName(call), registryStatusName(expected))
