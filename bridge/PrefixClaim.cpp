#include "PrefixClaim.h"

#include "ExceptionHandler.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <utility>

namespace {

QJsonObject Parsed(const QByteArray& description) {
    return QJsonDocument::fromJson(description).object();
}

QString ClientOf(const QByteArray& description) {
    return Parsed(description).value(QStringLiteral("client")).toString();
}

// "a bridge on HOST (process PID)", as far as the description tells.
QString Described(const QByteArray& description) {
    const QJsonObject fields = Parsed(description);
    const QString host = fields.value(QStringLiteral("host")).toString();
    const qint64 pid = fields.value(QStringLiteral("pid")).toInteger();
    if (host.isEmpty() && pid <= 0)
        return QStringLiteral("a bridge that does not say where it runs");
    return QStringLiteral("a bridge on %1 (process %2)")
        .arg(host.isEmpty() ? QStringLiteral("an unnamed host") : host)
        .arg(pid > 0 ? QString::number(pid) : QStringLiteral("unknown"));
}

} // namespace

PrefixClaim::PrefixClaim(MosquittoClient& client, const TopicScheme& topics,
                         const QString& clientId, LogLine log, QObject* parent)
    : QObject(parent), FClient(client), FTopics(topics), FClientId(clientId), FLog(std::move(log)),
      FAvailabilityTopic(topics.BridgeAvailability()),
      FHolderTopic(topics.Prefix() + QStringLiteral("/bridge")),
      FProbeTopic(FHolderTopic + QStringLiteral("/probe")) {
    FAnswerWait.setSingleShot(true);
    FAnswerWait.setInterval(AnswerWaitMs);
    connect(&FAnswerWait, &QTimer::timeout, this, [this] {
        platform::Guarded([this] {
            Claim(QStringLiteral("prefix '%1': no answer from %2: what the broker kept of it is "
                                 "stale; taking the prefix over")
                      .arg(FTopics.Prefix(), Described(FHolder)));
        });
    });
    FSettle.setSingleShot(true);
    FSettle.setInterval(SettleMs);
    connect(&FSettle, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { ReadBack(); }); });
}

PrefixClaim::~PrefixClaim() = default;

QByteArray PrefixClaim::Description() const {
    const QJsonObject fields{
        {QStringLiteral("host"), QHostInfo::localHostName()},
        {QStringLiteral("pid"), QCoreApplication::applicationPid()},
        {QStringLiteral("client"), FClientId},
    };
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

void PrefixClaim::Start() {
    Reset();
    FStage = Stage::Reading;
    FAvailability.clear();
    FHolder.clear();
    FClient.Subscribe(HolderTopic());
    FClient.Subscribe(FAvailabilityTopic);
    FClient.Subscribe(ProbeTopic());
    // Its fence follows the subscriptions above: when it is back, so are their retained
    // messages.
    const QString fence = FTopics.Prefix() + QStringLiteral("/fence/") +
                          QUuid::createUuid().toString(QUuid::Id128).left(12);
    FScan = std::make_unique<RetainedScan>(FClient, QStringList(), fence, [this] { Read(); });
    FScan->Start();
}

void PrefixClaim::Reset() {
    FStage = Stage::Idle;
    FScan.reset();
    FAnswerWait.stop();
    FSettle.stop();
}

bool PrefixClaim::Take(const QString& topic, const QByteArray& payload, bool retained) {
    if (FScan && FScan->TakeFence(topic))
        return true;
    if (topic == FAvailabilityTopic) {
        if (FStage == Stage::Reading && retained)
            FAvailability = payload;
        // Not this bridge's own (it publishes offline only while stopping, and its last will
        // only once its connection is gone): the last will of a bridge that was refused, whose
        // clean end the broker missed (a connection closed with messages still unread is reset).
        else if (FStage == Stage::Held && !retained && payload.trimmed() == "offline")
            Online();
        return true;
    }
    if (topic == HolderTopic()) {
        const QString client = ClientOf(payload);
        if ((FStage == Stage::Reading || FStage == Stage::ReadingBack) && retained)
            FHolder = payload;
        else if (retained || client == FClientId)
            return true;
        // Published while this bridge waits for an answer: the holder is there and answered.
        else if (FStage == Stage::Probing)
            Refuse(payload);
        // Another claim while this one settles: whichever the broker kept is elected; should it
        // be this one, the other may have landed after the reading back, and is answered then.
        else if (FStage == Stage::Settling || FStage == Stage::ReadingBack)
            FRival = payload;
        // Another bridge claims what this one holds: it reads this back and stops. Once for
        // each: should two bridges ever both hold the prefix, they do not answer each other on.
        else if (FStage == Stage::Held && !FAnswered.contains(client))
            Insist(payload);
        return true;
    }
    if (topic == ProbeTopic()) {
        if (FStage == Stage::Held && !retained && ClientOf(payload) != FClientId)
            Answer(payload);
        return true;
    }
    return false;
}

void PrefixClaim::Read() {
    if (FStage != Stage::Reading)
        return;
    // Its own description: a reconnection, the prefix is still this bridge's.
    if (ClientOf(FHolder) == FClientId) {
        Hold();
        return;
    }
    if (FAvailability.trimmed() != "online") {
        Claim(QString());
        return;
    }
    // Quietly: a refusal is then one line, and a takeover says whom it did not hear from.
    FStage = Stage::Probing;
    FClient.Publish(ProbeTopic(), Description(), false);
    FAnswerWait.start();
}

void PrefixClaim::Claim(const QString& why) {
    if (!why.isEmpty())
        FLog(why);
    FStage = Stage::Settling;
    FRival.clear();
    FAnswerWait.stop();
    FClient.Publish(HolderTopic(), Description(), true);
    FSettle.start();
}

void PrefixClaim::ReadBack() {
    if (FStage != Stage::Settling)
        return;
    FStage = Stage::ReadingBack;
    FHolder.clear();
    // Subscribing again to what is subscribed hands its retained message back (MQTT 3.1.1,
    // 3.8.4), without a gap in what is delivered live.
    FClient.Subscribe(HolderTopic());
    const QString fence = FTopics.Prefix() + QStringLiteral("/fence/") +
                          QUuid::createUuid().toString(QUuid::Id128).left(12);
    FScan = std::make_unique<RetainedScan>(FClient, QStringList(), fence, [this] { Elect(); });
    FScan->Start();
}

void PrefixClaim::Elect() {
    if (FStage != Stage::ReadingBack)
        return;
    // Nothing read back (a broker that lost it): no other claim landed after this one's.
    if (!FHolder.isEmpty() && ClientOf(FHolder) != FClientId) {
        Refuse(FHolder);
        return;
    }
    const QByteArray rival = std::exchange(FRival, QByteArray());
    Hold();
    if (!rival.isEmpty() && FStage == Stage::Held)
        Insist(rival);
}

void PrefixClaim::Hold() {
    FStage = Stage::Held;
    FAnswerWait.stop();
    FSettle.stop();
    // P/bridge and P/availability stay subscribed: a later claim is answered, and a refused
    // bridge's last will corrected.
    emit Held();
}

void PrefixClaim::Refuse(const QByteArray& holder) {
    FStage = Stage::Refused;
    FAnswerWait.stop();
    FSettle.stop();
    emit Refused(QStringLiteral("prefix '%1' is in use by %2; a second bridge on the same prefix "
                                "would overwrite its topics: stopping")
                     .arg(FTopics.Prefix(), Described(holder)));
}

void PrefixClaim::Answer(const QByteArray& asker) {
    FLog(QStringLiteral("prefix '%1': %2 asked whether this bridge still holds it: it does")
             .arg(FTopics.Prefix(), Described(asker)));
    FClient.Publish(HolderTopic(), Description(), true);
}

void PrefixClaim::Insist(const QByteArray& claimant) {
    FAnswered.insert(ClientOf(claimant));
    FLog(QStringLiteral("prefix '%1': %2 claimed it; this bridge holds it and said so")
             .arg(FTopics.Prefix(), Described(claimant)));
    FClient.Publish(HolderTopic(), Description(), true);
}

void PrefixClaim::Online() {
    FLog(QStringLiteral("prefix '%1': a last will said offline while this bridge holds it: "
                        "online again")
             .arg(FTopics.Prefix()));
    FClient.Publish(FAvailabilityTopic, "online", true);
}
