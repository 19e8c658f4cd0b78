/*
 * Joins one card's session to its MQTT topics: the session's signals become published payloads,
 * and messages on the command topics travel back to the card. A status frame goes to RelayControl
 * first and to the state topics after it, so the cover states sent already take the report into
 * account. Commands are parsed, refused unless the session is Ready, and passed to RelayControl,
 * which reaches the card through callbacks into the session. FStates and FPublished remember what
 * was last sent so that repeats are dropped, and PublishAll resets both. The constructor only
 * wires this up; Start sets the session going.
 */
#include "CardLink.h"

#include "Commands.h"
#include "CoverCommands.h"
#include "Discovery.h"
#include "ExceptionHandler.h"
#include "FrameText.h"
#include "HostAndPort.h"

#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Home Assistant keeps at most this many characters of a sensor's state.
constexpr int MaximumConnectionText = 255;

QByteArray OnOff(bool on) {
    return on ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
}

} // namespace

// FTopics is a reference and a clock from the settings is only borrowed, so both must outlive this
// object. The order in the body matters: the clock and the records are made before RelayControl,
// which is given both, and FControl exists before the session's signals are connected, because
// their handlers use it.
CardLink::CardLink(const Settings& settings, const TopicScheme& topics, Publisher publish,
                   LogLine log, QObject* parent)
    : QObject(parent), FSettings(settings), FTopics(topics), FPublish(std::move(publish)),
      FLog(std::move(log)), FSession(std::make_unique<TCardSession>()) {
    FSession->SetHost(FSettings.Card.Host);
    FSession->SetPort(FSettings.Card.Port);
    FSession->SetCredentials(FSettings.Card.User, FSettings.Password);
    FSession->SetReconnect(true);
    // Each relay takes two neighbouring slots, state and then timer: relay 1 has 0 and 1, relay 8
    // has 14 and 15, and the input has the last one, 16. PublishStates relies on this layout, with
    // its index counted from 0.
    for (int relay = 1; relay <= RelayCount; ++relay) {
        FStates[static_cast<size_t>(2 * relay - 2)].Topic = FTopics.Relay(Name(), relay);
        FStates[static_cast<size_t>(2 * relay - 1)].Topic = FTopics.RelayTimer(Name(), relay);
    }
    FStates.back().Topic = FTopics.Input(Name());

    RelayClock* clock = FSettings.Clock;
    if (!clock) {
        FOwnClock = std::make_unique<QtRelayClock>();
        clock = FOwnClock.get();
    }
    // Commands go out only while the card is ready: the rules are told when it is not.
    RelayControl::CardCommands commands;
    commands.SwitchOn = [this](uint8_t mask) { FSession->SwitchOn(mask); };
    commands.SwitchOff = [this](uint8_t mask) { FSession->SwitchOff(mask); };
    commands.Toggle = [this](uint8_t mask) { FSession->Toggle(mask); };
    commands.Pulse = [this](uint8_t mask, const PulseLength& pulse) {
        FSession->Pulse(mask, pulse.Length, pulse.Unit);
    };
    const LogLine logLine = [this](const QString& line) { Log(line); };
    if (FSettings.RecordFolder.isEmpty())
        FRecords = std::make_unique<CoverRecordsInMemory>();
    else
        FRecords = std::make_unique<CoverRecordFiles>(FSettings.RecordFolder, FTopics.Prefix(),
                                                      Name(), logLine);
    FControl = std::make_unique<RelayControl>(FSettings.Card, *clock, std::move(commands), logLine,
                                              FRecords.get());
    // Changes that RelayControl announces itself arrive here. Those that come while the card is
    // not ready are not sent; PublishStates goes through all configured covers when it is ready
    // again.
    FControl->CoverChanged = [this](int cover) {
        if (FSession->Ready())
            PublishCover(cover);
    };

    TCardSession* session = FSession.get();
    connect(session, &TCardSession::StateChanged, this, [this](TCardSession::State state) {
        platform::Guarded([this, state] { StateChanged(state); });
    });
    connect(session, &TCardSession::ConnectionError, this, [this](const QString& message) {
        platform::Guarded([this, &message] { Log(message); });
    });
    connect(session, &TCardSession::SignInFailed, this, [this](const QString& message) {
        platform::Guarded([this, &message] {
            Log(QStringLiteral("sign-in failed, not trying again: ") + message);
        });
    });
    connect(session, &TCardSession::StatusChanged, this, [this] {
        platform::Guarded([this] {
            if (!FSession->Ready())
                return;
            const TVM201& card = std::as_const(*FSession).Card();
            // One bit for each relay, relay 1 lowest: with relays 1 and 3 on, the mask is 1 + 4 =
            // 5.
            uint8_t relaysOn = 0;
            for (int index = 0; index < RelayCount; ++index) {
                if (card.Relays().GetRelay(index)->Powered())
                    relaysOn |= static_cast<uint8_t>(1U << index);
            }
            // The rules hear of the report before anything is published, because PublishStates
            // asks them for each cover's state and position.
            FControl->Reported(relaysOn, card.Input().Powered());
            PublishStates();
        });
    });
    connect(session, &TCardSession::NamesChanged, this, [this] {
        platform::Guarded([this] {
            // Before the first Ready there is nothing to update: StateChanged publishes the names
            // and the discovery entries itself when that state comes.
            if (!FNamesKnown)
                return;
            Log(QStringLiteral("names changed"));
            PublishNames();
            PublishDiscoveryEntries(false);
        });
    });
    // Decided once, here: without Verbose the frame signals are not connected at all, so frames
    // are not turned into text for nothing.
    if (FSettings.Verbose) {
        connect(session, &TCardSession::FrameReceived, this, [this](const TVM201Packet& packet) {
            platform::Guarded(
                [this, &packet] { Log(QStringLiteral("in  ") + FrameForLog(packet)); });
        });
        connect(session, &TCardSession::FrameSent, this, [this](const TVM201Packet& packet) {
            platform::Guarded(
                [this, &packet] { Log(QStringLiteral("out ") + FrameForLog(packet)); });
        });
    }
}

CardLink::~CardLink() {
    // The session may still report while it closes; nothing of this object is left to hear it.
    FSession->disconnect(this);
    FSession.reset();
    // Goes ahead of the clock and the records it was given, which are members and still exist at
    // this point.
    FControl.reset();
}

void CardLink::Start() {
    Log(QStringLiteral("connecting to %1").arg(Address()));
    FSession->Start();
}

void CardLink::Stop() {
    FSession->Stop();
}

QString CardLink::Address() const {
    return HostAndPortText(FSettings.Card.Host, FSettings.Card.Port);
}

void CardLink::Log(const QString& text) const {
    if (FLog)
        FLog(u"card " % FSettings.Card.Name % u": " % text);
}

// Returns -1 both when the topic already holds the payload and when the publisher could not send,
// so -1 alone does not mean failure. After a failed send the topic is forgotten, and the next call
// sends even an unchanged payload.
int CardLink::Publish(const QString& topic, const QByteArray& payload, bool force) {
    const auto known = FPublished.constFind(topic);
    if (!force && known != FPublished.cend() && *known == payload)
        return -1;
    const int messageId = FPublish(topic, payload);
    if (messageId >= 0)
        FPublished.insert(topic, payload);
    else
        FPublished.remove(topic);
    return messageId;
}

// The same rule as Publish, without the look-up by topic. After a failed send Known is false, so
// the stored payload is not compared and the next status frame tries again.
void CardLink::PublishState(StateTopic& state, const QByteArray& payload) {
    if (state.Known && state.Published == payload)
        return;
    state.Known = FPublish(state.Topic, payload) >= 0;
    state.Published = payload;
}

// The rules learn that the card is gone before anything is published about it. On Ready the names,
// the entities and the states go out ahead of the connection text and the availability.
void CardLink::StateChanged(TCardSession::State state) {
    if (state != TCardSession::State::Ready)
        FControl->CardLost();
    switch (state) {
    case TCardSession::State::Ready:
        Log(QStringLiteral("ready"));
        // Set before the two calls below, since EntityName takes the card's own names only once
        // this is true. It is not cleared when the connection drops, so the last names heard stay
        // in use.
        FNamesKnown = true;
        PublishNames();
        PublishDiscoveryEntries(false);
        PublishStates();
        break;
    case TCardSession::State::Waiting:
        Log(QStringLiteral("not connected; next attempt in %1 s")
                .arg(FSession->RetryDelayMs() / 1000.0, 0, 'f', 1));
        break;
    case TCardSession::State::Stopped:
        if (!FSession->StopReason().isEmpty())
            Log(QStringLiteral("stopped: ") + FSession->StopReason());
        break;
    case TCardSession::State::Connecting:
    case TCardSession::State::SigningIn:
        break;
    }
    PublishConnection();
    // Last, so that whoever sees "online" finds the state already there.
    PublishAvailability();
}

// Both memories are emptied first, otherwise unchanged payloads would be held back from a broker
// that may have lost them. Names are sent again even while the card is away, but relay and input
// states only when it is ready, so that an old report is not passed off as a current one.
void CardLink::PublishAll() {
    FPublished.clear();
    for (StateTopic& state : FStates)
        state.Known = false;
    PublishDiscoveryEntries(true);
    if (FNamesKnown)
        PublishNames();
    if (FSession->Ready())
        PublishStates();
    PublishConnection();
    PublishAvailability();
}

void CardLink::PublishAvailability() {
    Publish(FTopics.CardAvailability(Name()),
            FSession->Ready() ? QByteArrayLiteral("online") : QByteArrayLiteral("offline"));
}

QByteArray CardLink::ConnectionText() const {
    const QString& reason = FSession->StopReason();
    QString text;
    switch (FSession->CurrentState()) {
    case TCardSession::State::Connecting:
        text = QStringLiteral("connecting");
        break;
    case TCardSession::State::SigningIn:
        text = QStringLiteral("signing in");
        break;
    case TCardSession::State::Ready:
        text = QStringLiteral("ready");
        break;
    case TCardSession::State::Waiting:
        // Rounded up to whole seconds, so 1200 ms reads "waiting 2 s" and a short delay does not
        // show as 0; the log line in StateChanged gives the same delay as 1.2 s.
        text = QStringLiteral("waiting %1 s")
                   .arg(static_cast<int>(std::ceil(FSession->RetryDelayMs() / 1000.0)));
        if (!reason.isEmpty())
            text += QStringLiteral(": ") + reason;
        break;
    case TCardSession::State::Stopped:
        text = reason.isEmpty() ? QStringLiteral("stopped") : QStringLiteral("stopped: ") + reason;
        break;
    }
    // Cut before the conversion, so the limit counts QString's UTF-16 units and not bytes: text
    // beyond ASCII can come out longer than 255 bytes.
    return text.left(MaximumConnectionText).toUtf8();
}

void CardLink::PublishConnection() {
    Publish(FTopics.Connection(Name()), ConnectionText());
}

QList<int> CardLink::PublishOffline() {
    QList<int> ids;
    for (const auto& [topic, payload] :
         {std::pair{FTopics.Connection(Name()), QByteArrayLiteral("stopped")},
          std::pair{FTopics.CardAvailability(Name()), QByteArrayLiteral("offline")}}) {
        // Forced, because a topic that already holds this payload would otherwise be skipped and
        // give no id to wait for. Messages that did not go out are left out of the list.
        const int id = Publish(topic, payload, true);
        if (id >= 0)
            ids.append(id);
    }
    return ids;
}

// Reads what the session last heard from the card, so callers check Ready first. The covers come
// after the relays and the input, and each is compared with what its own topics last held.
void CardLink::PublishStates() {
    const TVM201& card = std::as_const(*FSession).Card();
    for (int index = 0; index < RelayCount; ++index) {
        const TVM201Relay* relay = card.Relays().GetRelay(index);
        PublishState(FStates[static_cast<size_t>(2 * index)], OnOff(relay->Powered()));
        PublishState(FStates[static_cast<size_t>(2 * index + 1)], OnOff(relay->Timer()));
    }
    PublishState(FStates.back(), OnOff(card.Input().Powered()));
    for (const CoverConfig& cover : FSettings.Card.Covers)
        PublishCover(cover.Number);
}

// A number that is not among the configured covers gets no position or tilt, only a state if the
// rules have one. Pulse covers have no position topic to fill, and tilt is sent only for a cover
// with a tilt time above 0.
void CardLink::PublishCover(int cover) {
    const auto config =
        std::find_if(FSettings.Card.Covers.begin(), FSettings.Card.Covers.end(),
                     [cover](const CoverConfig& each) { return each.Number == cover; });
    // Nothing before the card's first report: only with it does the run record say where the
    // cover is.
    const QByteArray state = FControl->CoverState(cover);
    if (state.isEmpty())
        return;
    // The position first: a state "open" or "closed" then agrees with it. One not known is
    // cleared from the broker (Home Assistant has no word for it on the position topic; the
    // state says "None"), never left as an old number.
    if (config != FSettings.Card.Covers.end() && !config->IsPulse()) {
        Publish(FTopics.CoverPosition(Name(), cover), FControl->CoverPositionText(cover));
        if (config->TiltMs > 0)
            Publish(FTopics.CoverTilt(Name(), cover), FControl->CoverTiltText(cover));
    }
    Publish(FTopics.Cover(Name(), cover), state);
}

// Takes whole numbers from 0 to 100, with blanks around them allowed: " 40 " is remembered as 40,
// while an empty payload, "40.5" and "101" are ignored without a log line.
void CardLink::RememberCoverPosition(int cover, const QByteArray& payload) {
    bool number = false;
    const int position = payload.trimmed().toInt(&number);
    if (number && position >= 0 && position <= 100)
        FControl->RememberPosition(cover, position);
}

void CardLink::PublishNames() {
    const TVM201& card = std::as_const(*FSession).Card();
    for (int index = 0; index < RelayCount; ++index)
        Publish(FTopics.RelayName(Name(), index + 1),
                card.Relays().GetRelay(index)->Name().toUtf8());
    Publish(FTopics.InputName(Name()), card.Input().Name().toUtf8());
}

// The session's address and sign-in and the topics in FStates were set in the constructor and are
// not redone here, so the name, host, port, user and password must be the ones this object was
// made with. ReloadCards checks that before it calls this and makes a new link otherwise.
// Discovery entries whose payload stays the same are not sent again.
void CardLink::SetConfig(const CardConfig& card) {
    FSettings.Card = card;
    FControl->SetConfig(card);
    PublishDiscoveryEntries(false);
}

void CardLink::PublishDiscovery() {
    PublishDiscoveryEntries(true);
}

QStringList CardLink::DiscoveryTopics() const {
    if (FSettings.DiscoveryPrefix.isEmpty())
        return {};
    return CardDiscovery{FTopics, FSettings.DiscoveryPrefix, FSettings.Card}.Topics();
}

// The list is ordered as EntityName reads it: relays 1 to 8 at 0 to 7, then the input at 8. If the
// card has been ready already, its own names win and this list is not used.
void CardLink::StartDiscovery(const QStringList& lastNames) {
    FLastNames = lastNames;
    FDiscoveryStarted = true;
    PublishDiscoveryEntries(false);
}

QString CardLink::EntityName(int index) const {
    const TVM201& card = std::as_const(*FSession).Card();
    if (FNamesKnown)
        return index < RelayCount ? card.Relays().GetRelay(index)->Name() : card.Input().Name();
    // A list that is too short gives an empty name here, not an error.
    return FLastNames.value(index);
}

void CardLink::PublishDiscoveryEntries(bool force) {
    // Until the card has told its names or the bridge has looked at what the broker holds, an
    // entry would only rename the entities to defaults for a moment.
    if (FSettings.DiscoveryPrefix.isEmpty() || (!FNamesKnown && !FDiscoveryStarted))
        return;
    const CardDiscovery discovery{FTopics, FSettings.DiscoveryPrefix, FSettings.Card};
    for (int index = 0; index < RelayCount; ++index) {
        // A relay may have no entry of its own, in which case nothing is published for it.
        if (const auto entry = discovery.Relay(index + 1, EntityName(index)))
            Publish(entry->Topic, entry->Payload, force);
    }
    for (const CoverConfig& cover : FSettings.Card.Covers) {
        const DiscoveryEntry entry = discovery.Cover(cover);
        Publish(entry.Topic, entry.Payload, force);
    }
    const DiscoveryEntry input = discovery.Input(EntityName(RelayCount));
    Publish(input.Topic, input.Payload, force);
    const DiscoveryEntry connection = discovery.Connection();
    Publish(connection.Topic, connection.Payload, force);
}

// Cover commands branch off first, as they have parsers and rules of their own. For relays the
// payload is parsed before the card's state is looked at, so an unreadable one is logged as such
// even while the card is away.
void CardLink::HandleCommand(const QString& topic, const TopicScheme::CommandTopic& command,
                             const QByteArray& payload) {
    if (command.Kind == TopicScheme::CommandKind::CoverSet ||
        command.Kind == TopicScheme::CommandKind::CoverPosition ||
        command.Kind == TopicScheme::CommandKind::CoverTilt) {
        HandleCoverCommand(topic, command, payload);
        return;
    }
    const auto parsed = ParseCommand(command, payload);
    if (const QString* refusal = std::get_if<QString>(&parsed)) {
        Log(QStringLiteral("ignored %1 %2: %3").arg(topic, PayloadForLog(payload), *refusal));
        return;
    }
    const CardCommand& action = std::get<CardCommand>(parsed);
    if (!FSession->Ready()) {
        Log(QStringLiteral("ignored %1: the card is not ready")
                .arg(QString::fromStdString(action.Describe())));
        return;
    }
    const QString described = QString::fromStdString(action.Describe());
    Log(described);
    // An empty text means the command was accepted. The command was logged before this call, so a
    // refusal follows it as a second line.
    if (const QString refusal = FControl->Command(action); !refusal.isEmpty())
        Log(QStringLiteral("ignored %1: %2").arg(described, refusal));
}

void CardLink::HandleCoverCommand(const QString& topic, const TopicScheme::CommandTopic& command,
                                  const QByteArray& payload) {
    const bool position = command.Kind == TopicScheme::CommandKind::CoverPosition;
    const bool tilt = command.Kind == TopicScheme::CommandKind::CoverTilt;
    // Logged only for an accepted command, when the payload has already parsed; a refused one is
    // logged through PayloadForLog instead. A position of 40 for cover 2 reads "cover 2 position
    // 40".
    const QString what = position || tilt
                             ? QStringLiteral("cover %1 %2 %3")
                                   .arg(command.Relay)
                                   .arg(tilt ? QStringLiteral("tilt") : QStringLiteral("position"))
                                   .arg(QString::fromLatin1(payload.trimmed()))
                             : QStringLiteral("cover %1 %2")
                                   .arg(command.Relay)
                                   .arg(QString::fromLatin1(payload.trimmed().toLower()));
    // A payload that does not read is refused before a card that is not ready.
    const auto refusalOf = [this](const auto& parsed, const auto& carryOut) -> QString {
        // Each parser returns either a refusal text or a value. The value has to be the first
        // alternative, since it is fetched by its place, 0, whatever its type.
        if (const QString* error = std::get_if<QString>(&parsed))
            return *error;
        if (!FSession->Ready())
            return QStringLiteral("the card is not ready");
        return carryOut(std::get<0>(parsed));
    };
    const int cover = command.Relay;
    // Only the parser for the command's kind runs. An empty result means the cover rules took the
    // command, so unlike a relay command it is logged after it was carried out.
    const QString refusal =
        tilt ? refusalOf(ParseCoverTilt(payload),
                         [&](int percent) { return FControl->SetCoverTilt(cover, percent); })
        : position
            ? refusalOf(ParseCoverPosition(payload),
                        [&](int percent) { return FControl->SetCoverPosition(cover, percent); })
            : refusalOf(ParseCoverAction(payload), [&](RelayControl::CoverAction coverAction) {
                  return FControl->Cover(cover, coverAction);
              });
    if (refusal.isEmpty())
        Log(what);
    else
        Log(QStringLiteral("ignored %1 %2: %3").arg(topic, PayloadForLog(payload), refusal));
}
