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

// Sends nothing by itself when the connection has ended while the dialog was open: the card
// component sends only while connected.
void TMainForm::PulseActionExecute(TAction&) {
    const TVM201Relays& relays = FVM201->Relays();
    QStringList names;
    for (int index = 0; index < RelayCount; ++index)
        names << relays.GetRelay(index)->Name();
    TPulseChoice choice = FPulseChoice;
    if (!ShowPulseDialog(this, names, choice))
        return;
    FPulseChoice = choice;
    FVM201->Pulse(static_cast<uint8_t>(relays.GetRelay(choice.RelayIndex)->Id()), choice.Length,
                  choice.Unit);
}
