#include "AuthenticationFrm.h"

#include "Fonts.h"
#include "MessageBox.h"
#include "TypedLengthValidator.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>

#include <algorithm>

namespace {

// Shows every password character as "*".
class AsteriskPasswordStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Sized to its text when the dialog is first shown (ApplyLook).
QLabel* AutoSizedLabel(const QString& text, QWidget* parent, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    return label;
}

} // namespace

TAuthenticationForm::TAuthenticationForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("AuthenticationForm"));
    setWindowTitle(QStringLiteral("Authentication required"));
    setFixedSize(197, 158);

    txtUsername = new QLineEdit(this);
    txtUsername->setObjectName(QStringLiteral("txtUsername"));
    txtUsername->setGeometry(81, 35, 90, 21);
    txtUsername->setValidator(new TypedLengthValidator(txtUsername, MaxTypedLength));

    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setGeometry(81, 62, 90, 21);
    txtPassword->setValidator(new TypedLengthValidator(txtPassword, MaxTypedLength));
    txtPassword->setEchoMode(QLineEdit::Password);
    auto* passwordStyle = new AsteriskPasswordStyle();
    passwordStyle->setParent(this);
    txtPassword->setStyle(passwordStyle);

    btnAuthenticate = new QPushButton(QStringLiteral("&OK"), this);
    btnAuthenticate->setObjectName(QStringLiteral("btnAuthenticate"));
    btnAuthenticate->setGeometry(16, 112, 75, 25);
    btnAuthenticate->setDefault(true);
    connect(btnAuthenticate, &QPushButton::clicked, this, &QDialog::accept);

    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(97, 112, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    Label1 = AutoSizedLabel(QStringLiteral("Enter your credentials"), this, 16, 16);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = AutoSizedLabel(QStringLiteral("&User name"), this, 16, 38);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setBuddy(txtUsername);
    Label3 = AutoSizedLabel(QStringLiteral("&Password"), this, 16, 65);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setBuddy(txtPassword);

    SavePasswordCheckBox = new QCheckBox(QStringLiteral("Save password"), this);
    SavePasswordCheckBox->setObjectName(QStringLiteral("SavePasswordCheckBox"));
    SavePasswordCheckBox->setGeometry(16, 89, 97, 17);

    setTabOrder(txtUsername, txtPassword);
    setTabOrder(txtPassword, SavePasswordCheckBox);
    setTabOrder(SavePasswordCheckBox, btnAuthenticate);
    setTabOrder(btnAuthenticate, btnCancel);

    RunModal = [](TAuthenticationForm& form) { return form.exec(); };
}

QString TAuthenticationForm::Username() const {
    return txtUsername->text();
}

QString TAuthenticationForm::Password() const {
    return txtPassword->text();
}

int TAuthenticationForm::ShowModal() {
    return RunModal(*this);
}

void TAuthenticationForm::done(int result) {
    if (result == QDialog::Accepted && !ValidateCredentials())
        return;
    QDialog::done(result);
}

bool TAuthenticationForm::ValidateCredentials() {
    if (txtUsername->text().isEmpty() || txtPassword->text().isEmpty()) {
        MessageBox::ShowError(this, QStringLiteral("Error"),
                              QStringLiteral("Please enter a username and password"));
        return false;
    }
    return true;
}

void TAuthenticationForm::keyPressEvent(QKeyEvent* event) {
    // No button answers Escape: the dialog closes only by OK, Cancel or its close box.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAuthenticationForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!FShownBefore) {
        FShownBefore = true;
        ApplyLook();
        txtUsername->setFocus();
    }
}

// The dialog exists from the start of the run, but its font is needed only once it shows:
// set while the program starts, a font that nothing else uses would be looked up and its
// text measured before the main window can show. Here it is still before the first paint.
void TAuthenticationForm::ApplyLook() {
    // MS Sans Serif where it is installed; otherwise the closest narrow sans serif of this
    // system, as the main window does for its font (the system's own stand-in is often wider).
    QFont look;
    look.setFamilies(
        InstalledFamily({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                         QStringLiteral("DejaVu Sans")}));
    look.setPointSize(8);
    setFont(look);
    for (QLabel* label : {Label1, Label2, Label3})
        label->adjustSize();
    // Whatever font stands in, "Save password" shows whole: the box grows to its caption, as
    // far as the dialog's edge, and is never narrower than laid out.
    QCheckBox* box = SavePasswordCheckBox;
    const int wanted = std::max(box->width(), box->sizeHint().width());
    box->resize(std::min(wanted, width() - box->x()), box->height());
}
