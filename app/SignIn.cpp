// The main window's side of the card's sign-in.
#include "Main.h"

#include "Application.h"
#include "AuthenticationFrm.h"
#include "MessageBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScopedValueRollback>

// Runs from inside the handling of a received frame; the dialog's modal loop keeps handling
// the card's frames while it is open.
TCardConnection::TSignInAnswer TMainForm::AskCredentials() {
    using Outcome = TCardConnection::TSignInAnswer::Outcome;
    TAuthenticationForm& form = *FApplication.AuthenticationForm;
    // A second request while the dialog is open is answered by the dialog already showing;
    // showing it again from inside its own loop would fail and close the connection.
    if (form.isVisible() || FAskingCredentials)
        return {};
    // Asked for again after the dialog: the connection in use may change while it is open.
    form.txtUsername->setText(Credentials().UserName);
    form.SavePasswordCheckBox->setChecked(Credentials().SavePassword);
    form.txtPassword->setText(Credentials().Password);
    FSignInConnectionEnded = false;
    int result = QDialog::Rejected;
    {
        const QScopedValueRollback<bool> asking(FAskingCredentials, true);
        result = form.ShowModal();
    }
    const CredentialsInUse credentials = Credentials();
    credentials.UserName = form.txtUsername->text();
    credentials.SavePassword = form.SavePasswordCheckBox->isChecked();
    credentials.Password = form.txtPassword->text();
    // A saved connection keeps its sign-in at once; those of the run are stored at close.
    WriteActiveConnectionCredentials();
    if (FSignInConnectionEnded)
        return {};
    if (result != QDialog::Accepted)
        return {Outcome::Rejected, {}, {}};
    return {Outcome::Accepted, form.Username(), form.Password()};
}

void TMainForm::CloseSignInDialog() {
    if (!FAskingCredentials)
        return;
    FSignInConnectionEnded = true;
    TAuthenticationForm* form = FApplication.AuthenticationForm;
    if (form && form->isVisible())
        form->done(QDialog::Rejected);
}

void TMainForm::VM201AuthFailed() {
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
