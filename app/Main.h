#pragma once

#include "Action.h"
#include "CardConnection.h"
#include "MainFormUi.h"
#include "MainSettings.h"
#include "MessageBox.h"
#include "PulseFrm.h"
#include "SavedConnectionsMenu.h"
#include "SignIn.h"

#include <QColor>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TApplication;
class TCardSession;
class TFormPlace;
class TVM201;

// The main window: one card's connection, its host and port, and the relay panel.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and the card component; the component belongs to the application.
    explicit TMainForm(TApplication& owner);
    ~TMainForm() override;

    // What follows construction: the window and its card components go to the application,
    // the creation handler runs, then the window is shown and its commands take their state.
    // An exception in FormCreate ends it; the window still shows.
    void AfterConstruction();

    // The card component of the current or last connection, whose reports the window shows:
    // the session's. Read-only: commands go through the connection, so the session takes none
    // that it would refuse.
    const TVM201& VM201() const { return FConnection->Card(); }
    TCardSession& Session() const { return FConnection->Session(); }
    // The connection the window drives and shows.
    TCardConnection& Connection() const { return *FConnection; }

    // Controls, commands and menus, named as the rest of the program and the tests know them.
    const TMainFormUi& Ui() const { return FUi; }

    QColor RelayColor(int index) const;
    QColor InputColor() const;
    void RefreshActions();
    // The card has reported its state on the connection up now; until it does, the panel
    // claims no state (grey indicators, no marks, no state in the hints).
    bool StateReported() const;
    // Relay commands can go out: the session takes them.
    bool CommandsAvailable() const;

    // The program is ended from outside (see TSessionEnd): closes as Exit does, saving first,
    // but nobody is there to answer a box, so none opens: a save that fails is told on
    // standard error and the window closes all the same.
    void CloseFromOutside();
    // The desktop session is about to end: saves as the close would, without a box; the window
    // stays.
    void SaveForSessionEnd();
    // The program ends without the window's close: saves as CloseFromOutside, unless the close
    // has saved already.
    void SaveUnlessClosed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Gives the commands and the host field their handlers.
    void BindCommands();
    void BuildConnection();

    void FormCreate();
    void FormClose();
    void ParseCommandLine();
    void ReadPlacementAndSettings();
    void LoadSettings();
    void SaveSettings();
    // The settings record as the window holds it, and the window showing a record.
    TMainSettings SettingsShown() const;
    void ShowSettings(const TMainSettings& settings);
    void KeepStoreFileAside();
    bool CloseSavingSettings();
    // A message of the save: a box, or standard error while nobody is there to answer one.
    void TellAboutSave(const QString& text);

    void ConnectActionExecute(TAction& sender);
    void ExitActionExecute(TAction& sender);
    void HostEditKeyPress();

    void VM201StatusChanged();
    void ShowNames();
    // A new connection is up: nothing it shows comes from an earlier one.
    void ShowNoReportedState();

    void SessionConnectionError(const QString& message);
    // The connection is back: an error box about its outage still open closes by itself.
    void ConnectionBack();
    // The connect command and the window's title tell of a reconnection under way.
    void ShowReconnectState();

    void ToggleActionExecute(TAction& sender);
    void AllOffActionExecute(TAction& sender);
    void PulseActionExecute(TAction& sender);
    void OneRelayActionExecute(TAction& sender);
    void AboutActionExecute(TAction& sender);
    void ConnectionsActionExecute(TAction& sender);

    // The saved connection in use's credentials, else those of the run; and keeping what the
    // user entered as theirs.
    TSignInCredentials CredentialsInUse() const;
    void KeepCredentials(const TSignInCredentials& credentials);
    // The card refused this password: the credentials in use forget it when it is theirs.
    void ForgetRefusedPassword(const QString& refused);
    // A saved card in use with a saved user name and password signs in without asking.
    std::optional<TSignInCredentials> UnaskedCredentials() const;
    void ConnectToSavedConnection(int index);
    // The one-relay mode of the saved card in use, else the window's own.
    void ShowOneRelayMode();
    // The application's title, with the saved connection in use and the status when given.
    QString WindowTitleFor(const QString& status) const;
    void AutoReconnectActionExecute(TAction& sender);

    TApplication& FApplication;
    TMainFormUi FUi;
    // Keeps the window's place on screen between runs.
    TFormPlace* FormPlace1 = nullptr;
    // An error box of the connection is open: it is the only one at a time, and it closes by
    // itself once the connection is back.
    bool FConnectionErrorOpen = false;
    MessageBox::Dismissal FConnectionErrorBox;
    // The credentials of the run: those a host typed by the user signs in with.
    TSignInCredentials FRunCredentials;
    // The window's own one-relay mode, stored with its settings; a saved card's applies while
    // that card is in use.
    bool FOneRelaySetting = false;
    // The settings file to keep a copy of before the next save, after a load that stopped part
    // way (the values it did not read hold defaults, and the save writes them all).
    QString FKeepBeforeSave;
    // Ended from outside: the save opens no box.
    bool FEndingFromOutside = false;
    // The close has saved the settings.
    bool FClosedSaving = false;
    // The saved connections, their menu items and the one in use.
    TSavedConnectionsMenu* FSavedConnections = nullptr;
    // The card's sign-in questions and refusals.
    std::unique_ptr<TSignIn> FSignIn;
    // The pulse dialog opens with the last choice confirmed in this run.
    TPulseChoice FPulseChoice;
    // The card: the session behind the window's connection.
    TCardConnection* FConnection = nullptr;
    // The session until the application takes it over: a constructor that throws frees it
    // itself.
    std::unique_ptr<TCardSession> FSessionToHandOver;
};
