#pragma once

// Why a device refused to open, in words, beyond the result code it returned. Windows gives one
// fixed text per code; here waveInGetErrorTextA adds the reason that the last open on the same
// thread was refused for, so that a user learns what to mend.

#include "platform/win/windef.h"

#include <string>

namespace winmm {

// Records the reason for the refusal with code on the calling thread.
void refuseOpen(MMRESULT code, std::string reason);

// Forgets the calling thread's last refusal; every open starts so.
void forgetOpenRefusal();

// The reason recorded on the calling thread for code, or an empty text.
std::string openRefusalReason(MMRESULT code);

} // namespace winmm
