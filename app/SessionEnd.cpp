#include "SessionEnd.h"

#include "ExceptionHandler.h"
#include "Main.h"

#include <QApplication>
#include <QSessionManager>

#include <csignal>
#include <cstdlib>

namespace {

// The window an exit() from inside Qt saves, while the event loop runs; null otherwise.
QPointer<TMainForm>* WindowSavedAtExit = nullptr;

void SaveAtExit() {
    if (WindowSavedAtExit != nullptr && !WindowSavedAtExit->isNull())
        (*WindowSavedAtExit)->SaveUnlessClosed();
}

} // namespace

TSessionEnd::TSessionEnd(QObject* parent) : QObject(parent), FSignals({SIGTERM, SIGHUP}) {
    connect(&FSignals, &SignalNotifier::Received, this,
            [this] { platform::Guarded([this] { EndAsked(); }); });
}

TSessionEnd::~TSessionEnd() {
    if (WindowSavedAtExit == &FForm)
        WindowSavedAtExit = nullptr;
    qApp->removeEventFilter(this);
}

void TSessionEnd::Watch(TMainForm& form) {
    FForm = &form;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application != nullptr) {
        // Qt's session management: commit is a chance to save, nothing more; the quit that
        // follows when the session ends comes as a Quit event (see eventFilter).
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            platform::Guarded([this] {
                if (FForm)
                    FForm->SaveForSessionEnd();
            });
        });
        application->installEventFilter(this);
    }
    // An end without the window's close (the loop told to exit by someone else).
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        platform::Guarded([this] {
            if (FForm)
                FForm->SaveUnlessClosed();
        });
    });
    static bool registered = false;
    if (!registered)
        registered = std::atexit(SaveAtExit) == 0;
    WindowSavedAtExit = &FForm;
    // Queued: the end needs the event loop running, which it is not yet.
    if (FEndAsked)
        QMetaObject::invokeMethod(
            this, [this] { platform::Guarded([this] { EndFromOutside(); }); },
            Qt::QueuedConnection);
}

void TSessionEnd::EndAsked() {
    FEndAsked = true;
    if (FForm)
        EndFromOutside();
}

// The session manager ends a session with a Quit event for the application (Qt's xcb
// platform on XSMP's "die"); so does the last window's close, which has saved already.
bool TSessionEnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && FForm &&
        FForm->isVisible()) {
        platform::Guarded([this] { EndFromOutside(); });
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TSessionEnd::EndFromOutside() {
    if (FForm)
        FForm->CloseFromOutside();
    // Whatever dialog is still open, the program ends: every event loop returns.
    QCoreApplication::exit(0);
}
