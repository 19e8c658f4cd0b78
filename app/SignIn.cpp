// The main window's side of the card's sign-in.
#include "Main.h"

#include "Application.h"
#include "AuthenticationFrm.h"
#include "MessageBox.h"
#include "VM201.h"

#include <QCheckBox>
#include <QLineEdit>

// Runs from inside the handling of a received frame; the dialog's modal loop keeps handling
// the card's frames while it is open.
void TMainForm::VM201AuthRequired(TVM201&) {
    TAuthenticationForm& form = *FApplication.AuthenticationForm;
    // A second request while the dialog is open is answered by the dialog already showing;
    // showing it again from inside its own loop would fail and close the connection.
    if (form.isVisible())
        return;
    form.txtUsername->setText(FUsername);
    form.SavePasswordCheckBox->setChecked(FSavePassword);
    form.txtPassword->setText(FPassword);
    const int result = form.ShowModal();
    FUsername = form.txtUsername->text();
    FSavePassword = form.SavePasswordCheckBox->isChecked();
    FPassword = form.txtPassword->text();
    if (result == QDialog::Accepted)
        FVM201->Authenticate(form.Username(), form.Password());
    else
        FVM201->Close();
}

void TMainForm::VM201AuthFailed(TVM201&) {
    // The box's modal loop keeps reading the card: a card repeating 'X' would otherwise stack
    // a box per frame. Those arriving while it is open say nothing new.
    if (FShowingAuthFailed)
        return;
    FShowingAuthFailed = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FShowingAuthFailed};
    MessageBox::ShowError(this, QStringLiteral("Error"), QStringLiteral("Authentication failed"));
}
