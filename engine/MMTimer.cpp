#include "engine/MMTimer.h"

#include "platform/win/winmm/time.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t TickPeriod = 25; // milliseconds of the system timer, also its period

void SharedTimerTick(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

// The service state, one set per process. The lock lives as long as the process, so that no
// tick can find it gone; the system timer and the records come and go with the clients.
struct SharedTimerService
{
    std::recursive_mutex SharedTimerLock; // guards everything below but the two counters
    UINT TimerID = 0;                     // the running system timer, 0 when none
    TimerClient *Head = nullptr;          // owns the records, in registration order
    std::atomic<int> ClientCount = 0;
    std::atomic<int> TickBusy = 0; // SharedTimerTick calls in progress
    // Records removed while a tick walks the list; the walk may still step through them, so
    // they are freed when it ends. Both are used on the multimedia-timer thread only.
    bool Walking = false;
    std::vector<std::unique_ptr<TimerClient>> Retired;

    ~SharedTimerService() { StopSharedTimer(); }

    bool isRetired(const TimerClient *client) const
    {
        return std::any_of(Retired.begin(), Retired.end(),
                           [client](const auto &retired) { return retired.get() == client; });
    }

    // Unit finalization: the system timer stops and the remaining records are freed.
    void StopSharedTimer()
    {
        UINT stoppedID = 0;
        TimerClient *list = nullptr;
        {
            std::lock_guard lock(SharedTimerLock);
            stoppedID = std::exchange(TimerID, 0);
            list = std::exchange(Head, nullptr);
            ClientCount = 0;
        }
        if (stoppedID != 0) {
            timeKillEvent(stoppedID);
            timeEndPeriod(TickPeriod);
        }
        while (list != nullptr) {
            std::unique_ptr<TimerClient> record(list);
            list = record->Next;
        }
    }
};

SharedTimerService &service()
{
    static SharedTimerService instance;
    return instance;
}

// The timer callback, every 25 ms on the multimedia-timer thread.
void SharedTimerTick(UINT /*uTimerID*/, UINT /*uMsg*/, DWORD_PTR dwUser, DWORD_PTR /*dw1*/,
                     DWORD_PTR /*dw2*/)
{
    if (dwUser == 0) {
        return;
    }
    auto &state = *reinterpret_cast<SharedTimerService *>(dwUser);
    if (++state.TickBusy == 1) {
        std::lock_guard lock(state.SharedTimerLock);
        state.Walking = true;
        TimerClient *client = state.Head;
        while (client != nullptr) {
            if (client->DisableCount == 0) {
                client->Elapsed += TickPeriod;
                if (client->Elapsed >= client->Interval) {
                    client->Proc(client, client->Data);
                    if (!state.isRetired(client)) {
                        client->Elapsed = 0;
                    }
                }
            }
            // A record removed during this walk still links to where it stood; step over it.
            do {
                client = client->Next;
            } while (client != nullptr && state.isRetired(client));
        }
        state.Walking = false;
        state.Retired.clear();
    }
    --state.TickBusy;
}

} // namespace

TimerClient *AddTimerClient(std::int32_t Interval, bool Disabled, TimerClientProc Proc, void *Data)
{
    SharedTimerService &state = service();
    // The whole registration runs under the lock, so that it cannot interleave with the removal
    // of the last client on another thread.
    std::lock_guard lock(state.SharedTimerLock);
    if (++state.ClientCount == 1) {
        timeBeginPeriod(TickPeriod);
        state.TimerID = timeSetEvent(TickPeriod, 0, SharedTimerTick,
                                     reinterpret_cast<DWORD_PTR>(&state), TIME_PERIODIC);
        if (state.TimerID == 0) {
            state.ClientCount = 0;
            timeEndPeriod(TickPeriod);
            return nullptr;
        }
    }

    auto record = std::make_unique<TimerClient>();
    record->Interval = std::max(Interval, TickPeriod);
    record->Data = Data;
    record->Proc = Proc;
    record->Elapsed = 0;
    record->DisableCount = Disabled ? 1 : 0;
    record->Next = nullptr;

    TimerClient **tail = &state.Head;
    while (*tail != nullptr) {
        tail = &(*tail)->Next;
    }
    *tail = record.release();
    return *tail;
}

void DisableTimerClient(TimerClient *Client)
{
    SharedTimerService &state = service();
    if (Client == nullptr || state.ClientCount <= 0) {
        return;
    }
    std::lock_guard lock(state.SharedTimerLock);
    ++Client->DisableCount;
    Client->Elapsed = 0;
}

void EnableTimerClient(TimerClient *Client)
{
    SharedTimerService &state = service();
    if (Client == nullptr || state.ClientCount <= 0) {
        return;
    }
    std::lock_guard lock(state.SharedTimerLock);
    if (Client->DisableCount > 0) {
        --Client->DisableCount;
    }
}

void RemoveTimerClient(TimerClient *Client)
{
    SharedTimerService &state = service();
    if (Client == nullptr || state.ClientCount <= 0) {
        return;
    }

    UINT stoppedID = 0;
    {
        std::lock_guard lock(state.SharedTimerLock);
        TimerClient **link = &state.Head;
        while (*link != nullptr && *link != Client) {
            link = &(*link)->Next;
        }
        if (*link == nullptr) {
            return;
        }
        *link = Client->Next;
        std::unique_ptr<TimerClient> record(Client);
        // Holding the lock while a walk is on means this call comes from a client's Proc.
        if (state.Walking) {
            state.Retired.push_back(std::move(record));
        }
        if (--state.ClientCount == 0) {
            stoppedID = std::exchange(state.TimerID, 0);
        }
    }

    // Killed outside the lock: the kill waits for a tick in progress, and that tick may be
    // waiting for the lock. From inside a tick the kill returns at once.
    if (stoppedID != 0) {
        timeKillEvent(stoppedID);
        timeEndPeriod(TickPeriod);
    }
}
