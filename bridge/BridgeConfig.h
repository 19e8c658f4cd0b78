#pragma once

#include "CardVocabulary.h"
#include "PulseLength.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What the bridge runs with, once the configuration file and the command line are merged.
// Passwords are not in here: only the files they are read from.

constexpr int DefaultBrokerPort = 1883;
constexpr int DefaultBrokerTlsPort = 8883;
constexpr int DefaultCardPort = 9760;

// How Home Assistant is to see one relay: the component it is discovered under. The state and
// command topics stay the same for every kind; only the discovery entry differs.
struct RelayExposure {
    enum class Kind { Switch, Light, Fan, Lock, Valve, Siren, Button, None };
    Kind What = Kind::Switch;
    // For a button: the pulse length its press asks for, in the pulse topic's words ("5s").
    QString PulseLength;
    // The entity's name; empty: the card's name for the relay.
    QString Name;

    bool operator==(const RelayExposure&) const = default;
};

// A shutter, awning, garage door or gate on the card's relays, as Home Assistant's cover.
struct CoverConfig {
    // N of coverN, 1 to 8.
    int Number = 0;
    // Relays 1 to 8: the one that opens and the one that closes; a pulse cover has only the
    // first (CloseRelay 0), whose press starts or stops its motor controller.
    int OpenRelay = 0;
    int CloseRelay = 0;
    // Two relays: from one end to the other. A pulse cover: the press.
    PulseLength Length;
    // A pulse cover whose closed state the input tells: closed while the input is on (or off).
    enum class ClosedInput { Unknown, On, Off };
    ClosedInput Closed = ClosedInput::Unknown;
    // A pulse cover: the door's travel from one end to the other. Given, the bridge follows
    // the door through its opener's cycle; not given, each command is one press.
    std::optional<PulseLength> Travel = std::nullopt;
    // What a press does to a door that moves, as its opener is made: stop it, the next press
    // going the other way (the common cycle open, stop, close, stop); stop it while opening but
    // reverse it while closing; reverse it always.
    enum class Presses { Cycle, ReverseClosing, Reverse };
    Presses Press = Presses::Cycle;
    // Two relays: from the open end to the closed one, when it differs from Length (0: not).
    PulseLength CloseLength{0, TVM201PulseUnit::puSeconds};
    // Two relays: the slats' turn from closed to open, in milliseconds; 0: no tilt.
    int TiltMs = 0;
    // One of Home Assistant's cover device classes (IsCoverClass); empty: none.
    QString DeviceClass{};

    bool IsPulse() const { return CloseRelay == 0; }
    // Bit i for relay i+1.
    uint8_t RelayMask() const;

    bool operator==(const CoverConfig&) const = default;
};

struct CardConfig {
    QString Name;
    QString Host;
    int Port = DefaultCardPort;
    // Empty: the card is not signed in to (a card that asks anyway is reported and left).
    QString User;
    QString PasswordFile;
    // The device's name in Home Assistant; empty: the card's section name.
    QString DisplayName;
    // Home Assistant's suggested area for the device; empty: none.
    QString Area;
    std::array<RelayExposure, RelayCount> Relays{};
    // One of Home Assistant's binary-sensor device classes; empty: none.
    QString InputClass;
    // Home Assistant shows the input off while the card reports it on (a contact that closes
    // when the door does); its state topic keeps the card's report.
    bool InputInverted = false;
    // Groups of relays of which at most one is ever on (bit i for relay i+1); each cover's
    // two relays are one more, not listed here.
    std::vector<uint8_t> Interlocks;
    // Relays whose every ON is the card's pulse of this length.
    std::array<std::optional<PulseLength>, RelayCount> AutoOff{};
    // By number.
    std::vector<CoverConfig> Covers;
    // After the card restarted, the relays that were on go on again.
    bool RestoreLast = false;

    // The interlock groups with the covers' pairs; the relays of every cover.
    std::vector<uint8_t> InterlockGroups() const;
    uint8_t CoverRelays() const;

    bool operator==(const CardConfig&) const = default;
};

struct BrokerConfig {
    QString Host = QStringLiteral("localhost");
    // 0 until decided: the default depends on whether TLS is on.
    int Port = 0;
    QString User;
    QString PasswordFile;
    // Set: TLS, with the broker's certificate checked against this CA file.
    QString CaFile;

    bool operator==(const BrokerConfig&) const = default;
};

struct BridgeConfig {
    BrokerConfig Broker;
    QString Prefix = QStringLiteral("relvane");
    QString DiscoveryPrefix = QStringLiteral("homeassistant");
    bool Discovery = true;
    // In the order they were first given.
    std::vector<CardConfig> Cards;
    bool Verbose = false;
};

// A card name: 1 to 32 of a-z, 0-9, '_' and '-', so it is safe in topics, in Home
// Assistant's ids and in the log.
bool IsValidCardName(QStringView name);
// A topic prefix: not empty, no wildcard ('+', '#'), no NUL, no '/' at either end.
bool IsValidTopicPrefix(const QString& prefix);

// "switch", "light", "fan", "lock", "valve", "siren", "none" or "button LENGTH" (LENGTH in the
// pulse topic's grammar) as a relay's kind, keeping the name given; nothing when it is none of
// them.
std::optional<RelayExposure> ParseRelayKind(const QString& text);
// Home Assistant's component for a kind ("switch", "light", ...); empty for None.
QString RelayComponent(RelayExposure::Kind kind);
// Home Assistant's binary-sensor device classes.
bool IsBinarySensorClass(const QString& deviceClass);
