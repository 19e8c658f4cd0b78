#pragma once

#include <cstdint>

// A window's placement as one record: show state, minimised and maximised positions and the
// normal (restored) rectangle. Plain data, so the placement text can be read without widgets.

namespace ShowCommand {
constexpr int32_t Hide = 0;
constexpr int32_t Normal = 1;
constexpr int32_t ShowMinimized = 2;
constexpr int32_t ShowMaximized = 3;
constexpr int32_t Minimize = 6;
constexpr int32_t ShowMinNoActive = 7;
} // namespace ShowCommand

// flags: a minimised window that comes back maximised.
constexpr int32_t WPF_RESTORETOMAXIMIZED = 2;

struct TPlacementPoint {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const TPlacementPoint&) const = default;
};

// Right and bottom are exclusive: the width is right - left.
struct TPlacementRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const TPlacementRect&) const = default;
};

struct TWindowPlacement {
    int32_t flags = 0;
    int32_t showCmd = ShowCommand::Normal;
    TPlacementPoint ptMinPosition;
    TPlacementPoint ptMaxPosition;
    TPlacementRect rcNormalPosition;

    bool operator==(const TWindowPlacement&) const = default;
};
