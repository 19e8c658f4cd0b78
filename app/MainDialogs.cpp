// The main window's commands that open dialogs of their own.
#include "Main.h"

#include "About.h"
#include "Connections.h"

void TMainForm::AboutActionExecute(TAction&) {
    ShowAboutBox(this);
}

void TMainForm::ConnectionsActionExecute(TAction&) {
    ShowConnectionsDialog(this);
}
