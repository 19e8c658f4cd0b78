#pragma once

#include "BridgeLog.h"
#include "MosquittoClient.h"
#include "RetainedCleanup.h"
#include "RetainedScan.h"
#include "Topics.h"

#include <functional>
#include <memory>

// One clean-up on the broker: reads what the bridge's identity has left there (RetainedScan),
// clears what the configuration no longer has (RetainedCleanup decides) and hands the names
// the broker held for the configured cards to Finished. Run on every new broker session and
// after every reload.
class CleanupRun {
public:
    using Finished = std::function<void(const RetainedCleanup& cleanup)>;

    CleanupRun(MosquittoClient& client, const TopicScheme& topics, const QString& discoveryPrefix,
               const QStringList& wantedDiscoveryTopics, const QStringList& cards, bool verbose,
               LogLine log, Finished finished);

    void Start();
    // True when the message was the clean-up's to look at.
    bool Take(const QString& topic, const QByteArray& payload, bool retained);

private:
    void Clear();

    MosquittoClient& FClient;
    RetainedCleanup FCleanup;
    bool FVerbose;
    LogLine FLog;
    Finished FFinished;
    std::unique_ptr<RetainedScan> FScan;
};
