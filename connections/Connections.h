#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TVM201ConnectionsGrid;

// The connections dialog: five rows of connection fields and the connections grid. It has no
// behaviour of its own and nothing entered in it is read back; every opening uses a new dialog
// and so starts from the values set here.
class TConnectionsForm : public QDialog {
    Q_OBJECT
public:
    // The dialog's results.
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit TConnectionsForm(QWidget* owner = nullptr);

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
};

// Shows a new connections dialog modally over owner and frees it when it closes, also when
// showing it fails. Nothing is read back from it.
void ShowConnectionsDialog(QWidget* owner);

// Shows the dialog modally. Tests replace it to answer the dialog; nullptr restores exec().
using ConnectionsDialogRunner = std::function<void(TConnectionsForm&)>;
ConnectionsDialogRunner SetConnectionsDialogRunner(ConnectionsDialogRunner runner);
