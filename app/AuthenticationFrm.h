#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in dialog. One instance lives for the whole run and is shown whenever the card asks
// for credentials; the main window fills it before and reads it back after every showing.
class TAuthenticationForm : public QDialog {
    Q_OBJECT
public:
    // The width of a credential in the card's sign-in frames.
    static constexpr int MaxTypedLength = 9;

    explicit TAuthenticationForm(QWidget* parent = nullptr);

    QString Username() const;
    QString Password() const;

    QLineEdit* txtUsername;
    QLineEdit* txtPassword;
    QPushButton* btnAuthenticate;
    QPushButton* btnCancel;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QCheckBox* SavePasswordCheckBox;

    // Shows the dialog modally and returns its result. Tests replace it to answer the dialog
    // (possibly after running a nested event loop of their own); by default it is exec().
    std::function<int(TAuthenticationForm&)> RunModal;
    int ShowModal();

    // The close query: an OK is refused while a field is empty.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool ValidateCredentials();
    void ApplyLook();

    bool FShownBefore = false;
};
