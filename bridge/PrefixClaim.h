#pragma once

#include "BridgeLog.h"
#include "MosquittoClient.h"
#include "RetainedScan.h"
#include "Topics.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

// Makes sure no other running bridge holds the prefix before this one publishes or clears
// anything under it, on every new broker session, with nothing but retained messages:
//
//   P/bridge        retained: who holds the prefix (host, process id, MQTT client id)
//   P/bridge/probe  not retained: a bridge asking whether the holder is still there
//
// The prefix is free when P/availability does not say online (the last holder stopped, or its
// last will said offline) or P/bridge names this bridge (a reconnection). When it says online
// for another bridge, that may be stale (the broker restarted from its saved state, the holder
// gone meanwhile): a probe asks, and a running holder answers by publishing P/bridge again.
// No answer within AnswerWaitMs: the prefix is taken over; an answer: Refused.
//
// Free or taken over, the prefix is claimed, never simply taken: two bridges started in the
// same instant both find it free. Each writes P/bridge (retained, naming its own random client
// id), waits SettleMs for any other claim to land, and reads P/bridge back:
// the broker keeps one last value, so every claimant reads the same one and exactly one finds
// itself named. A bridge that holds the prefix and sees another's claim writes P/bridge again at
// once, so a late claimant reads the holder back and is refused. A refused bridge's last will
// (offline on P/availability), should the broker miss its clean end, is answered with online.
class PrefixClaim : public QObject {
    Q_OBJECT
public:
    static constexpr int AnswerWaitMs = 3000;
    // Between a claim and its reading back: longer than a claim or a holder's answer takes to
    // reach the broker.
    static constexpr int SettleMs = 1000;

    PrefixClaim(MosquittoClient& client, const TopicScheme& topics, const QString& clientId,
                LogLine log, QObject* parent = nullptr);
    ~PrefixClaim() override;

    // A new broker session: find out whether the prefix is free, then Held or Refused.
    void Start();
    // The session ended: whatever was under way is void.
    void Reset();
    bool IsHeld() const { return FStage == Stage::Held; }
    // True when the message was the claim's.
    bool Take(const QString& topic, const QByteArray& payload, bool retained);

    const QString& HolderTopic() const { return FHolderTopic; }
    const QString& ProbeTopic() const { return FProbeTopic; }
    // This bridge as P/bridge describes it, the same in a claim and an answer.
    QByteArray Description() const;

signals:
    void Held();
    // One line: the prefix and what is known of the bridge that holds it.
    void Refused(const QString& line);

private:
    enum class Stage { Idle, Reading, Probing, Settling, ReadingBack, Held, Refused };

    void Read();
    void Probe();
    void Claim(const QString& why);
    void ReadBack();
    void Elect();
    void Hold();
    void Refuse(const QByteArray& holder);
    void Answer(const QByteArray& asker);
    void Insist(const QByteArray& claimant);
    void Online();

    MosquittoClient& FClient;
    const TopicScheme& FTopics;
    QString FClientId;
    LogLine FLog;
    // Every message the bridge receives is compared with these first: made once.
    const QString FAvailabilityTopic;
    const QString FHolderTopic;
    const QString FProbeTopic;
    Stage FStage = Stage::Idle;
    std::unique_ptr<RetainedScan> FScan;
    QTimer FAnswerWait;
    QTimer FSettle;
    // What the broker retained; FHolder is read again after a claim.
    QByteArray FAvailability;
    QByteArray FHolder;
    // Another bridge's claim seen while this one's settled.
    QByteArray FRival;
    // The bridges whose claims this one answered while holding the prefix.
    QSet<QString> FAnswered;
};
