#pragma once

#include "Action.h"
#include "VMConnection.h"

#include <QColor>
#include <QMainWindow>

#include <array>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class TApplication;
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

    TVM201& VM201() const { return *FVM201; }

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

    TAction* ExitAction;
    std::array<TAction*, RelayCount> RelayActions{};
    TAction* AllOffAction;
    TAction* ConnectAction;
    TAction* AboutAction;
    TAction* OneRelayAction;
    TAction* ConnectionsAction;

    QMenu* MIFile;
    QAction* MIConnect;
    QAction* Connections1;
    QAction* MIExit;
    QMenu* MIRelay;
    std::array<QAction*, RelayCount> MIRelays{};
    QAction* MIAllrelaysoff;
    QAction* OneRelayMI;
    QAction* About1;
    TFormPlace* FormPlace1;

    QColor RelayColor(int index) const;
    void RefreshActions();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildActions();
    void BuildMenu();

    void FormCreate();
    void FormClose();
    void ParseCommandLine();
    void LoadSettings();
    void SaveSettings();

    void ConnectActionExecute(TAction& sender);
    void ExitActionExecute(TAction& sender);
    void HostEditKeyPress();

    void VM201Connect(TVM201& sender);
    void VM201Disconnect(TVM201& sender);
    void VM201StatusChanged(TVM201& sender);
    void VM201AuthRequired(TVM201& sender);
    void VM201AuthFailed(TVM201& sender);

    void ToggleActionExecute(TAction& sender);
    void AllOffActionExecute(TAction& sender);
    void OneRelayActionExecute(TAction& sender);
    void AboutActionExecute(TAction& sender);
    void ConnectionsActionExecute(TAction& sender);

    TApplication& FApplication;
    TVM201* FVM201 = nullptr;
    QString FUsername;
    bool FSavePassword = false;
    QString FPassword;
    // "Authentication failed" is on screen; further 'X' frames are dropped meanwhile.
    bool FShowingAuthFailed = false;
    // Room for five connections and the one in use (-1: none); nothing uses them yet.
    int32_t FActiveConnection = -1;
    std::array<TVMConnection, 5> FVMConnections{};
};
