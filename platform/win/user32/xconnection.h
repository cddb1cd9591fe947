#pragma once

// Qt's X backend talks to the server through libxcb, which it loads at run time; the program
// does not link libxcb, so the few calls it makes on that connection (stacking, the flush held
// during repaints, the check for a lost server) go through the functions found here, once, in
// the library the backend loaded.

#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace user32::xconnection {

struct Xcb
{
    decltype(&xcb_flush) flush = nullptr;
    decltype(&xcb_connection_has_error) connectionHasError = nullptr;
    decltype(&xcb_get_file_descriptor) getFileDescriptor = nullptr;
    decltype(&xcb_get_window_attributes) getWindowAttributes = nullptr;
    decltype(&xcb_get_window_attributes_reply) getWindowAttributesReply = nullptr;
    decltype(&xcb_change_window_attributes) changeWindowAttributes = nullptr;
    decltype(&xcb_query_tree) queryTree = nullptr;
    decltype(&xcb_query_tree_reply) queryTreeReply = nullptr;
    decltype(&xcb_query_tree_children) queryTreeChildren = nullptr;
    decltype(&xcb_query_tree_children_length) queryTreeChildrenLength = nullptr;
    decltype(&xcb_get_geometry) getGeometry = nullptr;
    decltype(&xcb_get_geometry_reply) getGeometryReply = nullptr;
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_get_property) getProperty = nullptr;
    decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) getPropertyValue = nullptr;
    decltype(&xcb_get_property_value_length) getPropertyValueLength = nullptr;
};

// libxcb's functions, every one of them found; null until Qt's X backend has loaded the library
// (and on any other platform). Any thread.
const Xcb *library();

// Qt's connection to the X server, or null where Qt runs on another platform (or has no GUI
// application). Main thread.
xcb_connection_t *connection();

// Whether Qt's connection exists and has failed for good (the server went away). Main thread.
bool connectionBroken();

// Puts Handler in the place of Xlib's handler of a broken connection (Qt's, where its X backend
// installed one), which ends the process with exit(); gives the handler it replaced (null for
// Xlib's default). False where Xlib is not loaded. Main thread.
using XlibIOErrorHandler = int (*)(void *Display);
bool ReplaceXlibIOErrorHandler(XlibIOErrorHandler Handler, XlibIOErrorHandler &Replaced);

} // namespace user32::xconnection
