/*
 * Collects the retained messages under the bridge's topics until a fence message marks the end of
 * the scan, then clears the stale ones and reports back. Start begins the scan, and Take must be
 * given the incoming messages for it to get anywhere.
 */
#include "CleanupRun.h"

#include <QUuid>

CleanupRun::CleanupRun(MosquittoClient& client, const TopicScheme& topics,
                       const QString& discoveryPrefix, const QStringList& wantedDiscoveryTopics,
                       const QStringList& cards, bool verbose, LogLine log, Finished finished)
    : FClient(client), FCleanup(topics, discoveryPrefix, wantedDiscoveryTopics, cards),
      FVerbose(verbose), FLog(std::move(log)), FFinished(std::move(finished)) {
    // A fence of its own: the fence of a clean-up that a reload cut short must not end this one.
    const QString fence = topics.Prefix() + QStringLiteral("/fence/") +
                          QUuid::createUuid().toString(QUuid::Id128).left(12);
    FScan = std::make_unique<RetainedScan>(client, FCleanup.Subscriptions(), fence,
                                           [this] { Clear(); });
}

void CleanupRun::Start() {
    FScan->Start();
}

bool CleanupRun::Take(const QString& topic, const QByteArray& payload, bool retained) {
    if (FScan->TakeFence(topic))
        return true;
    if (!FCleanup.Covers(topic))
        return false;
    // Once the scan is done, messages on covered topics are still claimed but no longer change the
    // result.
    if (!FScan->IsDone())
        FCleanup.Look(topic, payload, retained);
    return true;
}

void CleanupRun::Clear() {
    // Without a connection nothing is cleared and Finished is not called.
    if (!FClient.IsConnected())
        return;
    const QStringList stale = FCleanup.Stale();
    for (const QString& topic : stale) {
        if (FVerbose)
            FLog(QStringLiteral("clearing %1").arg(topic));
        // In MQTT an empty retained payload removes the message the broker holds on that topic.
        FClient.Publish(topic, QByteArray(), true);
    }
    if (!stale.isEmpty())
        FLog(QStringLiteral("cleared %1 retained topic(s) the configuration no longer has")
                 .arg(stale.size()));
    // Last: the bridge may end this run from it.
    FFinished(FCleanup);
}
