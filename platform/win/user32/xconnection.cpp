#include "platform/win/user32/xconnection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace user32::xconnection {

namespace {

template <typename Function> bool find(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool findAll(void *library, Xcb &x)
{
    return find(library, x.flush, "xcb_flush") &&
           find(library, x.connectionHasError, "xcb_connection_has_error") &&
           find(library, x.getFileDescriptor, "xcb_get_file_descriptor") &&
           find(library, x.getWindowAttributes, "xcb_get_window_attributes") &&
           find(library, x.getWindowAttributesReply, "xcb_get_window_attributes_reply") &&
           find(library, x.changeWindowAttributes, "xcb_change_window_attributes") &&
           find(library, x.queryTree, "xcb_query_tree") &&
           find(library, x.queryTreeReply, "xcb_query_tree_reply") &&
           find(library, x.queryTreeChildren, "xcb_query_tree_children") &&
           find(library, x.queryTreeChildrenLength, "xcb_query_tree_children_length") &&
           find(library, x.getGeometry, "xcb_get_geometry") &&
           find(library, x.getGeometryReply, "xcb_get_geometry_reply") &&
           find(library, x.internAtom, "xcb_intern_atom") &&
           find(library, x.internAtomReply, "xcb_intern_atom_reply") &&
           find(library, x.getProperty, "xcb_get_property") &&
           find(library, x.getPropertyReply, "xcb_get_property_reply") &&
           find(library, x.getPropertyValue, "xcb_get_property_value") &&
           find(library, x.getPropertyValueLength, "xcb_get_property_value_length");
}

} // namespace

const Xcb *library()
{
    // Trivially destructible, so that they serve up to the process's last call, exit included.
    static Xcb found;
    static std::atomic<bool> complete{false};
    static std::mutex finding;
    if (complete.load(std::memory_order_acquire))
        return &found;
    std::lock_guard lock(finding);
    if (complete.load(std::memory_order_relaxed))
        return &found;
    // Looked up again while it is not loaded: the backend may load it later in the process.
    void *handle = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    Xcb x;
    const bool all = findAll(handle, x);
    // The library stays loaded for the backend; this only drops the count NOLOAD added.
    dlclose(handle);
    if (!all)
        return nullptr;
    found = x;
    complete.store(true, std::memory_order_release);
    return &found;
}

xcb_connection_t *connection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 =
        application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool ReplaceXlibIOErrorHandler(XlibIOErrorHandler Handler, XlibIOErrorHandler &Replaced)
{
    using SetHandler = XlibIOErrorHandler (*)(XlibIOErrorHandler);
    void *handle = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    SetHandler set = nullptr;
    find(handle, set, "XSetIOErrorHandler");
    dlclose(handle);
    if (!set)
        return false;
    Replaced = set(Handler);
    return true;
}

bool connectionBroken()
{
    xcb_connection_t *c = connection();
    const Xcb *x = c ? library() : nullptr;
    return x != nullptr && x->connectionHasError(c) != 0;
}

} // namespace user32::xconnection
