/*
 * Converts between a Qt window's state and geometry and a placement record. Setting first bounds
 * the stored numbers, then fits the size to the window's limits, and only then checks the screens,
 * since any move depends on the final size. The geometry goes in while the window is in its normal
 * state, and the minimised or maximised state is applied last.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

constexpr Qt::WindowStates ShowStates =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

int BoundedCoordinate(int32_t value) {
    return std::clamp<int32_t>(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

int BoundedLength(int32_t from, int32_t to) {
    // Subtracted in 64 bits because two int32_t edges can lie further apart than 32 bits hold.
    // Reversed edges, such as 100 to 40, give -60 and become 1.
    const int64_t length = static_cast<int64_t>(to) - from;
    return static_cast<int>(std::clamp<int64_t>(length, 1, QWIDGETSIZE_MAX));
}

bool OnSomeScreen(const QRect& rect) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
        return screen->availableGeometry().intersects(rect);
    });
}

// Moves the rectangle the least distance that brings it (or as much of it as fits, top left
// first) into the primary screen's available area.
QRect OntoPrimaryScreen(QRect rect) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return rect;
    const QRect area = primary->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1. In an area from 0 to 1919, a width of 800
    // caps left at 1120; a width of 2500 would give -580, which the outer max raises to 0.
    const int left = std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width()));
    const int top = std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height()));
    rect.moveTo(left, top);
    return rect;
}

} // namespace

bool GetWindowPlacement(const QWidget& window, TWindowPlacement& placement) {
    if (!window.isWindow())
        return false;
    const Qt::WindowStates state = window.windowState();
    TWindowPlacement result;
    // Tested before the maximised state because a minimised window can carry both bits; the second
    // one survives as the flag.
    if (state & Qt::WindowMinimized) {
        result.showCmd = ShowCommand::ShowMinimized;
        if (state & Qt::WindowMaximized)
            result.flags = WPF_RESTORETOMAXIMIZED;
    } else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        result.showCmd = ShowCommand::ShowMaximized;
    }
    result.ptMinPosition = {-1, -1};
    result.ptMaxPosition = {-1, -1};
    const QRect normal =
        window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    // Built from x + width, as QRect::right() would be one short of the exclusive edge.
    result.rcNormalPosition = {normal.x(), normal.y(), normal.x() + normal.width(),
                               normal.y() + normal.height()};
    placement = result;
    return true;
}

bool SetWindowPlacement(QWidget& window, const TWindowPlacement& placement) {
    if (!window.isWindow())
        return false;
    const TPlacementRect& normal = placement.rcNormalPosition;
    QRect rect(BoundedCoordinate(normal.left), BoundedCoordinate(normal.top),
               BoundedLength(normal.left, normal.right), BoundedLength(normal.top, normal.bottom));
    // The minimum is applied last, so it wins should the two limits conflict.
    rect.setSize(rect.size().boundedTo(window.maximumSize()).expandedTo(window.minimumSize()));
    if (!OnSomeScreen(rect))
        rect = OntoPrimaryScreen(rect);

    // Back to the normal state first, so the geometry set becomes the normal geometry.
    Qt::WindowStates state = window.windowState() & ~ShowStates;
    window.setWindowState(state);
    window.setGeometry(rect);
    switch (placement.showCmd) {
    case ShowCommand::ShowMinimized:
    case ShowCommand::Minimize:
    case ShowCommand::ShowMinNoActive:
        state |= Qt::WindowMinimized;
        if (placement.flags & WPF_RESTORETOMAXIMIZED)
            state |= Qt::WindowMaximized;
        break;
    case ShowCommand::ShowMaximized:
        state |= Qt::WindowMaximized;
        break;
    default:
        break;
    }
    window.setWindowState(state);
    return true;
}
