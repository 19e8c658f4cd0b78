// The main window's commands that open dialogs of their own.
#include "Main.h"

void TMainForm::AboutActionExecute(TAction&) {}

void TMainForm::ConnectionsActionExecute(TAction&) {}
