/*
 * Takes a snapshot of the card object's relays and input and turns it into text for people or
 * programs. CardState::Of fills the snapshot, and the formatters read only that, so they need no
 * card. Relays sit in the array from index 0, and the formatters add 1 to get the number they
 * print. The table ends each line with a newline; the one-line forms leave that to the caller.
 */
#include "CardState.h"

#include "VM201.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

CardState CardState::Of(const TVM201& card) {
    CardState state;
    for (int index = 0; index < static_cast<int>(state.Relays.size()); ++index) {
        const TVM201Relay* relay = card.Relays().GetRelay(index);
        state.Relays[index] = {relay->Name(), relay->Powered(), relay->Timer()};
    }
    state.InputName = card.Input().Name();
    state.InputOn = card.Input().Powered();
    return state;
}

bool CardState::SameStates(const CardState& other) const {
    for (size_t index = 0; index < Relays.size(); ++index)
        if (Relays[index].On != other.Relays[index].On ||
            Relays[index].Timer != other.Relays[index].Timer)
            return false;
    return InputOn == other.InputOn;
}

namespace {

QString OnOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// The selector is a plain function pointer, so only lambdas without captures fit. With entries 0
// and 7 selected the result is "1 8".
QString NumbersWhere(const CardState& state, bool (*selected)(const CardState::Relay&)) {
    QStringList numbers;
    for (size_t index = 0; index < state.Relays.size(); ++index)
        if (selected(state.Relays[index]))
            numbers.append(QString::number(index + 1));
    return numbers.isEmpty() ? QStringLiteral("-") : numbers.join(QLatin1Char(' '));
}

} // namespace

QString StateAsTable(const CardState& state) {
    QString text;
    for (size_t index = 0; index < state.Relays.size(); ++index) {
        const CardState::Relay& relay = state.Relays[index];
        // Negative widths pad on the right, so "on" takes four columns like "off ". The name goes
        // in last: a "%1" inside it would otherwise be replaced by a later arg().
        text += QStringLiteral("relay %1  %2 %3 %4\n")
                    .arg(index + 1)
                    .arg(OnOff(relay.On), -4)
                    .arg(relay.Timer ? QStringLiteral("timer") : QStringLiteral("-"), -6)
                    .arg(relay.Name);
    }
    text += QStringLiteral("input    %1 %2 %3\n")
                .arg(OnOff(state.InputOn), -4)
                .arg(QStringLiteral("-"), -6)
                .arg(state.InputName);
    return text;
}

QString StateAsLine(const CardState& state) {
    return QStringLiteral("on: %1  timer: %2  input: %3")
        .arg(NumbersWhere(state, [](const CardState::Relay& relay) { return relay.On; }),
             NumbersWhere(state, [](const CardState::Relay& relay) { return relay.Timer; }),
             OnOff(state.InputOn));
}

QString StateAsJson(const CardState& state, const QString& event) {
    QJsonArray relays;
    for (size_t index = 0; index < state.Relays.size(); ++index) {
        const CardState::Relay& relay = state.Relays[index];
        // The cast picks QJsonValue's int constructor; a size_t would be ambiguous between its
        // number types.
        relays.append(QJsonObject{{QStringLiteral("number"), static_cast<int>(index + 1)},
                                  {QStringLiteral("name"), relay.Name},
                                  {QStringLiteral("on"), relay.On},
                                  {QStringLiteral("timer"), relay.Timer}});
    }
    const QJsonObject input{{QStringLiteral("name"), state.InputName},
                            {QStringLiteral("on"), state.InputOn}};
    QJsonObject root{{QStringLiteral("relays"), relays}, {QStringLiteral("input"), input}};
    if (!event.isEmpty())
        root.insert(QStringLiteral("event"), event);
    // Compact output has no line breaks, and JSON escapes those inside names, so the result stays
    // on one line.
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

QString ReasonAsJson(const QString& event, const QString& reason) {
    const QJsonObject root{{QStringLiteral("event"), event}, {QStringLiteral("reason"), reason}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}
