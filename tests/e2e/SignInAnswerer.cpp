// Preloaded into the real relvane by the start-up test: once the application exists it watches
// for the sign-in dialog and presses OK on it, as a user accepting the stored credentials
// would. It knows the dialog only by its object names, so the program is run unchanged.
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

void AnswerSignIn() {
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QLatin1String("AuthenticationForm"))
            return;
        if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("btnAuthenticate")))
            ok->click();
    });
    poll->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(AnswerSignIn)
