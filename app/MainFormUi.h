#pragma once

#include "CardVocabulary.h"

#include <QtGlobal>

#include <array>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QToolButton;
class TAction;
class TShape;

// The main window's controls, commands and menus, built and held the way Qt's form compiler
// does it: this builds and lays them out, the window gives them behaviour. Each has the object
// name the rest of the program and the tests know it by.
struct TMainFormUi {
    // Builds everything on the window; the commands come first, as the controls show them.
    void SetupUi(QMainWindow& form);

    QFrame* sPanel1 = nullptr;
    QToolButton* ConnectButton = nullptr;
    QLineEdit* HostEdit = nullptr;
    QLineEdit* PortEdit = nullptr;
    QCheckBox* AutoConnectCheckBox = nullptr;
    std::array<TShape*, RelayCount> Shapes{};
    std::array<QCheckBox*, RelayCount> CheckBoxes{};
    // The card's digital input, in the row under the relays: shown, never switched.
    TShape* InputShape = nullptr;
    QLabel* InputLabel = nullptr;

    TAction* ExitAction = nullptr;
    std::array<TAction*, RelayCount> RelayActions{};
    TAction* AllOffAction = nullptr;
    TAction* PulseAction = nullptr;
    TAction* ConnectAction = nullptr;
    TAction* AboutAction = nullptr;
    TAction* OneRelayAction = nullptr;
    TAction* ConnectionsAction = nullptr;
    TAction* AutoReconnectAction = nullptr;

    // The menus, and the menu items under the names the menus know them by: the commands
    // themselves, but for the Connections item.
    QMenu* MIFile = nullptr;
    QAction* MIAutoReconnect = nullptr;
    QAction* Connections1 = nullptr;
    // Below Connections1: a separator, then one item per active saved connection.
    QAction* SavedConnectionsSeparator = nullptr;
    QMenu* MIRelay = nullptr;
    std::array<QAction*, RelayCount> MIRelays{};
    QAction* MIPulse = nullptr;
    QAction* MIAllrelaysoff = nullptr;
    QAction* OneRelayMI = nullptr;
    QAction* About1 = nullptr;

private:
    void BuildActions(QMainWindow& form);
    void BuildLayout(QMainWindow& form);
    void BuildMenu(QMainWindow& form);
};
