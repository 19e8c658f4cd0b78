#include "Connections.h"

#include "ExceptionHandler.h"
#include "VM201ConnectionsGrid.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>

namespace {

constexpr int RowCount = 5;
constexpr int RowSpacing = 27;
constexpr int FirstRowTop = 27;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    // The sizes fit the text in Tahoma; a wider fallback font must not cut the text off.
    label->resize(label->sizeHint().expandedTo(geometry.size()));
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& text, QRect geometry) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // The dialog has no default button. A QDialog makes its first auto-default button the
    // default when shown (and a focused one while it has focus), and Enter in any edit would
    // then click it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

ConnectionsDialogRunner& Runner() {
    static ConnectionsDialogRunner runner;
    return runner;
}

} // namespace

TConnectionsForm::TConnectionsForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("ConnectionsForm"));
    setWindowTitle(QStringLiteral("Connections"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setStyleHint(QFont::SansSerif);
    tahoma.setPixelSize(11);
    setFont(tahoma);
    QPalette buttonFace = palette();
    buttonFace.setBrush(QPalette::Window, buttonFace.button());
    setPalette(buttonFace);
    setFixedSize(839, 656);

    Label1 = MakeLabel(this, "Label1", QStringLiteral("Name"), QRect(8, 8, 27, 13));
    Label2 = MakeLabel(this, "Label2", QStringLiteral("Host (IP)"), QRect(135, 8, 43, 13));
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Port"), QRect(239, 8, 20, 13));

    QLineEdit** connectEdits[RowCount] = {&ConnectEdit1, &ConnectEdit2, &ConnectEdit3,
                                          &ConnectEdit4, &ConnectEdit5};
    QLineEdit** hostEdits[RowCount] = {&HostEdit1, &HostEdit2, &HostEdit3, &HostEdit4, &HostEdit5};
    QLineEdit** portEdits[RowCount] = {&PortEdit1, &PortEdit2, &PortEdit3, &PortEdit4, &PortEdit5};
    QCheckBox** activeBoxes[RowCount] = {&ActiveCB1, &ActiveCB2, &ActiveCB3, &ActiveCB4,
                                         &ActiveCB5};
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (int index = 0; index < RowCount; ++index) {
        const int top = FirstRowTop + RowSpacing * index;
        const QString number = QString::number(index + 1);
        *connectEdits[index] =
            MakeEdit(this, QStringLiteral("ConnectEdit") + number,
                     QStringLiteral("Connection ") + number, QRect(8, top, 121, 21));
        *hostEdits[index] = MakeEdit(this, QStringLiteral("HostEdit") + number,
                                     QStringLiteral("127.0.0.1"), QRect(135, top, 98, 21));
        QLineEdit* portEdit = MakeEdit(this, QStringLiteral("PortEdit") + number,
                                       QStringLiteral("9760"), QRect(239, top, 45, 21));
        portEdit->setMaxLength(5);
        portEdit->setValidator(new QRegularExpressionValidator(digits, portEdit));
        *portEdits[index] = portEdit;
        auto* active = new QCheckBox(QStringLiteral("active"), this);
        active->setObjectName(QStringLiteral("ActiveCB") + number);
        active->setGeometry(290, top + 2, 97, 17);
        active->setProperty("Tag", index + 1);
        *activeBoxes[index] = active;
    }

    OKButton = MakeButton(this, "OKButton", QStringLiteral("&OK"), QRect(103, 168, 75, 25));
    connect(OKButton, &QPushButton::clicked, this,
            [this] { platform::Guarded([this] { done(mrOk); }); });
    CancelButton =
        MakeButton(this, "CancelButton", QStringLiteral("&Cancel"), QRect(184, 168, 75, 25));
    connect(CancelButton, &QPushButton::clicked, this,
            [this] { platform::Guarded([this] { done(mrCancel); }); });

    VM201ConnectionsGrid = new TVM201ConnectionsGrid(this);
    VM201ConnectionsGrid->setGeometry(8, 216, 364, 145);
    VM201ConnectionsGrid->SetDefaultColWidth(26);
    VM201ConnectionsGrid->SetDefaultRowHeight(22);
    VM201ConnectionsGrid->SetOptions(goFixedVertLine | goHorzLine);
    const int designWidths[] = {121, 121, 45, 45};
    for (int column = 0; column < 4; ++column)
        VM201ConnectionsGrid->SetColWidths(column, designWidths[column]);

    QWidget* previous = OKButton;
    const auto follow = [&previous, this](QWidget* next) {
        setTabOrder(previous, next);
        previous = next;
    };
    follow(CancelButton);
    for (int index = 0; index < RowCount; ++index) {
        follow(*connectEdits[index]);
        follow(*hostEdits[index]);
        follow(*portEdits[index]);
        follow(*activeBoxes[index]);
    }
    follow(VM201ConnectionsGrid);
}

void TConnectionsForm::reject() {
    done(mrCancel);
}

void TConnectionsForm::keyPressEvent(QKeyEvent* event) {
    // Neither button is the cancel button, so Escape does not close the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TConnectionsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    OKButton->setFocus();
}

void ShowConnectionsDialog(QWidget* owner) {
    QPointer<TConnectionsForm> dialog = new TConnectionsForm(owner);
    const auto freeDialog = qScopeGuard([&dialog] { delete dialog.data(); });
    if (Runner())
        Runner()(*dialog);
    else
        dialog->exec();
}

ConnectionsDialogRunner SetConnectionsDialogRunner(ConnectionsDialogRunner runner) {
    ConnectionsDialogRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}
