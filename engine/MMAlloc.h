#pragma once

// The capture buffer pool: global-memory blocks lent out and taken back by size, so that a
// device opened again with the same buffer size gets the same blocks instead of new ones.
// Every operation holds the pool's lock, so any thread may use it.

#include "platform/classlib/syncobjs.h"
#include "platform/classlib/system.h"

#include <cstdint>
#include <vector>

// One block of the pool.
struct AllocatorEntry
{
    void *Block;           // the locked global-memory block
    std::uint32_t Size;    // the byte count asked for when the block was made
    std::int32_t UseCount; // 0 while the block is free, 1 while it is lent out
};

class TMMAllocator : public TObject
{
public:
    TMMAllocator() = default;
    // Frees every block, lent out or not.
    ~TMMAllocator() override;

    // A free block of exactly Bytes bytes, else the first free one that is larger, else a new
    // one made with the GlobalAlloc Flags; nil when no new block can be had. A reused block
    // keeps its earlier contents.
    void *AllocBlock(std::uint32_t Flags, std::uint32_t Bytes);
    // Takes the block back for reuse and sets P to nil; a pointer the pool did not hand out
    // changes nothing, P included.
    void FreeBlock(void *&P);
    // Frees every block, newest first; the owner calls it only when none is lent out.
    void FreeAllBlocks();

private:
    std::vector<AllocatorEntry> FPoolList; // in the order the blocks were made
    TCriticalSection FLock;
};
