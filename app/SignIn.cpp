#include "SignIn.h"

#include "AuthenticationFrm.h"
#include "MessageBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScopedValueRollback>

TSignIn::TSignIn(QWidget& boxOwner, std::function<TAuthenticationForm*()> form,
                 std::function<TSignInCredentials()> credentials,
                 std::function<void(const TSignInCredentials&)> keep,
                 std::function<std::optional<TSignInCredentials>()> unasked)
    : FBoxOwner(boxOwner), FForm(std::move(form)), FCredentials(std::move(credentials)),
      FKeep(std::move(keep)), FUnasked(std::move(unasked)) {}

TCardConnection::TSignInAnswer TSignIn::Ask() {
    using Outcome = TCardConnection::TSignInAnswer::Outcome;
    // Once a connection: a card that asks again after the saved credentials went out did not
    // take them, and answering the same again would only loop.
    if (!FRefused && !FAsking && !FAnsweredUnasked)
        if (const std::optional<TSignInCredentials> saved = FUnasked ? FUnasked() : std::nullopt) {
            FAnsweredUnasked = true;
            return {Outcome::Accepted, saved->UserName, saved->Password};
        }
    TAuthenticationForm* shown = FForm();
    // A second request while the dialog is open is answered by the dialog already showing;
    // showing it again from inside its own loop would fail and close the connection.
    if (shown == nullptr || shown->isVisible() || FAsking)
        return {};
    TAuthenticationForm& form = *shown;
    const TSignInCredentials credentials = FCredentials();
    form.txtUsername->setText(credentials.UserName);
    form.SavePasswordCheckBox->setChecked(credentials.SavePassword);
    form.txtPassword->setText(credentials.Password);
    FConnectionEnded = false;
    int result = QDialog::Rejected;
    {
        const QScopedValueRollback<bool> asking(FAsking, true);
        result = form.ShowModal();
    }
    FKeep({form.txtUsername->text(), form.SavePasswordCheckBox->isChecked(),
           form.txtPassword->text()});
    if (FConnectionEnded)
        return {};
    if (result != QDialog::Accepted)
        return {Outcome::Rejected, {}, {}};
    return {Outcome::Accepted, form.Username(), form.Password()};
}

void TSignIn::ConnectionEnded() {
    FAnsweredUnasked = false;
    if (!FAsking)
        return;
    FConnectionEnded = true;
    TAuthenticationForm* form = FForm();
    if (form && form->isVisible())
        form->done(QDialog::Rejected);
}

void TSignIn::ShowRefused() {
    FRefused = true;
    // The box's modal loop keeps reading the card: a card repeating 'X' would otherwise stack
    // a box per frame. Those arriving while it is open say nothing new.
    if (FShowingRefusal)
        return;
    const QScopedValueRollback<bool> showing(FShowingRefusal, true);
    MessageBox::ShowError(&FBoxOwner, QStringLiteral("Error"),
                          QStringLiteral("Authentication failed"));
}
