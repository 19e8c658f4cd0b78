// The relay panel of the main window: what the relays show and how they are switched.
#include "Main.h"

#include "Shape.h"
#include "VM201.h"

#include <QLabel>
#include <QLineEdit>

namespace {

const QColor NotConnectedColor(128, 128, 128);
const QColor RelayOnColor(0, 255, 0);
const QColor RelayOffColor(255, 0, 0);

using Action = TVM201Command::Action;

QString StateWord(bool powered) {
    return powered ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

bool TMainForm::StateReported() const {
    return FConnection->StateReported();
}

bool TMainForm::CommandsAvailable() const {
    return FConnection->CommandsAvailable();
}

// Grey until the card has reported on this connection: the model still holds whatever an
// earlier connection reported, and the card may have changed since.
QColor TMainForm::RelayColor(int index) const {
    if (!StateReported())
        return NotConnectedColor;
    return FConnection->Card().Relays().GetRelay(index)->Powered() ? RelayOnColor : RelayOffColor;
}

// The input in the relays' colours: on is green, off red.
QColor TMainForm::InputColor() const {
    if (!StateReported())
        return NotConnectedColor;
    return FConnection->Card().Input().Powered() ? RelayOnColor : RelayOffColor;
}

// Brings every state that depends on the connection up to date. Qt has no idle hook, so this
// runs wherever the connection or a relay's state can change: after start-up, on connect and
// on disconnect, on every change of the session's state (status reports set the colours
// themselves).
void TMainForm::RefreshActions() {
    const bool connected = FConnection->Connected();
    if (connected) {
        FUi.ConnectAction->setText(QStringLiteral("&Disconnect"));
        FUi.ConnectAction->SetHint(QStringLiteral("Disconnect"));
    } else {
        FUi.ConnectAction->setText(QStringLiteral("&Connect"));
        FUi.ConnectAction->SetHint(QStringLiteral("Connect to your VM201"));
    }
    // Host and port are in use also while the session waits to connect again.
    FUi.HostEdit->setEnabled(!connected && !FConnection->SessionActive());
    FUi.PortEdit->setEnabled(!connected && !FConnection->SessionActive());
    const bool commands = CommandsAvailable();
    FUi.AllOffAction->setEnabled(commands);
    for (TAction* action : FUi.RelayActions)
        action->setEnabled(commands);
    FUi.PulseAction->setEnabled(commands);
    if (connected && !FConnection->StateReported())
        ShowNoReportedState();
    for (int index = 0; index < RelayCount; ++index)
        FUi.Shapes[static_cast<size_t>(index)]->SetBrushColor(RelayColor(index));
    // The input's row is no control that greys out while disconnected: its hint would read as
    // the input's present state.
    if (!StateReported()) {
        FUi.InputLabel->setToolTip(QString());
        FUi.InputShape->setToolTip(QString());
    }
    FUi.InputShape->SetBrushColor(InputColor());
    ShowReconnectState();
}

// The relays keep their names (they are no state), but no mark and no hint tells a state that
// this connection has not reported.
void TMainForm::ShowNoReportedState() {
    for (TAction* action : FUi.RelayActions) {
        action->SetChecked(false);
        action->SetHint(QString());
    }
    FUi.InputLabel->setToolTip(QString());
    FUi.InputShape->setToolTip(QString());
}

// The names the card in use gave, or the defaults until it names them (never another card's);
// a hint tells a state only once this connection has reported one.
void TMainForm::ShowNames() {
    const bool reported = StateReported();
    const TVM201Relays& relays = FConnection->Card().Relays();
    for (int index = 0; index < RelayCount; ++index) {
        const TVM201Relay* relay = relays.GetRelay(index);
        TAction* action = FUi.RelayActions[static_cast<size_t>(index)];
        action->setText(relay->Name());
        action->SetHint(reported
                            ? relay->Name() + QStringLiteral(" is ") + StateWord(relay->Powered())
                            : QString());
    }
    const TVM201Input& input = FConnection->Card().Input();
    FUi.InputLabel->setText(input.Name());
    FUi.InputLabel->setToolTip(
        reported ? input.Name() + QStringLiteral(" is ") + StateWord(input.Powered()) : QString());
    FUi.InputShape->setToolTip(FUi.InputLabel->toolTip());
}

void TMainForm::VM201StatusChanged() {
    ShowNames();
    const TVM201Relays& relays = FConnection->Card().Relays();
    for (int index = 0; index < RelayCount; ++index)
        FUi.RelayActions[static_cast<size_t>(index)]->SetChecked(relays.GetRelay(index)->Powered());
    for (int index = 0; index < RelayCount; ++index)
        FUi.Shapes[static_cast<size_t>(index)]->SetBrushColor(RelayColor(index));
    // The input's row follows the same report: its colour.
    FUi.InputShape->SetBrushColor(InputColor());
}

void TMainForm::ToggleActionExecute(TAction& sender) {
    const int chosen = sender.Tag();
    if (FUi.OneRelayAction->Checked()) {
        for (int index = 0; index < RelayCount; ++index)
            FConnection->Send(FConnection->RelayCommand(
                index, index == chosen ? Action::SwitchOn : Action::SwitchOff));
        return;
    }
    FConnection->Send(FConnection->RelayCommand(chosen, Action::Toggle));
}

void TMainForm::AllOffActionExecute(TAction&) {
    for (int index = 0; index < RelayCount; ++index)
        FConnection->Send(FConnection->RelayCommand(index, Action::SwitchOff));
}

// Turning the mode on switches all relays off where commands can go out; otherwise (not
// connected, or a session still signing in) it only flips the mode.
// With a saved card in use the change holds while it is in use; the card's own setting is kept
// in the connections dialog, the window's stored one is left alone.
void TMainForm::OneRelayActionExecute(TAction&) {
    FUi.OneRelayAction->SetChecked(!FUi.OneRelayAction->Checked());
    if (!FSavedConnections->InUse())
        FOneRelaySetting = FUi.OneRelayAction->Checked();
    if (FUi.OneRelayAction->Checked() && CommandsAvailable())
        AllOffActionExecute(*FUi.AllOffAction);
}
