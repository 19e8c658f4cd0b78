/*
 * Times when a process first shows a window, by selecting map events on the X root window and
 * matching each mapped window to a process id. The constructor opens the connection and makes the
 * selection; WaitForMap then drains the event queue and asks WindowPid who owns each candidate.
 * Both use the one connection, so map events stay queued there between waits.
 */
#include "WindowMapWatcher.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// xcb hands out replies and events that the caller frees.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbPointer = std::unique_ptr<T, FreeDeleter>;

} // namespace

WindowMapWatcher::WindowMapWatcher() {
    int screenNumber = 0;
    FConnection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through an error state, not null, and even a failed connection
    // has to be released. The destructor does not run when the constructor throws.
    if (xcb_connection_has_error(FConnection)) {
        xcb_disconnect(FConnection);
        throw std::runtime_error("cannot open the X display (is DISPLAY set?)");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
    // The display string picks the screen: ":0.1" gives screenNumber 1, so one step.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    FRoot = screens.data->root;

    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_WM_PID";
    const XcbPointer<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, sizeof name - 1, name), nullptr));
    if (!atom)
        throw std::runtime_error("cannot look up _NET_WM_PID");
    // The reply also proves that the server has taken the event mask.
    FPidAtom = atom->atom;
}

WindowMapWatcher::~WindowMapWatcher() {
    xcb_disconnect(FConnection);
}

std::optional<pid_t> WindowMapWatcher::WindowPid(xcb_window_t window) {
    const XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, FPidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // No reply means the request failed, for instance because the window is already gone; a
    // missing property has length 0.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return std::nullopt;
    uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
    return static_cast<pid_t>(pid);
}

std::optional<WindowMapWatcher::Clock::time_point>
WindowMapWatcher::WaitForMap(pid_t pid, Clock::time_point deadline,
                             const std::function<bool()>& stillRunning) {
    pollfd descriptor{xcb_get_file_descriptor(FConnection), POLLIN, 0};
    while (Clock::now() < deadline && stillRunning()) {
        // Emptied before each poll: waiting for a property reply can move events from the socket
        // into xcb's queue, where poll does not see them.
        while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(FConnection)}) {
            // The top bit marks events sent by another client: 147 & 0x7F is 19, MapNotify.
            if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY)
                continue;
            // Taken before WindowPid, whose round trip would otherwise count as start-up time.
            const Clock::time_point mapped = Clock::now();
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            // Menus and tool tips bypass the window manager; only real top-level windows count.
            if (map->event != FRoot || map->override_redirect)
                continue;
            if (WindowPid(map->window) == pid)
                return mapped;
        }
        // A broken connection also yields no event, so it has to be told apart from a quiet one.
        if (xcb_connection_has_error(FConnection))
            throw std::runtime_error("lost the X display");
        // Short polls so that a program that dies without a window is noticed soon.
        poll(&descriptor, 1, 20);
    }
    return std::nullopt;
}
