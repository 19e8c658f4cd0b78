// How long the card session takes to notice that the card stopped answering, on the real
// clock and the session's real times: connects, waits until the session is ready, runs a
// shell command that takes the card away (kill -STOP of the simulator, a black-hole route),
// sends a relay command if asked to, and measures from there until the session ends the
// connection.
//
//   bench_liveness HOST PORT [--command] -- SHELL-COMMAND
//
// Prints "noticed_ms N" and "reason TEXT" lines; exits 1 when nothing was noticed within
// two minutes.
#include "CardSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int GiveUpMs = 120000;

int Usage() {
    std::fputs("usage: bench_liveness HOST PORT [--command] -- SHELL-COMMAND\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const qsizetype separator = arguments.indexOf(QStringLiteral("--"));
    if (separator < 2 || separator + 1 >= arguments.size())
        return Usage();
    const bool command = arguments.mid(2, separator - 2).contains(QStringLiteral("--command"));
    const QString takeAway = arguments.mid(separator + 1).join(QLatin1Char(' '));

    TCardSession session;
    session.SetHost(arguments[0]);
    session.SetPort(arguments[1].toInt());
    QElapsedTimer sinceGone;
    bool taken = false;
    QObject::connect(&session, &TCardSession::StateChanged, [&](TCardSession::State state) {
        if (state == TCardSession::State::Ready && !taken) {
            taken = true;
            // The card is gone from here on; the session has not been told.
            QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), takeAway});
            sinceGone.start();
            if (command)
                session.SwitchOn(0x01);
            return;
        }
        if (taken && state != TCardSession::State::Ready) {
            std::printf("noticed_ms %lld\nreason %s\n", static_cast<long long>(sinceGone.elapsed()),
                        session.StopReason().toUtf8().constData());
            QCoreApplication::exit(0);
        }
    });
    QTimer::singleShot(GiveUpMs, [] {
        std::fputs("bench_liveness: nothing noticed within two minutes\n", stderr);
        QCoreApplication::exit(1);
    });
    session.Start();
    return application.exec();
}
