/*
 * Lends out global-memory blocks from a pool and takes them back. Every pool operation holds FLock
 * through a scoped SectionLock.
 */
#include "engine/MMAlloc.h"

#include "platform/win/kernel32/globalmem.h"

#include <algorithm>

namespace {

// Holds a critical section for one scope.
class SectionLock
{
public:
    // Acquired in the constructor and released in the destructor, so leaving the scope by an
    // exception still unlocks it.
    explicit SectionLock(TCriticalSection &section) : section_(section) { section_.Acquire(); }
    SectionLock(const SectionLock &) = delete;
    SectionLock &operator=(const SectionLock &) = delete;
    ~SectionLock() { section_.Release(); }

private:
    TCriticalSection &section_;
};

} // namespace

TMMAllocator::~TMMAllocator()
{
    FreeAllBlocks();
}

void *TMMAllocator::AllocBlock(std::uint32_t Flags, std::uint32_t Bytes)
{
    SectionLock lock(FLock);
    // 1. The exact size first; 2. then the first free block that is large enough.
    auto found = std::find_if(FPoolList.begin(), FPoolList.end(), [Bytes](const auto &entry) {
        return entry.UseCount == 0 && entry.Size == Bytes;
    });
    // With no exact match, the first free block that is large enough, in creation order.
    if (found == FPoolList.end()) {
        found = std::find_if(FPoolList.begin(), FPoolList.end(), [Bytes](const auto &entry) {
            return entry.UseCount == 0 && entry.Size >= Bytes;
        });
    }
    if (found != FPoolList.end()) {
        ++found->UseCount;
        return found->Block;
    }

    // 3. A new block; a failed allocation leaves nothing in the pool.
    HGLOBAL handle = GlobalAlloc(Flags, Bytes);
    // The block stays locked for its whole life, so its pointer stays usable; a failed lock frees
    // the handle.
    void *block = handle ? GlobalLock(handle) : nullptr;
    if (!block) {
        if (handle)
            GlobalFree(handle);
        return nullptr;
    }
    // Size stays the size asked for at creation, even when a later, smaller request reuses the
    // block.
    FPoolList.push_back(AllocatorEntry{block, Bytes, 1});
    return block;
}

void TMMAllocator::FreeBlock(void *&P)
{
    if (!P)
        return;
    SectionLock lock(FLock);
    auto found = std::find_if(FPoolList.begin(), FPoolList.end(),
                              [P](const auto &entry) { return entry.Block == P; });
    if (found == FPoolList.end())
        return;
    --found->UseCount;
    P = nullptr;
}

void TMMAllocator::FreeAllBlocks()
{
    SectionLock lock(FLock);
    while (!FPoolList.empty()) {
        // GlobalHandle turns the locked pointer back into its handle, which is unlocked and then
        // freed.
        HGLOBAL handle = GlobalHandle(FPoolList.back().Block);
        GlobalUnlock(handle);
        GlobalFree(handle);
        FPoolList.pop_back();
    }
}
