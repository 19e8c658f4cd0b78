#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Mosquitto broker of the test's own (/usr/sbin/mosquitto) on a free loopback port, with its
// configuration in a temporary folder. It keeps nothing on disk, so a restart forgets every
// retained message. The destructor stops it.
class BrokerProcess {
public:
    // extraConfiguration goes into the configuration file after the listener lines.
    explicit BrokerProcess(const QByteArray& extraConfiguration = {});
    ~BrokerProcess();
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    // Starts the broker (on the same port as before, after a Stop) and waits until it runs.
    bool Start();
    // SIGTERM, and waits for the end.
    void Stop();

    quint16 Port() const { return FPort; }
    const QTemporaryDir& Folder() const { return FFolder; }
    QByteArray Log() { return FLog += FProcess.readAllStandardError(); }

    static QString Program() { return QStringLiteral("/usr/sbin/mosquitto"); }

private:
    QTemporaryDir FFolder;
    QProcess FProcess;
    QByteArray FLog;
    quint16 FPort = 0;
};

// A port that nothing listens on just now (taken from the system and given back).
quint16 FreeLoopbackPort();
