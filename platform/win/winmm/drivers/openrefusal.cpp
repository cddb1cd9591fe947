/*
 * Keeps one refusal per thread: refuseOpen overwrites it, forgetOpenRefusal clears it, and
 * openRefusalReason returns its text only for a matching nonzero code.
 */
#include "platform/win/winmm/drivers/openrefusal.h"

#include <utility>

namespace winmm {

namespace {

struct Refusal
{
    MMRESULT code = 0;
    std::string reason;
};

thread_local Refusal lastRefusal;

} // namespace

void refuseOpen(MMRESULT code, std::string reason)
{
    lastRefusal = Refusal{code, std::move(reason)};
}

void forgetOpenRefusal()
{
    lastRefusal = Refusal{};
}

std::string openRefusalReason(MMRESULT code)
{
    return code != 0 && lastRefusal.code == code ? lastRefusal.reason : std::string();
}

} // namespace winmm
