#pragma once

#include <xcb/xcb.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

// Listens on the X server ($DISPLAY) for top-level windows being mapped. Created before the
// program under test starts, so no map can be missed; a window counts as the program's when
// its _NET_WM_PID is the program's process id (Qt sets it on every top-level window).
class WindowMapWatcher {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error when the display cannot be opened.
    WindowMapWatcher();
    ~WindowMapWatcher();
    WindowMapWatcher(const WindowMapWatcher&) = delete;
    WindowMapWatcher& operator=(const WindowMapWatcher&) = delete;

    // When the first top-level window of the process was mapped (the moment its MapNotify was
    // read), or nothing at the deadline or once stillRunning() says the process has ended.
    std::optional<Clock::time_point> WaitForMap(pid_t pid, Clock::time_point deadline,
                                                const std::function<bool()>& stillRunning);

private:
    std::optional<pid_t> WindowPid(xcb_window_t window);

    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
    xcb_atom_t FPidAtom = 0;
};
