// The main window's commands that open dialogs of their own.
#include "Main.h"

#include "About.h"
#include "ApplicationTitle.h"
#include "Connections.h"
#include "MessageBox.h"
#include "PulseFrm.h"
#include "VM201.h"

void TMainForm::AboutActionExecute(TAction&) {
    ShowAboutBox(this);
}

void TMainForm::ConnectionsActionExecute(TAction&) {
    TSavedConnections connections = FSavedConnections->Connections();
    if (!ShowConnectionsDialog(this, connections, [this](const QString& text) {
            MessageBox::ShowError(this, ApplicationTitle, text);
        }))
        return;
    FSavedConnections->Replace(connections);
    // The card in use may have a new one-relay option.
    ShowOneRelayMode();
    // The title names the connection in use, which may have been renamed.
    RefreshActions();
}

// The dialog's modal loop lets the connection end while it is open: then OK says so, as every
// command refused for want of a connection does, rather than sending nothing without a word.
void TMainForm::PulseActionExecute(TAction&) {
    const TVM201Relays& relays = FConnection->Card().Relays();
    QStringList names;
    for (int index = 0; index < RelayCount; ++index)
        names << relays.GetRelay(index)->Name();
    TPulseChoice choice = FPulseChoice;
    if (!ShowPulseDialog(this, names, choice))
        return;
    FPulseChoice = choice;
    TVM201Command pulse =
        FConnection->RelayCommand(choice.RelayIndex, TVM201Command::Action::Pulse);
    pulse.PulseLength = choice.Length;
    pulse.PulseUnit = choice.Unit;
    FConnection->Send(pulse);
}
