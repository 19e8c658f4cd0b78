#include "ChildProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    const char* Name;
    const char* ScaleFactor;
    int ScreenWidth;
    int ScreenHeight;
    // What the probe prints.
    const char* Available;
    const char* Client;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.Name;
}

class ConnectionsDialogSize : public ::testing::TestWithParam<SizeCase> {};

// The scale factor is fixed when a GUI application starts, so each case is a process of its
// own on the offscreen platform with one screen of the given size in device pixels.
TEST_P(ConnectionsDialogSize, FitsTheScreenWithItsControlsReachable) {
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1,
                                  "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96,
                                  "dpr": 1}]})")
                   .arg(GetParam().ScreenWidth)
                   .arg(GetParam().ScreenHeight)
                   .toUtf8());
    file.close();
    ChildProcess probe(QStringLiteral(DIALOG_SIZE_PROBE_PATH));
    probe.SetEnvironment(QStringLiteral("QT_QPA_PLATFORM"),
                         QStringLiteral("offscreen:configfile=") + config);
    probe.SetEnvironment(QStringLiteral("QT_SCALE_FACTOR"), GetParam().ScaleFactor);
    ASSERT_EQ(probe.Run({}), 0) << probe.StandardError().toStdString();
    const QString printed = QString::fromUtf8(probe.StandardOutput());
    EXPECT_EQ(printed.toStdString(), QStringLiteral("available %1\nclient %2\ninside yes\n"
                                                    "reachable yes\n")
                                         .arg(GetParam().Available, GetParam().Client)
                                         .toStdString());
}

// The dialog is laid out at 839 x 656; the screen's size is in device pixels, the dialog's in
// Qt's (device pixels divided by the scale factor), less room for the window's frame.
INSTANTIATE_TEST_SUITE_P(
    Screens, ConnectionsDialogSize,
    ::testing::Values(SizeCase{"ScaleOneUnchanged", "1", 1280, 1024, "1280x1024", "839x656"},
                      SizeCase{"ScaleTwoReduced", "2", 1280, 1024, "640x512", "624x472"},
                      SizeCase{"ScaleOneOnALargeScreen", "1", 1920, 1200, "1920x1200", "839x656"},
                      SizeCase{"ScaleTwoOnALargeScreen", "2", 1920, 1200, "960x600", "839x560"}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
