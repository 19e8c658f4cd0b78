#pragma once

#include "CardConnection.h"
#include "SignInCredentials.h"

#include <functional>
#include <optional>

class QWidget;
class TAuthenticationForm;

// The main window's side of the card's sign-in: the question to the user in the sign-in
// dialog, closing it when its connection ends, and telling of a refusal.
class TSignIn {
public:
    // form: the sign-in dialog, when there is one yet. credentials: those the dialog opens
    // with; keep: takes what the user entered, whatever the answer. unasked: the credentials to
    // answer with without asking (a saved card's saved password), or none.
    TSignIn(QWidget& boxOwner, std::function<TAuthenticationForm*()> form,
            std::function<TSignInCredentials()> credentials,
            std::function<void(const TSignInCredentials&)> keep,
            std::function<std::optional<TSignInCredentials>()> unasked);

    // Answers with the saved credentials when there are such and the card has not refused
    // them; otherwise shows the sign-in dialog filled from the credentials in use and keeps
    // what it holds when it closes. Nothing asked when it is open already or when its
    // connection ended while it was open (then there is nothing to answer). Runs from inside
    // the handling of a received frame; the dialog's modal loop keeps handling the card's
    // frames while it is open.
    TCardConnection::TSignInAnswer Ask();
    // A connection to a card begins at the user's command: saved credentials are tried again
    // (a password the card refused is forgotten by then, so it is not among them).
    void Begin() {
        FRefused = false;
        FAnsweredUnasked = false;
    }
    // The connection the dialog answers has ended: the dialog closes, as its OK could no
    // longer send anything. The next connection may answer unasked again.
    void ConnectionEnded();
    // The card refused the credentials: said once while the box is open.
    void ShowRefused();

private:
    QWidget& FBoxOwner;
    std::function<TAuthenticationForm*()> FForm;
    std::function<TSignInCredentials()> FCredentials;
    std::function<void(const TSignInCredentials&)> FKeep;
    std::function<std::optional<TSignInCredentials>()> FUnasked;
    // The card refused a sign-in since the connection began: it is asked, never answered
    // unasked with what it refused.
    bool FRefused = false;
    // The saved credentials went out unasked on this connection.
    bool FAnsweredUnasked = false;
    // The dialog is open for a connection, and whether that connection ended since.
    bool FAsking = false;
    bool FConnectionEnded = false;
    // "Authentication failed" is on screen; further 'X' frames are dropped meanwhile.
    bool FShowingRefusal = false;
};
