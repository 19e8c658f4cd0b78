/*
 * Reads an INI-like configuration file into a BridgeConfig, line by line, and stops at the first
 * mistake with an Exception that names the file and the line. A heading opens the broker's section
 * or appends a new card, and the keys after it are written to that target. Keys that depend on a
 * cover are held in maps with their line numbers, since the cover may come later in the section;
 * they are copied in after every relay rule key and checked for a missing cover when the section
 * ends. The caller's configuration is filled directly, so after an exception it may be partly
 * written.
 */
#include "ConfigFile.h"

#include "DoorConfig.h"
#include "Exceptions.h"
#include "HostAndPort.h"
#include "RelayNumbers.h"
#include "RelayRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

// Far more than any real configuration; a wrong file (a log, a device) fails fast.
constexpr qint64 MaximumConfigFileSize = 1024 * 1024;

// Holds the state of one pass over one file: the open section, its keys so far and the current
// line. Make a new parser for each file, because a finished one still remembers its section and
// that [broker] was seen.
class ConfigParser {
public:
    ConfigParser(const QString& fileName, BridgeConfig& config)
        : FFileName(fileName), FFolder(QFileInfo(fileName).absoluteDir()), FConfig(config) {}

    // A '\r' before the line end goes with the trimming. The line number is set before the line is
    // parsed, since Fail reports it. The last section has no heading after it to close it, so it
    // is finished here.
    void Parse(const QByteArray& text) {
        const QList<QByteArray> lines = text.split('\n');
        for (qsizetype index = 0; index < lines.size(); ++index) {
            FLine = static_cast<int>(index) + 1;
            ParseLine(WithoutComment(QString::fromUtf8(lines[index])).trimmed());
        }
        FinishSection();
    }

private:
    enum class Section { None, Broker, Card };

    // A '#' at the start or after white space starts a comment, as in the examples, which
    // explain a key on its own line; one inside a word ("room#2") is part of the value.
    static QString WithoutComment(const QString& line) {
        for (qsizetype at = 0; at < line.size(); ++at) {
            if (line[at] == QLatin1Char('#') && (at == 0 || line[at - 1].isSpace()))
                return line.left(at);
        }
        return line;
    }

    [[noreturn]] void Fail(const QString& message) const {
        throw Exception(
            QStringLiteral("%1:%2: %3").arg(FFileName).arg(FLine).arg(message).toStdString());
    }

    // ';' starts a comment only at the beginning of a line, while '#' may also follow a value. By
    // now WithoutComment has cut the line, so "user = #1" arrives as "user =" and fails for having
    // no value.
    void ParseLine(const QString& line) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            return;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                Fail(QStringLiteral("a section heading must end with ']'"));
            // simplified() also joins inner white space, so "[ card   hall ]" is read as "card
            // hall" and the tests for "card " with one blank hold.
            StartSection(line.mid(1, line.size() - 2).simplified());
            return;
        }
        // The first '=' separates, so a value may contain others.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            Fail(QStringLiteral("expected 'key = value' or '[section]', not '%1'").arg(line));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (FSection == Section::None)
            Fail(
                QStringLiteral("'%1' comes before any section ([broker] or [card NAME])").arg(key));
        if (value.isEmpty())
            Fail(QStringLiteral("'%1' has no value").arg(key));
        // The set is cleared at each heading: "host" may appear in every card's section, but just
        // once in each. This also guarantees that a cover number is not added twice to a card.
        if (FKeysSeen.contains(key))
            Fail(QStringLiteral("'%1' is given twice in this section").arg(key));
        FKeysSeen.insert(key);
        if (FSection == Section::Broker)
            SetBrokerKey(key, value);
        else
            SetCardKey(key, value);
    }

    void StartSection(const QString& heading) {
        // This has to come first: the checks look at FConfig.Cards.back() and FSection, which must
        // still describe the section that ends here.
        FinishSection();
        FKeysSeen.clear();
        if (heading == QLatin1String("broker")) {
            if (FBrokerSeen)
                Fail(QStringLiteral("[broker] is given twice"));
            FBrokerSeen = true;
            FSection = Section::Broker;
            return;
        }
        // A bare "card" is let in so that the message is about the missing name and not an unknown
        // section; mid(5) then gives an empty name. For "card hall" it gives "hall".
        if (heading == QLatin1String("card") || heading.startsWith(QLatin1String("card "))) {
            const QString name = heading.mid(5);
            if (!IsValidCardName(name))
                Fail(QStringLiteral("[card NAME] needs a NAME of 1 to 32 characters a-z, 0-9, "
                                    "'_' and '-', not '%1'")
                         .arg(name));
            // This looks through the whole configuration, so a card that was in it before parsing
            // would count as given twice too.
            for (const CardConfig& card : FConfig.Cards) {
                if (card.Name == name)
                    Fail(QStringLiteral("[card %1] is given twice").arg(name));
            }
            // From here on the new card is the last in the list, which is where SetCardKey and
            // FinishSection look for it.
            FConfig.Cards.push_back(CardConfig{});
            FConfig.Cards.back().Name = name;
            FSection = Section::Card;
            return;
        }
        Fail(
            QStringLiteral("unknown section [%1] (expected [broker] or [card NAME])").arg(heading));
    }

    // Values are checked as they are read, so a mistake is reported at its own line. The topic
    // prefixes and the discovery switch are given in [broker] but stored in the BridgeConfig
    // itself.
    void SetBrokerKey(const QString& key, const QString& value) {
        BrokerConfig& broker = FConfig.Broker;
        if (key == QLatin1String("host"))
            broker.Host = Host(key, value);
        else if (key == QLatin1String("port"))
            broker.Port = Port(key, value);
        else if (key == QLatin1String("user"))
            broker.User = value;
        else if (key == QLatin1String("password-file"))
            broker.PasswordFile = Path(value);
        else if (key == QLatin1String("cafile"))
            broker.CaFile = Path(value);
        else if (key == QLatin1String("prefix"))
            FConfig.Prefix = Prefix(key, value);
        else if (key == QLatin1String("discovery-prefix"))
            FConfig.DiscoveryPrefix = Prefix(key, value);
        else if (key == QLatin1String("discovery"))
            FConfig.Discovery = YesOrNo(key, value);
        else
            Fail(QStringLiteral("unknown key '%1' in [broker] (host, port, user, password-file, "
                                "cafile, prefix, discovery-prefix, discovery)")
                     .arg(key));
    }

    // Called only inside a card section, so Cards is not empty and its last entry is the card
    // being read.
    void SetCardKey(const QString& key, const QString& value) {
        CardConfig& card = FConfig.Cards.back();
        if (key == QLatin1String("host"))
            card.Host = Host(key, value);
        else if (key == QLatin1String("port"))
            card.Port = Port(key, value);
        else if (key == QLatin1String("user"))
            card.User = value;
        else if (key == QLatin1String("password-file"))
            card.PasswordFile = Path(value);
        else if (key == QLatin1String("name"))
            card.DisplayName = value;
        else if (key == QLatin1String("area"))
            card.Area = value;
        else if (key == QLatin1String("input"))
            card.InputClass = InputClass(key, value);
        else if (key == QLatin1String("input-inverted"))
            card.InputInverted = YesOrNo(key, value);
        else if (const int relay = RelayKey(key, QString()); relay > 0)
            SetRelayKind(card.Relays[relay - 1], key, value);
        else if (const int named = RelayKey(key, QStringLiteral("-name")); named > 0)
            card.Relays[named - 1].Name = value;
        else if (!SetRelayRuleKey(card, key, value))
            Fail(QStringLiteral(
                     "unknown key '%1' in [card %2] (host, port, user, password-file, "
                     "name, area, relay1 to relay8, relay1-name to relay8-name, "
                     "input, input-inverted, interlock, relay1-auto-off to relay8-auto-off, "
                     "cover1 to cover8, cover1-closed to cover8-closed, cover1-press "
                     "to cover8-press, cover1-class to cover8-class, cover1-tilt to "
                     "cover8-tilt, restore)")
                     .arg(key, card.Name));
    }

    // The keys of how the relays are used; false for any other key. A conflict with a key
    // given before is this line's error.
    bool SetRelayRuleKey(CardConfig& card, const QString& key, const QString& value) {
        if (key == QLatin1String("interlock")) {
            const auto groups = ParseInterlocks(value);
            if (const QString* error = std::get_if<QString>(&groups))
                Fail(QStringLiteral("'interlock': %1").arg(*error));
            card.Interlocks = std::get<std::vector<uint8_t>>(groups);
        } else if (key == QLatin1String("restore")) {
            const std::optional<bool> restore = ParseRestore(value);
            if (!restore)
                Fail(QStringLiteral("'restore' must be last or off, not '%1'").arg(value));
            card.RestoreLast = *restore;
        } else if (const int relay = RelayKey(key, QStringLiteral("-auto-off")); relay > 0) {
            const std::optional<PulseLength> length = ParsePulseLength(value);
            if (!length)
                Fail(QStringLiteral("'%1' must be a length 1 to 255 with s, m or h, not '%2'")
                         .arg(key, value));
            // Relays are numbered from 1 and the array from 0, so relay8-auto-off goes to index 7.
            card.AutoOff[static_cast<size_t>(relay - 1)] = length;
        } else if (const int number = NumberedKey(key, QStringLiteral("cover"), QString());
                   number > 0) {
            // This is asked before ParseCover, so its message is the one reported when both would
            // refuse the value.
            if (const QString missing = CoverRelayMissing(value); !missing.isEmpty())
                Fail(QStringLiteral("'%1': %2").arg(key, missing));
            const auto cover = ParseCover(number, value);
            if (const QString* error = std::get_if<QString>(&cover))
                Fail(QStringLiteral("'%1' %2").arg(key, *error));
            card.Covers.push_back(std::get<CoverConfig>(cover));
            // Keeps the covers in the order of their numbers whatever the order in the file:
            // cover3 followed by cover1 ends as 1, 3.
            std::sort(card.Covers.begin(), card.Covers.end(),
                      [](const CoverConfig& left, const CoverConfig& right) {
                          return left.Number < right.Number;
                      });
        } else if (const int closed =
                       NumberedKey(key, QStringLiteral("cover"), QStringLiteral("-closed"));
                   closed > 0) {
            const std::optional<CoverConfig::ClosedInput> input = ParseClosedInput(value);
            if (!input)
                Fail(QStringLiteral("'%1' must be 'input on' or 'input off', not '%2'")
                         .arg(key, value));
            // The value is only stored here, with its line, because the cover may not exist yet.
            // ApplyClosedInputs copies it over; the press, class and tilt keys below work the same
            // way.
            FClosedInputs[closed] = {*input, FLine};
        } else if (const int door =
                       NumberedKey(key, QStringLiteral("cover"), QStringLiteral("-press"));
                   door > 0) {
            const std::optional<CoverConfig::Presses> presses = ParseDoorPresses(value);
            if (!presses)
                Fail(QStringLiteral("'%1' must be cycle, reverse-closing or reverse, not '%2'")
                         .arg(key, value));
            FDoorPresses[door] = {*presses, FLine};
        } else if (const int classed =
                       NumberedKey(key, QStringLiteral("cover"), QStringLiteral("-class"));
                   classed > 0) {
            if (!IsCoverClass(value))
                Fail(QStringLiteral("'%1' must be one of awning, blind, curtain, damper, door, "
                                    "garage, gate, shade, shutter, window, not '%2'")
                         .arg(key, value));
            FCoverKeys[classed].DeviceClass = {value, FLine};
        } else if (const int tilted =
                       NumberedKey(key, QStringLiteral("cover"), QStringLiteral("-tilt"));
                   tilted > 0) {
            const auto tilt = ParseTiltLength(value);
            if (const QString* error = std::get_if<QString>(&tilt))
                Fail(QStringLiteral("'%1': %2").arg(key, *error));
            FCoverKeys[tilted].TiltMs = {std::get<int>(tilt), FLine};
        } else {
            return false;
        }
        // Reached after every accepted rule key, so a cover gets its stored values whichever of
        // the two came first. The conflict check follows at once, while FLine is still the line
        // that brought the conflict in.
        ApplyClosedInputs(card);
        if (const QString conflict = RelayRulesConflict(card); !conflict.isEmpty())
            Fail(conflict);
        return true;
    }

    // Copies the stored closed state, press behaviour, class and tilt into the covers that exist
    // so far. It runs again after each rule key, which is harmless because it just assigns the
    // same values once more. Entries without a cover are passed over here and reported by
    // FinishSection.
    void ApplyClosedInputs(CardConfig& card) const {
        for (CoverConfig& cover : card.Covers) {
            if (const auto closed = FClosedInputs.constFind(cover.Number);
                closed != FClosedInputs.cend())
                cover.Closed = closed->first;
            if (const auto presses = FDoorPresses.constFind(cover.Number);
                presses != FDoorPresses.cend())
                cover.Press = presses->first;
            if (const auto keys = FCoverKeys.constFind(cover.Number); keys != FCoverKeys.cend()) {
                if (keys->DeviceClass)
                    cover.DeviceClass = keys->DeviceClass->first;
                if (keys->TiltMs)
                    cover.TiltMs = keys->TiltMs->first;
            }
        }
    }

    // A closed state needs its cover, which may come after it in the section.
    void FinishSection() {
        if (FSection == Section::Card) {
            const CardConfig& card = FConfig.Cards.back();
            // A kind may come before the cover that makes it wrong.
            for (auto kind = FRelayKindLines.cbegin(); kind != FRelayKindLines.cend(); ++kind) {
                if (const QString wrong = RelayKindOnCover(card, kind.key()); !wrong.isEmpty()) {
                    FLine = kind.value();
                    Fail(wrong);
                }
            }
            for (auto closed = FClosedInputs.cbegin(); closed != FClosedInputs.cend(); ++closed) {
                const bool found = std::any_of(
                    card.Covers.begin(), card.Covers.end(),
                    [&](const CoverConfig& cover) { return cover.Number == closed.key(); });
                if (!found) {
                    FLine = closed->second;
                    Fail(QStringLiteral("'cover%1-closed' has no 'cover%1' in [card %2]")
                             .arg(closed.key())
                             .arg(card.Name));
                }
            }
            for (auto presses = FDoorPresses.cbegin(); presses != FDoorPresses.cend(); ++presses) {
                const auto door = std::find_if(
                    card.Covers.begin(), card.Covers.end(),
                    [&](const CoverConfig& cover) { return cover.Number == presses.key(); });
                // The cover must exist and also have a travel time, so a press key is refused for
                // a cover given without one.
                if (door == card.Covers.end() || !door->Travel) {
                    FLine = presses->second;
                    Fail(QStringLiteral("'cover%1-press' needs a door with its travel time: "
                                        "'cover%1 = RELAY pulse PRESS TRAVEL' in [card %2]")
                             .arg(presses.key())
                             .arg(card.Name));
                }
            }
            for (auto keys = FCoverKeys.cbegin(); keys != FCoverKeys.cend(); ++keys) {
                const bool found = std::any_of(
                    card.Covers.begin(), card.Covers.end(),
                    [&](const CoverConfig& cover) { return cover.Number == keys.key(); });
                if (!found) {
                    // An entry is made only together with a class or a tilt, so when there is no
                    // class the tilt is present and can be read. With both given, the class is the
                    // one reported.
                    const bool classed = keys->DeviceClass.has_value();
                    FLine = classed ? keys->DeviceClass->second : keys->TiltMs->second;
                    Fail(QStringLiteral("'cover%1-%2' has no 'cover%1' in [card %3]")
                             .arg(keys.key())
                             .arg(classed ? QStringLiteral("class") : QStringLiteral("tilt"))
                             .arg(card.Name));
                }
            }
        }
        // Without this, cover1-closed of one card would also be applied to cover1 of the next.
        FClosedInputs.clear();
        FDoorPresses.clear();
        FCoverKeys.clear();
        FRelayKindLines.clear();
    }

    // The relay for head, a relay's digit and suffix; 0 for any other key.
    static int NumberedKey(const QString& key, const QString& head, const QString& suffix) {
        // The exact length leaves room for one digit, so "relay10" is no match, and it keeps the
        // index below in range. For "cover2-closed" the lengths are 5 + 1 + 7 = 13, and the digit
        // is at index 5.
        if (key.size() != head.size() + 1 + suffix.size() || !key.startsWith(head) ||
            !key.endsWith(suffix))
            return 0;
        return RelayOfDigit(key[head.size()]);
    }

    // The port has a key of its own: "localhost:1883" is a mistake, not a host name.
    QString Host(const QString& key, const QString& value) const {
        const std::optional<QString> host = ParseHost(value);
        if (!host)
            Fail(QStringLiteral("'%1' must be a host name or address without a port (the port "
                                "has a key of its own), not '%2'")
                     .arg(key, value));
        return *host;
    }

    // 1 to 8 for "relayN" followed by suffix; 0 for any other key.
    static int RelayKey(const QString& key, const QString& suffix) {
        return NumberedKey(key, QStringLiteral("relay"), suffix);
    }

    void SetRelayKind(RelayExposure& relay, const QString& key, const QString& value) {
        // The RelayExposure does not carry its number, so it is taken from the key again. The line
        // is kept for FinishSection, which can judge the kind only once all covers are known.
        FRelayKindLines[RelayKey(key, QString())] = FLine;
        const std::optional<RelayExposure> kind = ParseRelayKind(value);
        if (!kind)
            Fail(QStringLiteral("'%1' must be switch, light, fan, lock, valve, siren, none or "
                                "'button LENGTH' (LENGTH 1 to 255, with s, m or h), not '%2'")
                     .arg(key, value));
        // Only these two fields are copied. Assigning the whole of kind would wipe the name when
        // relayN-name stands before relayN.
        relay.What = kind->What;
        relay.PulseLength = kind->PulseLength;
    }

    QString InputClass(const QString& key, const QString& value) const {
        if (!IsBinarySensorClass(value))
            Fail(QStringLiteral("'%1' must be one of Home Assistant's binary sensor classes "
                                "(door, window, motion, ...), not '%2'")
                     .arg(key, value));
        return value;
    }

    int Port(const QString& key, const QString& value) const {
        const std::optional<int> port = PortNumber(value);
        if (!port)
            Fail(QStringLiteral("'%1' must be a port number from 1 to 65535, not '%2'")
                     .arg(key, value));
        return *port;
    }

    QString Prefix(const QString& key, const QString& value) const {
        if (!IsValidTopicPrefix(value))
            Fail(QStringLiteral("'%1' must be a topic without '+', '#' or a '/' at either end, "
                                "not '%2'")
                     .arg(key, value));
        return value;
    }

    // The case does not matter: "Yes", "TRUE" and "on" all count as yes. Any other word ends in
    // Fail, which does not return, so no value is needed after it.
    bool YesOrNo(const QString& key, const QString& value) const {
        const QString lower = value.toLower();
        if (lower == QLatin1String("yes") || lower == QLatin1String("true") ||
            lower == QLatin1String("on"))
            return true;
        if (lower == QLatin1String("no") || lower == QLatin1String("false") ||
            lower == QLatin1String("off"))
            return false;
        Fail(QStringLiteral("'%1' must be yes or no, not '%2'").arg(key, value));
    }

    // A relative path counts from the configuration file's folder and not from the working
    // directory; an absolute one stays. In /etc/relay/bridge.conf, "../pw" becomes "/etc/pw".
    QString Path(const QString& value) const {
        return QDir::cleanPath(FFolder.absoluteFilePath(value));
    }

    QString FFileName;
    QDir FFolder;
    // The caller's object, which must outlive the parser.
    BridgeConfig& FConfig;
    Section FSection = Section::None;
    QSet<QString> FKeysSeen;
    // This card section's coverN-closed values by N, with their lines.
    QMap<int, std::pair<CoverConfig::ClosedInput, int>> FClosedInputs;
    // This card section's coverN-press values by N, with their lines.
    QMap<int, std::pair<CoverConfig::Presses, int>> FDoorPresses;
    // This card section's coverN-class and coverN-tilt values by N, with their lines.
    struct CoverKeys {
        // In both pairs the second number is the line of the key. They are optional because one of
        // the two keys may be given without the other.
        std::optional<std::pair<QString, int>> DeviceClass;
        std::optional<std::pair<int, int>> TiltMs;
    };
    QMap<int, CoverKeys> FCoverKeys;
    // This card section's relayN kinds: the line of each relay's.
    QMap<int, int> FRelayKindLines;
    bool FBrokerSeen = false;
    // Counted from 1, as editors do, and used by Fail for its message.
    int FLine = 0;
};

} // namespace

// The file is not opened here: its name serves for the messages and as the base for relative
// paths.
void ParseConfigText(const QByteArray& text, const QString& fileName, BridgeConfig& config) {
    ConfigParser(fileName, config).Parse(text);
}

void ReadConfigFile(const QString& fileName, BridgeConfig& config) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("cannot read the configuration file '%1': %2")
                            .arg(fileName, file.errorString())
                            .toStdString());
    // One byte above the limit is enough to tell that a file is too large without reading the
    // rest: at most 1048577 bytes are read, and a file of exactly 1048576 is still accepted.
    const QByteArray text = file.read(MaximumConfigFileSize + 1);
    // A failed read gives an empty or short array that looks like a short file, so the error has
    // to be asked for before the text is parsed.
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("cannot read the configuration file '%1': %2")
                            .arg(fileName, file.errorString())
                            .toStdString());
    if (text.size() > MaximumConfigFileSize)
        throw Exception(QStringLiteral("the configuration file '%1' is larger than 1 MiB")
                            .arg(fileName)
                            .toStdString());
    ParseConfigText(text, fileName, config);
}
