/*
 * Cursor handles are the addresses of records that hold a system shape number. LoadCursorA creates
 * system cursors on their first load and keeps them. It finds the program's cursor resources among
 * those added by LinkCursorResource. CursorShape reads the shape back from a handle. Both tables
 * sit behind one mutex, and nothing in this file removes a record, so a handle stays valid for as
 * long as the program runs.
 */
#include "platform/win/user32/cursor.h"

#include "platform/win/kernel32/lasterror.h"
#include "platform/win/kernel32/module.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The same numbers as the IDC_ constants in cursor.h; LoadCursorA with a null instance rejects
// every other number.
constexpr WORD systemShapes[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                 32644, 32645, 32646, 32648, 32649, 32650, 32651};

struct CursorRecord
{
    WORD shape;
};

struct CursorTables
{
    std::mutex lock;
    // Loading a cursor twice gives the same handle, as with shared cursors on Windows.
    std::map<WORD, std::unique_ptr<CursorRecord>> system;
    std::map<WORD, std::unique_ptr<CursorRecord>> resources;
};

CursorTables &tables()
{
    static CursorTables instance;
    return instance;
}

WORD idOf(LPCSTR name)
{
    // Recovers the number from a MAKEINTRESOURCEA-style pointer by keeping the low 16 bits of its
    // value.
    return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
}

bool isSystemShape(WORD id)
{
    return std::find(std::begin(systemShapes), std::end(systemShapes), id) !=
           std::end(systemShapes);
}

HCURSOR handleOf(CursorRecord *record)
{
    return reinterpret_cast<HCURSOR>(record);
}

HCURSOR notFound()
{
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

} // namespace

// LoadCursorA
HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName)
{
    if (!IS_INTRESOURCE(lpCursorName))
        return notFound();
    const WORD id = idOf(lpCursorName);
    CursorTables &all = tables();
    std::lock_guard lock(all.lock);
    if (hInstance == nullptr) {
        if (!isSystemShape(id))
            return notFound();
        auto &record = all.system[id];
        if (!record)
            record = std::make_unique<CursorRecord>(CursorRecord{id});
        return handleOf(record.get());
    }
    if (hInstance != GetModuleHandleA(nullptr))
        return notFound();
    auto found = all.resources.find(id);
    return found == all.resources.end() ? notFound() : handleOf(found->second.get());
}

namespace user32 {

void LinkCursorResource(WORD id, LPCSTR shape)
{
    CursorTables &all = tables();
    std::lock_guard lock(all.lock);
    // Relinking an id only updates the existing record's shape, so handles already loaded for that
    // id change shape too.
    auto &record = all.resources[id];
    if (!record)
        record = std::make_unique<CursorRecord>();
    record->shape = idOf(shape);
}

WORD CursorShape(HCURSOR cursor)
{
    return cursor ? reinterpret_cast<const CursorRecord *>(cursor)->shape : 0;
}

} // namespace user32
