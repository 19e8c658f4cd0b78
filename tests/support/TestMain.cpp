#include <QApplication>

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

// Every test executable runs inside a QApplication, so sockets, timers and widgets work as they
// do in the program. The platform is "offscreen" unless the caller chose another.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    DefaultHandler = qInstallMessageHandler(QuietOffscreenNoise);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
