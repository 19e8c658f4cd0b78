#ifdef RELVANE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#ifdef RELVANE_TEST_EPOLL
#include "EventDispatcher.h"
#endif

#include <gtest/gtest.h>

namespace {

QtMessageHandler DefaultHandler = nullptr;

// The offscreen platform warns about things it cannot do (window size hints, a runtime
// folder); they say nothing about the program and would bury real warnings.
void QuietOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    DefaultHandler(type, context, message);
}

} // namespace

// Every test executable runs inside the application object its programs use, so sockets,
// timers and (for the window's tests) widgets work as they do in the program: a QApplication
// on the "offscreen" platform unless the caller chose another, or a QCoreApplication for tests
// of parts that have no GUI.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    DefaultHandler = qInstallMessageHandler(QuietOffscreenNoise);
#ifdef RELVANE_TEST_EPOLL
    // The event loop of the bridge, installed as vm201-mqtt installs it.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
#endif
    TestApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
