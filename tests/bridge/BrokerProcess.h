#pragma once

#include "ChildProcess.h"
#include "FakeCard.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Mosquitto broker of the test's own (/usr/sbin/mosquitto) on a free loopback port, with its
// configuration in a temporary folder. It keeps nothing on disk, so a restart forgets every
// retained message, unless made with Persistence::Saved: then it saves them in its folder when
// it stops (SIGTERM) and takes them back at the next start, as a broker does by default. The
// destructor kills it if it is still running.
class BrokerProcess {
public:
    enum class Persistence { None, Saved };

    // extraConfiguration goes into the configuration file after the listener lines.
    explicit BrokerProcess(const QByteArray& extraConfiguration = {},
                           Persistence persistence = Persistence::None);

    // Starts the broker (on the same port as before, after a Stop) and waits until it runs.
    bool Start();
    // SIGTERM (again until it ends: a broker just started may miss the first), and waits
    // for the end.
    void Stop();
    // SIGKILL, as in a crash: nothing is saved.
    void Kill();
    // With Persistence::Saved: SIGUSR1, and waits until the broker has saved what it holds.
    bool Save();

    quint16 Port() const { return FPort; }
    const QTemporaryDir& Folder() const { return FFolder; }
    // The log since the last Start.
    QByteArray Log() { return FChild.StandardError().mid(FLogStart); }

    static QString Program() { return QStringLiteral("/usr/sbin/mosquitto"); }

private:
    QTemporaryDir FFolder;
    // Held for the broker's whole life, and beyond it: while it is stopped its port refuses
    // connections, and no other listener can have it.
    RefusingPort FPortHolder;
    ChildProcess FChild;
    qsizetype FLogStart = 0;
    quint16 FPort = 0;
};
