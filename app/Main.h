#pragma once

#include "Action.h"
#include "MainSettings.h"
#include "PulseFrm.h"
#include "SavedConnection.h"

#include <QColor>
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QTimer;
class TApplication;
class TCardSession;
class TFormPlace;
class TShape;
class TVM201;

// The main window: one card's connection, its host and port, and the relay panel.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int RelayCount = 8;

    // Builds the window and the card component; the component belongs to the application.
    explicit TMainForm(TApplication& owner);

    // What follows construction: the creation handler, then the window is shown and its
    // commands take their state. An exception in FormCreate ends it; the window still shows.
    void AfterConstruction();

    // The card component of the current or last connection, whose reports the window shows:
    // the window's own, or the reconnecting session's. Read-only: commands go through
    // SwitchRelay and PulseRelay, so a session's connection takes none that it would refuse.
    const TVM201& VM201() const { return *FVM201; }
    // The window's own card component, for connections made without the session.
    TVM201& OwnVM201() const { return *FDirectVM201; }
    TCardSession& Session() const { return *FSession; }

    // Controls and commands, named as the rest of the program and the tests know them.
    QFrame* sPanel1;
    QToolButton* ConnectButton;
    QWidget* Panel1;
    QLabel* HostLabel;
    QLineEdit* HostEdit;
    QLabel* PortLabel;
    QLineEdit* PortEdit;
    QCheckBox* AutoConnectCheckBox;
    std::array<TShape*, RelayCount> Shapes{};
    std::array<QCheckBox*, RelayCount> CheckBoxes{};
    // The card's digital input, in the row under the relays: shown, never switched.
    TShape* InputShape;
    QLabel* InputLabel;

    TAction* ExitAction;
    std::array<TAction*, RelayCount> RelayActions{};
    TAction* AllOffAction;
    TAction* PulseAction;
    TAction* ConnectAction;
    TAction* AboutAction;
    TAction* OneRelayAction;
    TAction* ConnectionsAction;
    TAction* AutoReconnectAction;

    QMenu* MIFile;
    QAction* MIConnect;
    QAction* MIAutoReconnect;
    QAction* Connections1;
    // Below Connections1: a separator, then one item per active saved connection.
    QAction* SavedConnectionsSeparator;
    QAction* MIExit;
    QMenu* MIRelay;
    std::array<QAction*, RelayCount> MIRelays{};
    QAction* MIPulse;
    QAction* MIAllrelaysoff;
    QAction* OneRelayMI;
    QAction* About1;
    TFormPlace* FormPlace1;
    // Ticks once a second while a reconnection is being waited for, to count down.
    QTimer* ReconnectCountdown;

    QColor RelayColor(int index) const;
    QColor InputColor() const;
    void RefreshActions();
    // The card has reported its state on the connection up now; until it does, the panel
    // claims no state (grey indicators, no marks, no state in the hints).
    bool StateReported() const;
    // Relay commands can go out: the window's own connection is up, or the session is ready.
    bool CommandsAvailable() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildActions();
    void BuildMenu();
    void BuildSession();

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

    void ConnectActionExecute(TAction& sender);
    void ExitActionExecute(TAction& sender);
    void HostEditKeyPress();

    void VM201Connect(TVM201& sender);
    void VM201Disconnect(TVM201& sender);
    void VM201StatusChanged(const TVM201& sender);
    void VM201AuthRequired(TVM201& sender);
    void VM201AuthFailed(const TVM201& sender);
    // Shows the sign-in dialog filled from the credentials of the run and copies it back;
    // false when it is open already or when its connection ended while it was open (then
    // there is nothing to answer).
    bool AskCredentials(int& result);
    // The connection the sign-in dialog answers has ended: the dialog closes, as its OK could
    // no longer send anything.
    void CloseSignInDialog();
    void CloseByUser();
    // A new connection is up: nothing it shows comes from an earlier one.
    void ShowNoReportedState();

    // Connections made while "Reconnect automatically" is on go through the session.
    bool SessionActive() const;
    // resuming: a connection of the window's own ended unasked and is being got back.
    void StartSession(const QString& host, int32_t port, bool resuming = false);
    void SessionStateChanged();
    void SessionConnectionError(const QString& message);
    void SessionAuthRequired();
    void ShowReconnectState();

    enum class RelaySwitch { On, Off, Toggle };
    // Every relay command leaves here: through the session while it runs (it refuses what it
    // cannot send), otherwise through the window's own card.
    void SwitchRelay(int index, RelaySwitch how);
    void PulseRelay(int index, int32_t length, TVM201PulseUnit unit);

    void ToggleActionExecute(TAction& sender);
    void AllOffActionExecute(TAction& sender);
    void PulseActionExecute(TAction& sender);
    void OneRelayActionExecute(TAction& sender);
    void AboutActionExecute(TAction& sender);
    void ConnectionsActionExecute(TAction& sender);

    // The saved connections (SavedConnectionsMenu.cpp).
    struct CredentialsInUse {
        QString& UserName;
        bool& SavePassword;
        QString& Password;
    };
    // The saved connection's own credentials while one is in use, else those of the run.
    CredentialsInUse Credentials();
    void ReadSavedConnections();
    void WriteSavedConnections();
    void WriteActiveConnectionCredentials();
    void ShowSavedConnectionItems();
    void ConnectToSavedConnection(int index);
    // The application's title, with the saved connection in use and the status when given.
    QString WindowTitleFor(const QString& status) const;
    void AutoReconnectActionExecute(TAction& sender);

    TApplication& FApplication;
    // The card in use (see VM201): the window's own or the reconnecting session's.
    const TVM201* FVM201 = nullptr;
    // A status report of the connection up now has been shown (see StateReported).
    bool FStateReported = false;
    // The sign-in dialog is open for a connection, and whether that connection ended since.
    bool FAskingCredentials = false;
    bool FSignInConnectionEnded = false;
    // An error box of the reconnecting connection is open: it is the only one at a time.
    bool FConnectionErrorOpen = false;
    QString FUsername;
    bool FSavePassword = false;
    QString FPassword;
    // The settings file to keep a copy of before the next save, after a load that stopped part
    // way (the values it did not read hold defaults, and the save writes them all).
    QString FKeepBeforeSave;
    // "Authentication failed" is on screen; further 'X' frames are dropped meanwhile.
    bool FShowingAuthFailed = false;
    // The saved connections, and the index of the one in use (-1: a host typed by the user).
    int32_t FActiveConnection = -1;
    TSavedConnections FVMConnections = DefaultSavedConnections();
    // The menu items of the active saved connections, in row order.
    std::vector<QAction*> FSavedConnectionItems;
    // The pulse dialog opens with the last choice confirmed in this run.
    TPulseChoice FPulseChoice;
    // The window's own card component, and the session that reconnects.
    TVM201* FDirectVM201 = nullptr;
    TCardSession* FSession = nullptr;
    // The countdown runs on the session's clock.
    std::function<int64_t()> FNowMs;
    // The window closes its own connection: the disconnect that follows was asked for.
    bool FClosingByUser = false;
    // The session lost its connection and is getting it back.
    bool FReconnecting = false;
    int64_t FReconnectDueMs = 0;
    // One error box per outage: a card that stays away does not stack them.
    bool FReconnectErrorShown = false;
    // The card accepted the credentials of the run on this session's connection: a
    // reconnection signs in with them again without asking.
    bool FSessionSignInAnswered = false;
    bool FSessionSignInAccepted = false;
};
