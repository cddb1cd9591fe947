#pragma once

// Qt's X backend talks to the server through libxcb, which it loads at run time; the program
// does not link libxcb, so the calls it makes on that connection (stacking, the flush held during
// repaints, the check for a lost server) go through the functions found here, in the library the
// backend loaded.

#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace user32::xconnection {

// libxcb's own flush and check of the connection, which the program puts its own in the place of
// (user32/xflush, user32/displayloss): each is found on its own, so that neither depends on any
// other function of the library. Null until Qt's X backend has loaded the library (and on any
// other platform). Any thread.
using Flush = int (*)(xcb_connection_t *);
using HasError = int (*)(xcb_connection_t *);
Flush realFlush();
HasError realConnectionHasError();

// The library's other functions, each null where the library lacks it; a caller checks those it
// needs (canSelect, canReadStacking).
struct Xcb
{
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

    // Reading a window's attributes and adding to its event selection.
    bool canSelect() const;
    // Reading the order, places, attributes and properties of the display's windows.
    bool canReadStacking() const;
};

// libxcb's other functions, looked up once the backend has loaded the library; null before (and
// on any other platform). Any thread.
const Xcb *library();

// Qt's connection to the X server, or null where Qt runs on another platform (or has no GUI
// application). Main thread.
xcb_connection_t *connection();

} // namespace user32::xconnection
