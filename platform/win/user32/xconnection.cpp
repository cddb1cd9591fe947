#include "platform/win/user32/xconnection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace user32::xconnection {

namespace {

constexpr const char *libraryName = "libxcb.so.1";

// The library the backend loaded, while it is loaded; null before. The caller closes the handle,
// which only drops the count NOLOAD added: the library stays loaded for the backend.
void *loadedLibrary()
{
    return dlopen(libraryName, RTLD_LAZY | RTLD_NOLOAD);
}

template <typename Function> void find(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
}

// One function of libxcb's own, found once the library is loaded. The handle's own search
// finds libxcb's definition, never the program's that stands in for it.
template <typename Function> Function findOnItsOwn(std::atomic<Function> &cached, const char *name)
{
    if (Function found = cached.load(std::memory_order_acquire))
        return found;
    void *handle = loadedLibrary();
    if (!handle)
        return nullptr;
    Function found = nullptr;
    find(handle, found, name);
    dlclose(handle);
    // Any thread may find it first; they all find the same function.
    cached.store(found, std::memory_order_release);
    return found;
}

} // namespace

Flush realFlush()
{
    // Trivially destructible, so that they serve up to the process's last call, exit included.
    static std::atomic<Flush> found{nullptr};
    return findOnItsOwn(found, "xcb_flush");
}

HasError realConnectionHasError()
{
    static std::atomic<HasError> found{nullptr};
    return findOnItsOwn(found, "xcb_connection_has_error");
}

bool Xcb::canSelect() const
{
    return getWindowAttributes && getWindowAttributesReply && changeWindowAttributes;
}

bool Xcb::canReadStacking() const
{
    return getWindowAttributes && getWindowAttributesReply && queryTree && queryTreeReply &&
           queryTreeChildren && queryTreeChildrenLength && getGeometry && getGeometryReply &&
           internAtom && internAtomReply && getProperty && getPropertyReply && getPropertyValue &&
           getPropertyValueLength;
}

const Xcb *library()
{
    static Xcb found;
    static std::atomic<bool> looked{false};
    static std::mutex finding;
    if (looked.load(std::memory_order_acquire))
        return &found;
    std::lock_guard lock(finding);
    if (looked.load(std::memory_order_relaxed))
        return &found;
    // Looked up again while it is not loaded: the backend may load it later in the process.
    void *handle = loadedLibrary();
    if (!handle)
        return nullptr;
    find(handle, found.getWindowAttributes, "xcb_get_window_attributes");
    find(handle, found.getWindowAttributesReply, "xcb_get_window_attributes_reply");
    find(handle, found.changeWindowAttributes, "xcb_change_window_attributes");
    find(handle, found.queryTree, "xcb_query_tree");
    find(handle, found.queryTreeReply, "xcb_query_tree_reply");
    find(handle, found.queryTreeChildren, "xcb_query_tree_children");
    find(handle, found.queryTreeChildrenLength, "xcb_query_tree_children_length");
    find(handle, found.getGeometry, "xcb_get_geometry");
    find(handle, found.getGeometryReply, "xcb_get_geometry_reply");
    find(handle, found.internAtom, "xcb_intern_atom");
    find(handle, found.internAtomReply, "xcb_intern_atom_reply");
    find(handle, found.getProperty, "xcb_get_property");
    find(handle, found.getPropertyReply, "xcb_get_property_reply");
    find(handle, found.getPropertyValue, "xcb_get_property_value");
    find(handle, found.getPropertyValueLength, "xcb_get_property_value_length");
    dlclose(handle);
    looked.store(true, std::memory_order_release);
    return &found;
}

xcb_connection_t *connection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 =
        application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace user32::xconnection
