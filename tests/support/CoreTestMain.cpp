#include <QCoreApplication>

#include <gtest/gtest.h>

// For tests of parts without widgets: sockets and timers need only the core event loop.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
