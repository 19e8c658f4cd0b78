// The relay panel of the main window: what the relays show and how they are switched.
#include "Main.h"

#include "Shape.h"
#include "VM201.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>

namespace {

const QColor NotConnectedColor(128, 128, 128);
const QColor RelayOnColor(0, 255, 0);
const QColor RelayOffColor(255, 0, 0);

QString StateWord(bool powered) {
    return powered ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

QColor TMainForm::RelayColor(int index) const {
    if (!FVM201->Connected())
        return NotConnectedColor;
    return FVM201->Relays().GetRelay(index)->Powered() ? RelayOnColor : RelayOffColor;
}

// The input in the relays' colours: on is green, off red.
QColor TMainForm::InputColor() const {
    if (!FVM201->Connected())
        return NotConnectedColor;
    return FVM201->Input().Powered() ? RelayOnColor : RelayOffColor;
}

// Brings every state that depends on the connection up to date. Qt has no idle hook, so this
// runs wherever the connection or a relay's state can change: after start-up, on connect and
// on disconnect, on every change of the session's state (status reports set the colours
// themselves).
void TMainForm::RefreshActions() {
    const bool connected = FVM201->Connected();
    if (connected) {
        ConnectAction->setText(QStringLiteral("&Disconnect"));
        ConnectAction->SetHint(QStringLiteral("Disconnect"));
    } else {
        ConnectAction->setText(QStringLiteral("&Connect"));
        ConnectAction->SetHint(QStringLiteral("Connect to your VM201"));
    }
    // Host and port are in use also while the session waits to connect again.
    HostEdit->setEnabled(!connected && !SessionActive());
    PortEdit->setEnabled(!connected && !SessionActive());
    AllOffAction->setEnabled(connected);
    for (TAction* action : RelayActions)
        action->setEnabled(connected);
    PulseAction->setEnabled(connected);
    for (int index = 0; index < RelayCount; ++index)
        Shapes[static_cast<size_t>(index)]->SetBrushColor(RelayColor(index));
    InputShape->SetBrushColor(InputColor());
    ShowReconnectState();
}

void TMainForm::VM201Connect(TVM201&) {
    // An attempt of the window's own that the session's connection overtook is not wanted.
    if (FVM201 != FDirectVM201) {
        const QScopedValueRollback<bool> closing(FClosingByUser, true);
        FDirectVM201->Close();
        return;
    }
    RefreshActions();
}

void TMainForm::VM201Disconnect(TVM201&) {
    RefreshActions();
    // "Reconnect automatically" was turned on while this connection was up: the session takes
    // over now that it has ended unasked.
    if (!FClosingByUser && FVM201 == FDirectVM201 && AutoReconnectAction->Checked())
        StartSession(FDirectVM201->Host(), FDirectVM201->Port(), true);
}

void TMainForm::VM201StatusChanged(TVM201&) {
    const TVM201Relays& relays = FVM201->Relays();
    for (int index = 0; index < RelayCount; ++index)
        RelayActions[static_cast<size_t>(index)]->setText(relays.GetRelay(index)->Name());
    for (int index = 0; index < RelayCount; ++index) {
        const TVM201Relay* relay = relays.GetRelay(index);
        RelayActions[static_cast<size_t>(index)]->SetHint(relay->Name() + QStringLiteral(" is ") +
                                                          StateWord(relay->Powered()));
    }
    for (int index = 0; index < RelayCount; ++index)
        RelayActions[static_cast<size_t>(index)]->SetChecked(relays.GetRelay(index)->Powered());
    for (int index = 0; index < RelayCount; ++index)
        Shapes[static_cast<size_t>(index)]->SetBrushColor(RelayColor(index));
    // The input's row follows the same report: its name, its state in the hint, its colour.
    const TVM201Input& input = FVM201->Input();
    InputLabel->setText(input.Name());
    InputLabel->setToolTip(input.Name() + QStringLiteral(" is ") + StateWord(input.Powered()));
    InputShape->setToolTip(InputLabel->toolTip());
    InputShape->SetBrushColor(InputColor());
}

void TMainForm::ToggleActionExecute(TAction& sender) {
    const int chosen = sender.Tag();
    TVM201Relays& relays = FVM201->Relays();
    if (OneRelayAction->Checked()) {
        for (int index = 0; index < RelayCount; ++index) {
            if (index == chosen)
                relays.GetRelay(index)->SwitchOn();
            else
                relays.GetRelay(index)->SwitchOff();
        }
        return;
    }
    relays.GetRelay(chosen)->Toggle();
}

void TMainForm::AllOffActionExecute(TAction&) {
    for (int index = 0; index < RelayCount; ++index)
        FVM201->Relays().GetRelay(index)->SwitchOff();
}

void TMainForm::OneRelayActionExecute(TAction&) {
    OneRelayAction->SetChecked(!OneRelayAction->Checked());
    if (OneRelayAction->Checked())
        AllOffActionExecute(*AllOffAction);
}
