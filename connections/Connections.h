#pragma once

#include "SavedConnection.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TVM201ConnectionsGrid;

// The connections dialog: five saved connections, shown twice over: as rows of edits (name,
// host, port, "active") and in the connections grid (name, host, port, one relay). Both views
// show the same connections and follow each other's edits while the dialog is open. OK takes
// the connections only when each row is usable; Cancel and the close box leave them as they
// were. Every opening uses a new dialog.
class TConnectionsForm : public QDialog {
    Q_OBJECT
public:
    // The dialog's results.
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    // Opens with the connections that were never stored.
    explicit TConnectionsForm(QWidget* owner = nullptr);

    // Puts the connections into both views. Credentials are not shown; Connections() keeps them.
    void SetConnections(const TSavedConnections& connections);
    // What the views hold now. A port that is no number from 1 to 65535 reads as 0.
    TSavedConnections Connections() const;
    // Why the rows cannot be taken, naming the first row that is not usable: a port that is no
    // number from 1 to 65535, or an active row without a host. Nothing when all are usable.
    std::optional<QString> Refusal() const;

    // Tells the user why OK was refused; the dialog stays open. The caller supplies the
    // program's message box.
    std::function<void(const QString& text)> OnRefused;

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* ConnectEdit1;
    QLineEdit* ConnectEdit2;
    QLineEdit* ConnectEdit3;
    QLineEdit* ConnectEdit4;
    QLineEdit* ConnectEdit5;
    QLineEdit* HostEdit1;
    QLineEdit* HostEdit2;
    QLineEdit* HostEdit3;
    QLineEdit* HostEdit4;
    QLineEdit* HostEdit5;
    QLineEdit* PortEdit1;
    QLineEdit* PortEdit2;
    QLineEdit* PortEdit3;
    QLineEdit* PortEdit4;
    QLineEdit* PortEdit5;
    // Each check box carries its row number (1 to 5) as its "Tag" property.
    QCheckBox* ActiveCB1;
    QCheckBox* ActiveCB2;
    QCheckBox* ActiveCB3;
    QCheckBox* ActiveCB4;
    QCheckBox* ActiveCB5;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    TVM201ConnectionsGrid* VM201ConnectionsGrid;

    // The close box closes with mrCancel, as CancelButton does.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The laid-out size, reduced where the screen's available area is smaller (a high scale
    // factor), never below what holds every control; and the dialog moved onto that area.
    void FitToScreen();
    void OKButtonClick();
    // Keep the two views in step: each edit is copied to the other view's cell.
    void LinkViews();
    void CopyRowToGrid(int row);
    void CopyGridToRow(int row);
    void GridCellChanged(int row, int column);

    TSavedConnections FConnections;
};

// Shows a new connections dialog modally over owner, filled with connections, and frees it
// when it closes, also when showing it fails. True when it closed with OK: connections then
// holds what was entered. refused tells the user why OK was not taken.
bool ShowConnectionsDialog(QWidget* owner, TSavedConnections& connections,
                           std::function<void(const QString& text)> refused);

// Shows the dialog modally. Tests replace it to answer the dialog; nullptr restores exec().
using ConnectionsDialogRunner = std::function<void(TConnectionsForm&)>;
ConnectionsDialogRunner SetConnectionsDialogRunner(ConnectionsDialogRunner runner);
