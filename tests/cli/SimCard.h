#pragma once

#include "CardFrames.h"
#include "CtlProcess.h"
#include "FakeCard.h"
#include "SimProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>

// vm201-sim playing the card for vm201ctl, logging every frame (--verbose), so a test can
// compare what vm201ctl printed with what the card heard.
class SimCard {
public:
    // standardInput: the password when --password-file - is among the arguments.
    explicit SimCard(const QStringList& arguments = {}, const QByteArray& standardInput = {})
        : FSim(QStringList{QStringLiteral("--verbose")} + arguments, standardInput),
          FPort(FSim.WaitForPort()) {
        EXPECT_NE(FPort, 0) << FSim.StandardError().toStdString();
    }

    quint16 Port() const { return FPort; }

    // -c and -p of the simulator, then the arguments.
    QStringList At(const QStringList& arguments) const {
        return QStringList{QStringLiteral("-c"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                           QString::number(FPort)} +
               arguments;
    }

    // The frames the simulator received from its client number `client` (counted from 1), in
    // order, once that client has gone: its disconnect is the fence behind its last frame.
    // A password frame's data bytes and checksum are masked ("**") in the log.
    QStringList ReceivedFrames(int client = 1) {
        EXPECT_TRUE(WaitUntil([&] { return FSim.LoggedClientGone(client); }, 10000))
            << "client " << client << " never left: " << FSim.StandardError().toStdString();
        return FSim.LoggedFramesIn(client);
    }

    // Runs vm201ctl against the simulator to set the card's state up; returns once the card has
    // seen that client go.
    void Prepare(const QStringList& arguments, const QByteArray& standardInput = {}) {
        CtlProcess ctl;
        EXPECT_EQ(ctl.Run(At(arguments), standardInput), 0) << ctl.StandardError().toStdString();
        ReceivedFrames(Clients());
    }

    // Runs a client (the arguments, which sign in if the card asks) behind the clients so far;
    // returns how many clients the card has seen once this one has gone, so a test tells
    // whether the ones before it connected at all.
    int Fence(const QStringList& arguments, const QByteArray& standardInput = {}) {
        Prepare(arguments, standardInput);
        return Clients();
    }

    // A console command ("input on"); returns once the simulator has read it. The fence is a
    // line it does not know, answered on standard error, the lines being read in order.
    void Console(const QByteArray& line) {
        const QByteArray fence = "Unknown command 'fence'";
        const qsizetype before = FSim.StandardError().count(fence);
        FSim.WriteToStandardInput(line + "\nfence\n");
        EXPECT_TRUE(WaitUntil([&] { return FSim.StandardError().count(fence) > before; }, 10000))
            << FSim.StandardError().toStdString();
    }

    // Stops the simulator, so that its port refuses connections.
    void Stop() {
        FSim.Signal(SIGTERM);
        EXPECT_TRUE(FSim.WaitForExit());
    }

    // How many clients connected so far.
    int Clients() { return FSim.LoggedClients(); }

    SimProcess& Process() { return FSim; }

private:
    SimProcess FSim;
    quint16 FPort = 0;
};

// A 'W' frame as the log shows it: the nine password bytes and the checksum masked.
inline QString LoggedPasswordFrame() {
    return QStringLiteral("02 0E 57 ** ** ** ** ** ** ** ** ** ** 03 ");
}
