#include "Main.h"

#include "Application.h"
#include "ApplicationIcon.h"
#include "ApplicationTitle.h"
#include "CardSession.h"
#include "Conversion.h"
#include "ExceptionHandler.h"
#include "Fonts.h"
#include "FormPlace.h"
#include "Shape.h"
#include "TypedLengthValidator.h"
#include "VM201.h"
#include "WindowCommandLine.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

// Resources of a static library must be registered by name, outside any namespace.
static void InitResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {

// The input's row lies one relay row below the last relay.
constexpr int InputRowHeight = 23;

template <typename Method> std::function<void(TAction&)> Execute(TMainForm* form, Method method) {
    return [form, method](TAction& sender) { (form->*method)(sender); };
}

} // namespace

TMainForm::TMainForm(TApplication& owner)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      FApplication(owner) {
    owner.InsertComponent(this);
    InitResources();
    setObjectName(QStringLiteral("MainForm"));
    setAttribute(Qt::WA_QuitOnClose);
    BuildActions();
    BuildLayout();
    BuildMenu();
    FormPlace1 = new TFormPlace(this, owner.Location());
    FormPlace1->setObjectName(QStringLiteral("FormPlace1"));
    FormPlace1->SetIdentifier(QStringLiteral("MainForm"));
    FormPlace1->SetRoot(QStringLiteral("Vanterm\\"));
    FormPlace1->SetSection(QStringLiteral("VM201"));
    FormPlace1->SetUseRegistry(true);

    HostEdit->setText(QStringLiteral("127.0.0.1"));
    PortEdit->setText(QString::number(TVM201::DefaultPort));
    FUsername.clear();
    FSavePassword = false;
    FPassword.clear();
    FActiveConnection = -1;
    BuildConnection();
}

void TMainForm::BuildActions() {
    const auto makeAction = [this](const char* name, const char* caption, QKeySequence shortcut,
                                   const char* hint, int tag) {
        auto* action = new TAction(QString::fromLatin1(name), QString::fromLatin1(caption), this);
        action->setShortcut(shortcut);
        action->SetHint(QString::fromLatin1(hint));
        action->SetTag(tag);
        addAction(action);
        return action;
    };
    ExitAction = makeAction("ExitAction", "E&xit", QKeySequence(Qt::ALT | Qt::Key_X), "", 0);
    ExitAction->OnExecute = Execute(this, &TMainForm::ExitActionExecute);
    for (int index = 0; index < RelayCount; ++index) {
        const QByteArray name = "Relay" + QByteArray::number(index + 1) + "Action";
        const QByteArray caption = "Relay &" + QByteArray::number(index + 1);
        RelayActions[static_cast<size_t>(index)] = makeAction(
            name.constData(), caption.constData(), QKeySequence(Qt::Key_F1 + index), "", index);
        RelayActions[static_cast<size_t>(index)]->OnExecute =
            Execute(this, &TMainForm::ToggleActionExecute);
    }
    AllOffAction = makeAction("AllOffAction", "&All relays off", QKeySequence(Qt::Key_F10),
                              "All relays off", 0);
    AllOffAction->OnExecute = Execute(this, &TMainForm::AllOffActionExecute);
    PulseAction = makeAction("PulseAction", "&Pulse...", QKeySequence(), "Pulse a relay", 0);
    PulseAction->OnExecute = Execute(this, &TMainForm::PulseActionExecute);
    ConnectAction = makeAction("ConnectAction", "&Connect", QKeySequence(Qt::Key_F12),
                               "Connect to your VM201", 0);
    ConnectAction->OnExecute = Execute(this, &TMainForm::ConnectActionExecute);
    AboutAction = makeAction("AboutAction", "A&bout", QKeySequence(), "", 0);
    AboutAction->OnExecute = Execute(this, &TMainForm::AboutActionExecute);
    OneRelayAction = makeAction("OneRelayAction", "&Switch only one Relay", QKeySequence(),
                                "Switch only one Relay at one time", 0);
    OneRelayAction->OnExecute = Execute(this, &TMainForm::OneRelayActionExecute);
    ConnectionsAction = makeAction("ConnectionsAction", "&Connections...", QKeySequence(), "", 0);
    ConnectionsAction->OnExecute = Execute(this, &TMainForm::ConnectionsActionExecute);
    AutoReconnectAction =
        makeAction("AutoReconnectAction", "&Reconnect automatically", QKeySequence(),
                   "Connect again when the connection to the card ends", 0);
    AutoReconnectAction->OnExecute = Execute(this, &TMainForm::AutoReconnectActionExecute);
    // Only the relay actions and the one-relay mode show a check mark.
    for (TAction* action :
         {ExitAction, AllOffAction, PulseAction, ConnectAction, AboutAction, ConnectionsAction})
        action->setCheckable(false);
}

void TMainForm::BuildLayout() {
    setWindowTitle(ApplicationTitle);
    // Tahoma where it is installed; otherwise the closest narrow sans serif of this system.
    QFont font;
    font.setFamilies(InstalledFamily({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                      QStringLiteral("DejaVu Sans")}));
    font.setPixelSize(13);
    setFont(font);
    setPalette(QPalette(palette().color(QPalette::Button)));
    setAutoFillBackground(true);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    // One row per relay and one for the input.
    client->setFixedSize(280, 281 + InputRowHeight);
    setCentralWidget(client);

    sPanel1 = new QFrame(client);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    sPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    sPanel1->setGeometry(0, 0, 280, 73);

    ConnectButton = new QToolButton(sPanel1);
    ConnectButton->setObjectName(QStringLiteral("ConnectButton"));
    ConnectButton->setGeometry(3, 13, 63, 53);
    ConnectButton->setAutoRaise(true);
    ConnectButton->setFocusPolicy(Qt::NoFocus);
    // The program gives all its windows the picture before building them; a window built on
    // its own (as in the tests) takes one of its own. Either way the button shows the same.
    if (windowIcon().isNull())
        setWindowIcon(ApplicationIcon());
    ConnectButton->setIcon(windowIcon());
    ConnectButton->setIconSize(QSize(32, 32));
    ConnectButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // "Disconnect" must fit under the picture in 63 pixels whatever font stands in for Tahoma.
    QFont buttonFont = font;
    buttonFont.setPixelSize(11);
    ConnectButton->setFont(buttonFont);
    LinkButton(ConnectButton, ConnectAction);

    Panel1 = new QWidget(sPanel1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(66, 1, 235, 71);

    HostEdit = new QLineEdit(Panel1);
    HostEdit->setObjectName(QStringLiteral("HostEdit"));
    HostEdit->setGeometry(6, 20, 148, 24);
    connect(HostEdit, &QLineEdit::returnPressed, this,
            [this] { platform::Guarded([this] { HostEditKeyPress(); }); });
    HostLabel = new QLabel(QStringLiteral("&Host:"), Panel1);
    HostLabel->setObjectName(QStringLiteral("HostLabel"));
    HostLabel->setBuddy(HostEdit);
    HostLabel->move(6, 4);

    PortEdit = new QLineEdit(Panel1);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    PortEdit->setGeometry(160, 20, 45, 24);
    PortEdit->setValidator(
        new TypedLengthValidator(PortEdit, 5, TypedLengthValidator::Characters::DigitsOnly));
    PortLabel = new QLabel(QStringLiteral("&Port:"), Panel1);
    PortLabel->setObjectName(QStringLiteral("PortLabel"));
    PortLabel->setBuddy(PortEdit);
    PortLabel->move(160, 4);

    AutoConnectCheckBox = new QCheckBox(QStringLiteral("&Auto-connect to VM201"), Panel1);
    AutoConnectCheckBox->setObjectName(QStringLiteral("AutoConnectCheckBox"));
    AutoConnectCheckBox->setGeometry(6, 48, 192, 17);
    AutoConnectCheckBox->setToolTip(QStringLiteral("Auto-connect to VM201 on program start"));

    for (int index = 0; index < RelayCount; ++index) {
        auto* shape = new TShape(client);
        shape->setObjectName(QStringLiteral("Shape%1").arg(index + 1));
        shape->setGeometry(8, 91 + 23 * index, 13, 13);
        shape->SetBrushColor(QColor(128, 128, 128));
        Shapes[static_cast<size_t>(index)] = shape;

        auto* checkBox = new QCheckBox(client);
        checkBox->setObjectName(QStringLiteral("CheckBox%1").arg(index + 1));
        checkBox->setGeometry(31, 89 + 23 * index, 232, 17);
        LinkCheckBox(checkBox, RelayActions[static_cast<size_t>(index)]);
        CheckBoxes[static_cast<size_t>(index)] = checkBox;
    }

    InputShape = new TShape(client);
    InputShape->setObjectName(QStringLiteral("InputShape"));
    InputShape->setGeometry(8, 91 + 23 * RelayCount, 13, 13);
    InputShape->SetBrushColor(QColor(128, 128, 128));
    // A label where the relays have check boxes: the input is shown, never switched. It lines
    // up with the check boxes' captions.
    InputLabel = new QLabel(client);
    InputLabel->setObjectName(QStringLiteral("InputLabel"));
    InputLabel->setTextFormat(Qt::PlainText);
    InputLabel->setText(QStringLiteral("Input"));
    QStyleOptionButton checkBoxOption;
    checkBoxOption.initFrom(CheckBoxes[0]);
    const int captionIndent =
        CheckBoxes[0]
            ->style()
            ->subElementRect(QStyle::SE_CheckBoxContents, &checkBoxOption, CheckBoxes[0])
            .left();
    InputLabel->setGeometry(31 + captionIndent, 89 + 23 * RelayCount, 232 - captionIndent, 17);

    setTabOrder(HostEdit, PortEdit);
    setTabOrder(PortEdit, AutoConnectCheckBox);
    setTabOrder(AutoConnectCheckBox, CheckBoxes[0]);
    for (int index = 1; index < RelayCount; ++index)
        setTabOrder(CheckBoxes[static_cast<size_t>(index - 1)],
                    CheckBoxes[static_cast<size_t>(index)]);

    move(499, 231);
}

void TMainForm::BuildMenu() {
    MIFile = menuBar()->addMenu(QStringLiteral("&File"));
    MIFile->setObjectName(QStringLiteral("MIFile"));
    MIConnect = ConnectAction;
    MIFile->addAction(MIConnect);
    MIAutoReconnect = AutoReconnectAction;
    MIFile->addAction(MIAutoReconnect);
    // A menu item of its own, hidden, for a command that stays available to code.
    Connections1 = new QAction(ConnectionsAction->text(), MIFile);
    Connections1->setObjectName(QStringLiteral("Connections1"));
    Connections1->setVisible(false);
    connect(Connections1, &QAction::triggered, ConnectionsAction, &TAction::Execute);
    MIFile->addAction(Connections1);
    MIExit = ExitAction;
    MIFile->addAction(MIExit);

    MIRelay = menuBar()->addMenu(QStringLiteral("&Relay"));
    MIRelay->setObjectName(QStringLiteral("MIRelay"));
    for (int index = 0; index < RelayCount; ++index) {
        MIRelays[static_cast<size_t>(index)] = RelayActions[static_cast<size_t>(index)];
        MIRelay->addAction(MIRelays[static_cast<size_t>(index)]);
    }
    MIRelay->addSeparator()->setObjectName(QStringLiteral("N1"));
    MIPulse = PulseAction;
    MIRelay->addAction(MIPulse);
    MIAllrelaysoff = AllOffAction;
    MIRelay->addAction(MIAllrelaysoff);
    MIRelay->addSeparator()->setObjectName(QStringLiteral("N2"));
    OneRelayMI = OneRelayAction;
    MIRelay->addAction(OneRelayMI);

    About1 = AboutAction;
    menuBar()->addAction(About1);

    // The outer size is held at what the client area and the menu bar need.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TMainForm::AfterConstruction() {
    platform::Guarded([this] { FormCreate(); });
    show();
    HostEdit->setFocus();
    RefreshActions();
}

void TMainForm::FormCreate() {
    ReadPlacementAndSettings();
    ParseCommandLine();
    if (AutoConnectCheckBox->isChecked())
        ConnectActionExecute(*ConnectAction);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool closing = false;
    platform::Guarded([&] { closing = CloseSavingSettings(); });
    event->setAccepted(closing);
}

void TMainForm::FormClose() {
    KeepStoreFileAside();
    FormPlace1->Write();
    SaveSettings();
}

// Command-line values override what the settings loaded; setting the one-relay mode here runs
// no handler, so nothing is sent.
void TMainForm::ParseCommandLine() {
    const TCommandLineOptions options = ParseCommandLineOptions(FApplication.Arguments());
    if (options.Host)
        HostEdit->setText(*options.Host);
    if (options.Port)
        PortEdit->setText(*options.Port);
    if (options.OneRelay)
        OneRelayAction->SetChecked(*options.OneRelay);
}

void TMainForm::ConnectActionExecute(TAction&) {
    if (FConnection->Disconnect())
        return;
    FConnection->Connect(HostEdit->text(), StrToInt(PortEdit->text().toStdString()));
}

void TMainForm::ExitActionExecute(TAction&) {
    close();
}

void TMainForm::HostEditKeyPress() {
    ConnectActionExecute(*ConnectAction);
}
