#include "platform/win/kernel32/globalmem.h"

#include "platform/win/kernel32/lasterror.h"
#include "platform/win/winerror.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// No block can be larger than the user address space of x86-64; refusing such requests here
// keeps impossible sizes (a negative count taken as unsigned) away from the host allocator.
constexpr SIZE_T largestBlock = SIZE_T{1} << 47;

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};

struct Block
{
    std::unique_ptr<void, FreeDeleter> memory;
    SIZE_T size;
};

// Every live block, keyed by its address, so that a handle or pointer can be checked before it is
// used and a stale one fails as an invalid handle instead of touching freed memory.
class BlockTable
{
public:
    std::mutex lock;
    std::unordered_map<const void *, Block> blocks;
};

BlockTable &table()
{
    // Never destroyed, so that blocks freed by static destructors at exit still find their entry.
    static BlockTable &instance = *new BlockTable;
    return instance;
}

// Looks up a live block; the caller holds the table's lock.
Block *findBlock(BlockTable &t, const void *address)
{
    auto it = t.blocks.find(address);
    return it == t.blocks.end() ? nullptr : &it->second;
}

} // namespace

// GlobalAlloc
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    if ((uFlags & ~GMEM_ZEROINIT) != GMEM_FIXED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (dwBytes > largestBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A block of 0 bytes still gets an address of its own, as a fixed block does on Windows.
    const SIZE_T hostBytes = dwBytes == 0 ? 1 : dwBytes;
    void *memory = (uFlags & GMEM_ZEROINIT) ? std::calloc(hostBytes, 1) : std::malloc(hostBytes);
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BlockTable &t = table();
    std::lock_guard guard(t.lock);
    t.blocks.emplace(memory, Block{std::unique_ptr<void, FreeDeleter>(memory), dwBytes});
    return memory;
}

// GlobalLock
LPVOID GlobalLock(HGLOBAL hMem)
{
    BlockTable &t = table();
    std::lock_guard guard(t.lock);
    if (findBlock(t, hMem) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return hMem;
}

// GlobalUnlock
// A fixed block has no lock count, so unlocking it reports "no longer locked".
BOOL GlobalUnlock(HGLOBAL hMem)
{
    BlockTable &t = table();
    std::lock_guard guard(t.lock);
    SetLastError(findBlock(t, hMem) == nullptr ? ERROR_INVALID_HANDLE : ERROR_SUCCESS);
    return FALSE;
}

// GlobalFree
HGLOBAL GlobalFree(HGLOBAL hMem)
{
    Block freed{};
    {
        BlockTable &t = table();
        std::lock_guard guard(t.lock);
        auto it = t.blocks.find(hMem);
        if (it == t.blocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return hMem;
        }
        freed = std::move(it->second);
        t.blocks.erase(it);
    }
    // The memory itself is released outside the lock when freed goes out of scope.
    return nullptr;
}

// GlobalHandle
HGLOBAL GlobalHandle(LPCVOID pMem)
{
    BlockTable &t = table();
    std::lock_guard guard(t.lock);
    if (findBlock(t, pMem) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<void *>(pMem);
}

// GlobalSize
SIZE_T GlobalSize(HGLOBAL hMem)
{
    BlockTable &t = table();
    std::lock_guard guard(t.lock);
    const Block *block = findBlock(t, hMem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}
