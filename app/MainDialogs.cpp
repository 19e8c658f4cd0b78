// The main window's commands that open dialogs of their own.
#include "Main.h"

#include "About.h"
#include "ApplicationTitle.h"
#include "CardSession.h"
#include "Connections.h"
#include "Exceptions.h"
#include "MessageBox.h"
#include "PulseFrm.h"
#include "VM201.h"

namespace {

// Worded as the card session's refusal of a command while it is not ready.
const char* const NotConnectedMessage = "Not connected to the card";

} // namespace

void TMainForm::AboutActionExecute(TAction&) {
    ShowAboutBox(this);
}

void TMainForm::ConnectionsActionExecute(TAction&) {
    TSavedConnections connections = FVMConnections;
    if (!ShowConnectionsDialog(this, connections, [this](const QString& text) {
            MessageBox::ShowError(this, ApplicationTitle, text);
        }))
        return;
    FVMConnections = connections;
    WriteSavedConnections();
    ShowSavedConnectionItems();
    // The title names the connection in use, which may have been renamed.
    RefreshActions();
}

// The dialog's modal loop lets the connection end while it is open: then OK says so, as every
// command refused for want of a connection does, rather than sending nothing without a word.
void TMainForm::PulseActionExecute(TAction&) {
    const TVM201Relays& relays = FVM201->Relays();
    QStringList names;
    for (int index = 0; index < RelayCount; ++index)
        names << relays.GetRelay(index)->Name();
    TPulseChoice choice = FPulseChoice;
    if (!ShowPulseDialog(this, names, choice))
        return;
    FPulseChoice = choice;
    PulseRelay(choice.RelayIndex, choice.Length, choice.Unit);
}

void TMainForm::PulseRelay(int index, int32_t length, TVM201PulseUnit unit) {
    const auto mask = static_cast<uint8_t>(FVM201->Relays().GetRelay(index)->Id());
    if (SessionActive()) {
        FSession->Pulse(mask, length, unit);
        return;
    }
    if (!CommandsAvailable())
        throw EVM201(NotConnectedMessage);
    FDirectVM201->Pulse(mask, length, unit);
}
