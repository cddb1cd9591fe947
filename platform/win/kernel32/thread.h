#pragma once

// Threads: creation, identity, priority and sleeping.

#include "platform/win/windef.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// CreateThread
// The stack size is left to the host; only CREATE_SUSPENDED is accepted among the flags.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
// ResumeThread
DWORD ResumeThread(HANDLE hThread);
// GetExitCodeThread
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// GetThreadId
DWORD GetThreadId(HANDLE Thread);

// GetCurrentThread
HANDLE GetCurrentThread();
// GetCurrentProcess
HANDLE GetCurrentProcess();
// GetCurrentProcessId
DWORD GetCurrentProcessId();
// GetCurrentThreadId
// Thread ids are the host's thread ids; the process's first thread has the process id.
DWORD GetCurrentThreadId();

// SetThreadPriority
// The level is kept and reported back by GetThreadPriority, as Windows accepts every level for
// a normal process; the host's scheduling is adjusted as far as it allows (raising a thread's
// priority may need a privilege the process lacks).
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
// GetThreadPriority
int GetThreadPriority(HANDLE hThread);

// Sleep
void Sleep(DWORD dwMilliseconds);
