// A window of another program that raises itself whenever it is covered, as some stay-on-top
// tools do: the end-to-end tests put it over a message box. It prints "raised" on each raise of
// its own; after SIGUSR1 it stops raising and stays where it is. With --still it never raises.
//
//     self_raising_window X Y WIDTH HEIGHT [--still]

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

volatile std::sig_atomic_t fighting = 1;

extern "C" void stopFighting(int)
{
    fighting = 0;
}

constexpr char title[] = "self-raising window";
// A strong blue that no message box shows.
constexpr std::uint32_t blue = 0x2040c0;
// WM_NORMAL_HINTS: the flags word and the place and size the user chose.
constexpr std::uint32_t userPosition = 1;
constexpr std::uint32_t userSize = 2;
constexpr std::size_t sizeHintWords = 18;
constexpr std::uint8_t sentEventBit = 0x80;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT [--still]\n", argv[0]);
        return 2;
    }
    const auto x = static_cast<std::int16_t>(std::atoi(argv[1]));
    const auto y = static_cast<std::int16_t>(std::atoi(argv[2]));
    const auto width = static_cast<std::uint16_t>(std::atoi(argv[3]));
    const auto height = static_cast<std::uint16_t>(std::atoi(argv[4]));
    if (argc > 5 && std::string(argv[5]) == "--still")
        fighting = 0;
    std::signal(SIGUSR1, &stopFighting);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {blue, XCB_EVENT_MASK_VISIBILITY_CHANGE |
                                              XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    std::uint32_t hints[sizeHintWords] = {userPosition | userSize, static_cast<std::uint32_t>(x),
                                          static_cast<std::uint32_t>(y), width, height};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, sizeHintWords, hints);
    // Stay-on-top where a window manager keeps a layer for it.
    const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                        32, 1, &above);
    xcb_map_window(c, window);
    xcb_flush(c);

    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const auto kind = static_cast<std::uint8_t>(event->response_type & ~sentEventBit);
        if (kind == XCB_VISIBILITY_NOTIFY && fighting) {
            const auto *visibility = reinterpret_cast<xcb_visibility_notify_event_t *>(event);
            if (visibility->state != XCB_VISIBILITY_UNOBSCURED) {
                const std::uint32_t stackMode = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &stackMode);
                xcb_flush(c);
                std::printf("raised\n");
                std::fflush(stdout);
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
