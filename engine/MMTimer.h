#pragma once

// The shared 25 ms timer: one periodic multimedia timer for the whole process, on which
// components hang their own slower periodic work as clients.

#include <cstdint>

struct TimerClient;

// A client's work; runs on the multimedia-timer thread while the shared timer's lock is held.
// It may disable, enable, add or remove clients (itself included) but must not throw.
using TimerClientProc = void (*)(TimerClient *Client, void *Data);

// One client record; the service owns it from AddTimerClient to RemoveTimerClient.
struct TimerClient
{
    std::int32_t Interval; // milliseconds between calls, at least 25
    void *Data;            // handed to Proc, normally the owning component
    TimerClientProc Proc;
    std::int32_t DisableCount; // the client is skipped while above 0
    std::int32_t Elapsed;      // milliseconds counted since the last call
    TimerClient *Next;         // next client in registration order; nil at the tail
};

// Registers a client and starts the system timer with the first one; nil when the system timer
// cannot be started.
TimerClient *AddTimerClient(std::int32_t Interval, bool Disabled, TimerClientProc Proc, void *Data);

// Skips the client until a matching EnableTimerClient; its elapsed time restarts from 0.
void DisableTimerClient(TimerClient *Client);

// Undoes one DisableTimerClient.
void EnableTimerClient(TimerClient *Client);

// Unregisters and frees the record; the last one stops the system timer. Once it returns, the
// client's Proc is not running and is never called again, unless the call comes from a Proc,
// which may go on using its own record until it returns.
void RemoveTimerClient(TimerClient *Client);
