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
#include <QScreen>

#include <algorithm>

namespace {

constexpr int RowCount = 5;
// The client area as laid out.
const QSize DesignedSize(839, 656);
// Room the window manager's frame takes around the client area, at most: the title bar and
// the borders, which Qt knows only once the dialog is shown.
const QSize FrameAllowance(16, 40);
// Space kept to the right of and below the last control when the dialog is reduced.
constexpr int Margin = 8;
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

const QString CheckedText = QStringLiteral(".");

struct RowControls {
    QLineEdit* name;
    QLineEdit* host;
    QLineEdit* port;
    QCheckBox* active;
};

// The edits of row (1 to 5).
RowControls Row(const TConnectionsForm& form, int row) {
    switch (row) {
    case 1:
        return {form.ConnectEdit1, form.HostEdit1, form.PortEdit1, form.ActiveCB1};
    case 2:
        return {form.ConnectEdit2, form.HostEdit2, form.PortEdit2, form.ActiveCB2};
    case 3:
        return {form.ConnectEdit3, form.HostEdit3, form.PortEdit3, form.ActiveCB3};
    case 4:
        return {form.ConnectEdit4, form.HostEdit4, form.PortEdit4, form.ActiveCB4};
    default:
        return {form.ConnectEdit5, form.HostEdit5, form.PortEdit5, form.ActiveCB5};
    }
}

// The edit that shows the grid's column (0 name, 1 host, 2 port); nullptr for the check column.
QLineEdit* EditOfColumn(const RowControls& controls, int column) {
    switch (column) {
    case 0:
        return controls.name;
    case 1:
        return controls.host;
    case 2:
        return controls.port;
    default:
        return nullptr;
    }
}

// Plain decimal digits, 1 to 65535. Either view can hold other text: the grid's cells take
// anything, and text put into an edit from the grid passes no validator.
std::optional<uint32_t> PortOf(const QString& text) {
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    uint32_t value = 0;
    for (const QChar character : text) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(character.unicode() - u'0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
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
    setFixedSize(DesignedSize);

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
            [this] { platform::Guarded([this] { OKButtonClick(); }); });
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

    LinkViews();
    SetConnections(DefaultSavedConnections());
}

void TConnectionsForm::SetConnections(const TSavedConnections& connections) {
    FConnections = connections;
    for (int row = 1; row <= SavedConnectionCount; ++row) {
        const TSavedConnection& saved = connections[static_cast<size_t>(row - 1)];
        const RowControls controls = Row(*this, row);
        controls.name->setText(saved.Connection.Hostname);
        controls.host->setText(saved.Connection.Host);
        controls.port->setText(QString::number(saved.Connection.Port));
        controls.active->setChecked(saved.Active);
        CopyRowToGrid(row);
        VM201ConnectionsGrid->SetCells(3, row, saved.Connection.OneRelay ? CheckedText : QString());
    }
}

TSavedConnections TConnectionsForm::Connections() const {
    TSavedConnections connections = FConnections;
    for (int row = 1; row <= SavedConnectionCount; ++row) {
        TSavedConnection& saved = connections[static_cast<size_t>(row - 1)];
        const RowControls controls = Row(*this, row);
        saved.Connection.Hostname = controls.name->text();
        saved.Connection.Host = controls.host->text().trimmed();
        saved.Connection.Port = PortOf(controls.port->text()).value_or(0);
        saved.Connection.OneRelay = VM201ConnectionsGrid->Cells(3, row).trimmed() == CheckedText;
        saved.Active = controls.active->isChecked();
    }
    return connections;
}

std::optional<QString> TConnectionsForm::Refusal() const {
    for (int row = 1; row <= SavedConnectionCount; ++row) {
        const RowControls controls = Row(*this, row);
        const QString which = QStringLiteral("Row %1 (\"%2\")").arg(row).arg(controls.name->text());
        // Every row's port is stored as a number, so an inactive row needs a usable one too.
        if (!PortOf(controls.port->text()))
            return QStringLiteral("%1: the port \"%2\" is not a number from 1 to 65535.")
                .arg(which, controls.port->text());
        if (controls.active->isChecked() && controls.host->text().trimmed().isEmpty())
            return QStringLiteral("%1 is active but has no host.").arg(which);
    }
    return std::nullopt;
}

void TConnectionsForm::OKButtonClick() {
    if (const std::optional<QString> refusal = Refusal()) {
        if (OnRefused)
            OnRefused(*refusal);
        return;
    }
    done(mrOk);
}

void TConnectionsForm::LinkViews() {
    for (int row = 1; row <= SavedConnectionCount; ++row) {
        const RowControls controls = Row(*this, row);
        for (QLineEdit* edit : {controls.name, controls.host, controls.port})
            connect(edit, &QLineEdit::textChanged, this,
                    [this, row] { platform::Guarded([this, row] { CopyRowToGrid(row); }); });
    }
    connect(VM201ConnectionsGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        platform::Guarded([this, item] { GridCellChanged(item->row(), item->column()); });
    });
    // Creating the grid's window puts its own names and ports into the cells; the connections
    // go back in.
    connect(VM201ConnectionsGrid, &TVM201ConnectionsGrid::WindowCreated, this, [this] {
        platform::Guarded([this] {
            for (int row = 1; row <= SavedConnectionCount; ++row)
                CopyRowToGrid(row);
        });
    });
}

void TConnectionsForm::CopyRowToGrid(int row) {
    const RowControls controls = Row(*this, row);
    for (int column = 0; column < 3; ++column) {
        const QString text = EditOfColumn(controls, column)->text();
        // Unchanged cells are left alone, so the copy does not echo back.
        if (VM201ConnectionsGrid->Cells(column, row) != text)
            VM201ConnectionsGrid->SetCells(column, row, text);
    }
}

void TConnectionsForm::GridCellChanged(int row, int column) {
    if (VM201ConnectionsGrid->CreatingWindow() || row < 1 || row > SavedConnectionCount)
        return;
    QLineEdit* edit = EditOfColumn(Row(*this, row), column);
    if (edit == nullptr)
        return;
    const QString text = VM201ConnectionsGrid->Cells(column, row);
    // A port edit keeps five characters: the shortened text then goes back to the cell.
    if (edit->text() != text)
        edit->setText(text);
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

void TConnectionsForm::FitToScreen() {
    const QScreen* shownOn = screen();
    if (shownOn == nullptr)
        return;
    const QSize available = shownOn->availableGeometry().size() - FrameAllowance;
    // Never smaller than what holds every control, so that all of them stay reachable.
    QRect controls;
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        controls |= child->geometry();
    const QSize least = QSize(controls.right() + 1, controls.bottom() + 1) + QSize(Margin, Margin);
    setFixedSize(DesignedSize.boundedTo(available).expandedTo(least));
    // The client area kept where the frame fits around it on the available area, so that the
    // title bar stays on the screen too.
    const QMargins frame(Margin, FrameAllowance.height() - Margin, Margin, Margin);
    const QRect room = shownOn->availableGeometry().marginsRemoved(frame);
    QRect client(geometry().topLeft(), size());
    client.moveRight(std::min(client.right(), room.right()));
    client.moveBottom(std::min(client.bottom(), room.bottom()));
    client.moveLeft(std::max(client.left(), room.left()));
    client.moveTop(std::max(client.top(), room.top()));
    setGeometry(client);
}

void TConnectionsForm::showEvent(QShowEvent* event) {
    FitToScreen();
    QDialog::showEvent(event);
    OKButton->setFocus();
}

bool ShowConnectionsDialog(QWidget* owner, TSavedConnections& connections,
                           std::function<void(const QString& text)> refused) {
    QPointer<TConnectionsForm> dialog = new TConnectionsForm(owner);
    const auto freeDialog = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->SetConnections(connections);
    dialog->OnRefused = std::move(refused);
    if (Runner())
        Runner()(*dialog);
    else
        dialog->exec();
    if (dialog.isNull() || dialog->result() != TConnectionsForm::mrOk)
        return false;
    connections = dialog->Connections();
    return true;
}

ConnectionsDialogRunner SetConnectionsDialogRunner(ConnectionsDialogRunner runner) {
    ConnectionsDialogRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}
