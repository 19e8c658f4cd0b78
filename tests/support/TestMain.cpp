#include <QApplication>

#include <gtest/gtest.h>

// Every test executable runs inside a QApplication, so sockets, timers and widgets work as they
// do in the program. The platform is "offscreen" unless the caller chose another.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
