#include "PrefixClaim.h"

#include "ExceptionHandler.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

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
}

bool PrefixClaim::Take(const QString& topic, const QByteArray& payload, bool retained) {
    if (FScan && FScan->TakeFence(topic))
        return true;
    if (topic == FAvailabilityTopic) {
        if (FStage == Stage::Reading && retained)
            FAvailability = payload;
        return true;
    }
    if (topic == HolderTopic()) {
        if (FStage == Stage::Reading && retained)
            FHolder = payload;
        // Published while this bridge waits: the holder is there and answered.
        else if (FStage == Stage::Probing && !retained && ClientOf(payload) != FClientId)
            Refuse(payload);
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
    if (ClientOf(FHolder) == FClientId || FAvailability.trimmed() != "online") {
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
    FStage = Stage::Held;
    FAnswerWait.stop();
    FClient.Unsubscribe(HolderTopic());
    FClient.Unsubscribe(FAvailabilityTopic);
    FClient.Publish(HolderTopic(), Description(), true);
    emit Held();
}

void PrefixClaim::Refuse(const QByteArray& holder) {
    FStage = Stage::Refused;
    FAnswerWait.stop();
    emit Refused(QStringLiteral("prefix '%1' is in use by %2; a second bridge on the same prefix "
                                "would overwrite its topics: stopping")
                     .arg(FTopics.Prefix(), Described(holder)));
}

void PrefixClaim::Answer(const QByteArray& asker) {
    FLog(QStringLiteral("prefix '%1': %2 asked whether this bridge still holds it: it does")
             .arg(FTopics.Prefix(), Described(asker)));
    FClient.Publish(HolderTopic(), Description(), true);
}
