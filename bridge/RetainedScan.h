#pragma once

#include "MosquittoClient.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// Reads what the broker retains under some patterns: subscribes to them and to a fence topic of
// its own, publishes the fence, and is done when the fence comes back (a broker hands the
// retained messages of a subscription back before what is published after it, as Mosquitto
// does) or, on a broker that does not keep that order (a cluster), once the window has passed.
// Destroyed before it is done, it leaves the patterns again.
class RetainedScan : public QObject {
    Q_OBJECT
public:
    // The longest wait for the broker to hand back the retained messages.
    static constexpr int WindowMs = 3000;

    using Done = std::function<void()>;

    // fenceTopic: unique to this scan, under a prefix the bridge may publish on.
    RetainedScan(MosquittoClient& client, const QStringList& patterns, const QString& fenceTopic,
                 Done done, QObject* parent = nullptr);
    ~RetainedScan() override;

    void Start();
    // True for the scan's own fence (the message is then its alone); calls Done when it is.
    bool TakeFence(const QString& topic);
    bool IsDone() const { return FDone; }

private:
    void Finish();

    MosquittoClient& FClient;
    QStringList FPatterns;
    QString FFence;
    Done FOnDone;
    QTimer FWindow;
    bool FDone = false;
};
