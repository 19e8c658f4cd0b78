/*
 * Checks how a window placement is applied to a Qt widget and read back from it. Placement builds
 * the input, SetWindowPlacement applies it, and Got reads the result, so most tests compare a
 * stored placement with the widget's geometry and with what is reported afterwards. The remaining
 * cases cover rectangles outside the screen, senseless sizes and widgets that are not windows.
 * They need a running QGuiApplication with a primary screen, whose available area supplies the
 * expected positions.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Leaves the minimized and maximized positions at the defaults of TWindowPlacement.
TWindowPlacement Placement(int32_t showCmd, TPlacementRect normal, int32_t flags = 0) {
    TWindowPlacement placement;
    placement.flags = flags;
    placement.showCmd = showCmd;
    placement.rcNormalPosition = normal;
    return placement;
}

TWindowPlacement Got(const QWidget& window) {
    TWindowPlacement placement;
    EXPECT_TRUE(GetWindowPlacement(window, placement));
    return placement;
}

QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(WindowPlacementTest, NormalRectangleIsTheClientGeometryRightBottomExclusive) {
    // A widget that was never shown has no platform window to ask, so both situations must give
    // the same result.
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        QWidget window;
        if (shown) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
        ASSERT_TRUE(SetWindowPlacement(window, Placement(ShowCommand::Normal, {30, 40, 330, 240})));
        // Right and bottom lie just outside the rectangle: 330 - 30 gives the width 300 and 240 -
        // 40 the height 200.
        EXPECT_EQ(window.geometry(), QRect(30, 40, 300, 200));
        const TWindowPlacement got = Got(window);
        EXPECT_EQ(got.showCmd, ShowCommand::Normal);
        EXPECT_EQ(got.flags, 0);
        EXPECT_EQ(got.rcNormalPosition, (TPlacementRect{30, 40, 330, 240}));
        EXPECT_EQ(got.ptMinPosition, (TPlacementPoint{-1, -1}));
        EXPECT_EQ(got.ptMaxPosition, (TPlacementPoint{-1, -1}));
    }
}

TEST(WindowPlacementTest, ShowStatesComeBackAsStored) {
    struct Case {
        int32_t showCmd;
        int32_t flags;
        Qt::WindowStates state;
        // May differ from what was stored: Minimize, for example, is reported as ShowMinimized.
        int32_t reportedShowCmd;
        int32_t reportedFlags;
    };
    const Case cases[] = {
        {ShowCommand::Normal, 0, Qt::WindowNoState, ShowCommand::Normal, 0},
        {ShowCommand::ShowMinimized, 0, Qt::WindowMinimized, ShowCommand::ShowMinimized, 0},
        {ShowCommand::ShowMaximized, 0, Qt::WindowMaximized, ShowCommand::ShowMaximized, 0},
        {ShowCommand::ShowMinimized, WPF_RESTORETOMAXIMIZED,
         Qt::WindowMinimized | Qt::WindowMaximized, ShowCommand::ShowMinimized,
         WPF_RESTORETOMAXIMIZED},
        {ShowCommand::Minimize, 0, Qt::WindowMinimized, ShowCommand::ShowMinimized, 0},
        // Hiding, or a value the platform never reports, shows the window normally.
        {ShowCommand::Hide, 0, Qt::WindowNoState, ShowCommand::Normal, 0},
        {99, 0, Qt::WindowNoState, ShowCommand::Normal, 0},
        {-1, 0, Qt::WindowNoState, ShowCommand::Normal, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showCmd);
        QWidget window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Starting out maximized makes the normal cases prove that an earlier state is cleared,
        // not just left unset.
        window.setWindowState(Qt::WindowMaximized);
        SetWindowPlacement(window, Placement(c.showCmd, {50, 60, 250, 210}, c.flags));
        EXPECT_EQ(window.windowState(), c.state);
        EXPECT_TRUE(window.isVisible());
        const TWindowPlacement got = Got(window);
        EXPECT_EQ(got.showCmd, c.reportedShowCmd);
        EXPECT_EQ(got.flags, c.reportedFlags);
        // The normal rectangle must be reported even while the window is minimized or maximized,
        // or its restored size would be lost when saved.
        EXPECT_EQ(got.rcNormalPosition, (TPlacementRect{50, 60, 250, 210}));
    }
}

TEST(WindowPlacementTest, AFixedSizeWindowIsOnlyMoved) {
    QWidget window;
    window.setFixedSize(320, 200);
    // The rectangle asks for 1060 by 600; only its corner at 26, 26 may take effect.
    SetWindowPlacement(window, Placement(ShowCommand::Normal, {26, 26, 1086, 626}));
    EXPECT_EQ(window.geometry(), QRect(26, 26, 320, 200));
}

TEST(WindowPlacementTest, AWindowOffEveryScreenIsBroughtBack) {
    const QRect area = Available();
    struct Case {
        const char* what;
        TPlacementRect normal;
        QPoint expected;
    };
    // QRect::right() is the last column inside, so right() + 1 is the exclusive edge. On an area
    // 1920 wide starting at 0, right() is 1919 and a window 200 wide that lies too far right ends
    // up at 1920 - 200 = 1720. A window with 50 pixels still visible is not moved.
    const Case cases[] = {
        {"far right and below",
         {area.right() + 5000, area.bottom() + 5000, area.right() + 5200, area.bottom() + 5100},
         QPoint(area.right() + 1 - 200, area.bottom() + 1 - 100)},
        {"far left and above", {-5000, -5000, -4800, -4900}, area.topLeft()},
        {"just past the right edge",
         {area.right() + 1, 10, area.right() + 201, 110},
         QPoint(area.right() + 1 - 200, 10)},
        {"partly visible stays", {-150, -50, 50, 50}, QPoint(-150, -50)},
        {"extreme values",
         {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
          std::numeric_limits<int32_t>::min() + 200, std::numeric_limits<int32_t>::min() + 100},
         area.topLeft()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        SetWindowPlacement(window, Placement(ShowCommand::Normal, c.normal));
        EXPECT_EQ(window.geometry().topLeft(), c.expected);
        // Each rectangle above is 200 by 100, and bringing the window back must not resize it.
        EXPECT_EQ(window.geometry().size(), QSize(200, 100));
    }
}

TEST(WindowPlacementTest, ExtremeOrEmptyRectanglesDoNotBreakTheWindow) {
    QWidget window;
    // The width is the largest int32 and the height is negative. No exact size is demanded, only a
    // positive one that touches the screen.
    SetWindowPlacement(window,
                       Placement(ShowCommand::Normal, {0, 0, std::numeric_limits<int32_t>::max(),
                                                       std::numeric_limits<int32_t>::min()}));
    EXPECT_GT(window.width(), 0);
    EXPECT_GT(window.height(), 0);
    EXPECT_TRUE(window.geometry().intersects(Available()));
}

TEST(WindowPlacementTest, OnlyWindowsHaveAPlacement) {
    QWidget window;
    QWidget child(&window);
    child.setGeometry(1, 2, 3, 4);
    // Odd values that a failing call must leave untouched, which the comparison below confirms.
    TWindowPlacement placement = Placement(7, {9, 9, 9, 9});
    EXPECT_FALSE(GetWindowPlacement(child, placement));
    EXPECT_EQ(placement, Placement(7, {9, 9, 9, 9}));
    EXPECT_FALSE(SetWindowPlacement(child, Placement(ShowCommand::Normal, {10, 10, 100, 100})));
    // A refused call must not move the child either.
    EXPECT_EQ(child.geometry(), QRect(1, 2, 3, 4));
}

} // namespace
