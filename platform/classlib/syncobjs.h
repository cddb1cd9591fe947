#pragma once

// Synchronisation objects of the class library.

#include "platform/classlib/system.h"
#include "platform/win/kernel32/sync.h"

// A re-entrant lock over a Windows critical section.
class TCriticalSection : public TObject
{
public:
    TCriticalSection() { InitializeCriticalSection(&section_); }
    ~TCriticalSection() override { DeleteCriticalSection(&section_); }

    void Acquire() { EnterCriticalSection(&section_); }
    void Release() { LeaveCriticalSection(&section_); }
    void Enter() { Acquire(); }
    void Leave() { Release(); }
    bool TryEnter() { return TryEnterCriticalSection(&section_) != FALSE; }

private:
    CRITICAL_SECTION section_;
};
