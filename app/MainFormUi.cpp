/*
 * Creates the main window's commands, controls and menus and keeps plain pointers to them in the
 * struct, while Qt's parent objects own them. The commands are made first, because the layout
 * links the connect button and the relay check boxes to them and the menus take the same objects
 * as their items. Positions are fixed pixels on a client area that cannot be resized, so the row
 * arithmetic for relays and input has to agree with the client's height. No handlers for the
 * commands are attached here, apart from the Connections menu item, which passes its click on.
 */
#include "MainFormUi.h"

#include "Action.h"
#include "ApplicationIcon.h"
#include "ApplicationTitle.h"
#include "Fonts.h"
#include "Shape.h"
#include "TypedLengthValidator.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

namespace {

// The input's row lies one relay row below the last relay.
constexpr int InputRowHeight = 23;

} // namespace

void TMainFormUi::SetupUi(QMainWindow& form) {
    // This order matters: BuildLayout and BuildMenu read the action pointers, which are still null
    // until BuildActions has run.
    BuildActions(form);
    BuildLayout(form);
    BuildMenu(form);
}

void TMainFormUi::BuildActions(QMainWindow& form) {
    // Each action is a child of the window and is also added to it, so its shortcut works while
    // the window is active even if no menu or button shows the action.
    const auto makeAction = [&form](const char* name, const char* caption, QKeySequence shortcut,
                                    const char* hint, int tag) {
        auto* action = new TAction(QString::fromLatin1(name), QString::fromLatin1(caption), &form);
        action->setShortcut(shortcut);
        action->SetHint(QString::fromLatin1(hint));
        action->SetTag(tag);
        form.addAction(action);
        return action;
    };
    ExitAction = makeAction("ExitAction", "E&xit", QKeySequence(Qt::ALT | Qt::Key_X), "", 0);
    for (int index = 0; index < RelayCount; ++index) {
        // Both byte arrays must outlive the makeAction call, which gets bare pointers into them;
        // it copies the text into a QString. Index 0 gives "Relay1Action", the caption "Relay &1",
        // the key F1 and the tag 0: names and captions count from one, tags from zero.
        const QByteArray name = "Relay" + QByteArray::number(index + 1) + "Action";
        const QByteArray caption = "Relay &" + QByteArray::number(index + 1);
        RelayActions[static_cast<size_t>(index)] = makeAction(
            name.constData(), caption.constData(), QKeySequence(Qt::Key_F1 + index), "", index);
    }
    // F10 and F12 are fixed keys, while the relays count up from F1. A relay with index 9 would
    // also get F10, and Qt triggers neither action when a shortcut is ambiguous.
    AllOffAction = makeAction("AllOffAction", "&All relays off", QKeySequence(Qt::Key_F10),
                              "All relays off", 0);
    PulseAction = makeAction("PulseAction", "&Pulse...", QKeySequence(), "Pulse a relay", 0);
    ConnectAction = makeAction("ConnectAction", "&Connect", QKeySequence(Qt::Key_F12),
                               "Connect to your VM201", 0);
    AboutAction = makeAction("AboutAction", "A&bout", QKeySequence(), "", 0);
    OneRelayAction = makeAction("OneRelayAction", "&Switch only one Relay", QKeySequence(),
                                "Switch only one Relay at one time", 0);
    ConnectionsAction = makeAction("ConnectionsAction", "&Connections...", QKeySequence(), "", 0);
    AutoReconnectAction =
        makeAction("AutoReconnectAction", "&Reconnect automatically", QKeySequence(),
                   "Connect again when the connection to the card ends", 0);
    // Only the relay actions and the one-relay mode show a check mark.
    for (TAction* action :
         {ExitAction, AllOffAction, PulseAction, ConnectAction, AboutAction, ConnectionsAction})
        action->setCheckable(false);
}

void TMainFormUi::BuildLayout(QMainWindow& form) {
    form.setWindowTitle(ApplicationTitle);
    // Tahoma where it is installed; otherwise the closest narrow sans serif of this system.
    QFont font;
    font.setFamilies(InstalledFamily({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                      QStringLiteral("DejaVu Sans")}));
    // Pixels rather than points, so that the text keeps its proportion to the fixed pixel geometry
    // below whatever the screen's resolution.
    font.setPixelSize(13);
    form.setFont(font);
    // This QPalette constructor works out all the other colours from the one button colour.
    form.setPalette(QPalette(form.palette().color(QPalette::Button)));
    form.setAutoFillBackground(true);

    auto* client = new QWidget(&form);
    client->setObjectName(QStringLiteral("ClientArea"));
    // One row per relay and one for the input.
    client->setFixedSize(280, 281 + InputRowHeight);
    form.setCentralWidget(client);

    sPanel1 = new QFrame(client);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    sPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    sPanel1->setGeometry(0, 0, 280, 73);

    ConnectButton = new QToolButton(sPanel1);
    ConnectButton->setObjectName(QStringLiteral("ConnectButton"));
    ConnectButton->setGeometry(3, 13, 63, 53);
    ConnectButton->setAutoRaise(true);
    // A click leaves the keyboard focus where it was, for example in the host field, and Tab
    // passes over the button.
    ConnectButton->setFocusPolicy(Qt::NoFocus);
    // The program gives all its windows the picture before building them; a window built on
    // its own (as in the tests) takes one of its own. Either way the button shows the same.
    if (form.windowIcon().isNull())
        form.setWindowIcon(ApplicationIcon());
    ConnectButton->setIcon(form.windowIcon());
    ConnectButton->setIconSize(QSize(32, 32));
    ConnectButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // "Disconnect" must fit under the picture in 63 pixels whatever font stands in for Tahoma.
    QFont buttonFont = font;
    buttonFont.setPixelSize(11);
    ConnectButton->setFont(buttonFont);
    LinkButton(ConnectButton, ConnectAction);

    auto* panel1 = new QWidget(sPanel1);
    panel1->setObjectName(QStringLiteral("Panel1"));
    // Begins where the button ends (3 + 63 = 66). It reaches to 66 + 235 = 301, past the outer
    // panel's 280, and Qt clips a child to its parent; the rightmost control, the port field, ends
    // at 66 + 160 + 45 = 271 and stays in view.
    panel1->setGeometry(66, 1, 235, 71);

    HostEdit = new QLineEdit(panel1);
    HostEdit->setObjectName(QStringLiteral("HostEdit"));
    HostEdit->setGeometry(6, 20, 148, 24);
    auto* hostLabel = new QLabel(QStringLiteral("&Host:"), panel1);
    hostLabel->setObjectName(QStringLiteral("HostLabel"));
    // With a buddy set, the label's mnemonic, here Alt+H, moves the focus to the field.
    hostLabel->setBuddy(HostEdit);
    hostLabel->move(6, 4);

    PortEdit = new QLineEdit(panel1);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    PortEdit->setGeometry(160, 20, 45, 24);
    PortEdit->setValidator(
        new TypedLengthValidator(PortEdit, 5, TypedLengthValidator::Characters::DigitsOnly));
    auto* portLabel = new QLabel(QStringLiteral("&Port:"), panel1);
    portLabel->setObjectName(QStringLiteral("PortLabel"));
    portLabel->setBuddy(PortEdit);
    portLabel->move(160, 4);

    AutoConnectCheckBox = new QCheckBox(QStringLiteral("&Auto-connect to VM201"), panel1);
    AutoConnectCheckBox->setObjectName(QStringLiteral("AutoConnectCheckBox"));
    AutoConnectCheckBox->setGeometry(6, 48, 192, 17);
    AutoConnectCheckBox->setToolTip(QStringLiteral("Auto-connect to VM201 on program start"));

    for (int index = 0; index < RelayCount; ++index) {
        auto* shape = new TShape(client);
        shape->setObjectName(QStringLiteral("Shape%1").arg(index + 1));
        // Shape and check box share a centre line. For index 2 the shape starts at 91 + 46 = 137
        // and is 13 high, the check box starts at 135 and is 17 high, so both are centred on
        // 143.5. A change to one offset or height needs a matching change to the other.
        shape->setGeometry(8, 91 + 23 * index, 13, 13);
        shape->SetBrushColor(QColor(128, 128, 128));
        Shapes[static_cast<size_t>(index)] = shape;

        auto* checkBox = new QCheckBox(client);
        checkBox->setObjectName(QStringLiteral("CheckBox%1").arg(index + 1));
        checkBox->setGeometry(31, 89 + 23 * index, 232, 17);
        LinkCheckBox(checkBox, RelayActions[static_cast<size_t>(index)]);
        CheckBoxes[static_cast<size_t>(index)] = checkBox;
    }

    // The input takes the row that a relay with index RelayCount would have. The row step of 23 is
    // written out here and in the loop above, and InputRowHeight adds the same amount to the
    // client's height, so the three change together.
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
    // The style is asked where a check box's caption starts, since the width of the indicator and
    // its gap differ between styles. This needs CheckBoxes[0] to exist already, so it has to
    // follow the loop.
    QStyleOptionButton checkBoxOption;
    checkBoxOption.initFrom(CheckBoxes[0]);
    const int captionIndent =
        CheckBoxes[0]
            ->style()
            ->subElementRect(QStyle::SE_CheckBoxContents, &checkBoxOption, CheckBoxes[0])
            .left();
    // The indent is added to the left and taken off the width, so the right edge stays at 263 like
    // that of the check boxes. With an indent of 20 the label starts at 51 and is 212 wide.
    InputLabel->setGeometry(31 + captionIndent, 89 + 23 * RelayCount, 232 - captionIndent, 17);

    // Each call puts the second widget right after the first, so the pairs must be given in chain
    // order: host, port, auto-connect, then the relays from first to last.
    form.setTabOrder(HostEdit, PortEdit);
    form.setTabOrder(PortEdit, AutoConnectCheckBox);
    form.setTabOrder(AutoConnectCheckBox, CheckBoxes[0]);
    for (int index = 1; index < RelayCount; ++index)
        form.setTabOrder(CheckBoxes[static_cast<size_t>(index - 1)],
                         CheckBoxes[static_cast<size_t>(index)]);

    form.move(499, 231);
}

void TMainFormUi::BuildMenu(QMainWindow& form) {
    MIFile = form.menuBar()->addMenu(QStringLiteral("&File"));
    MIFile->setObjectName(QStringLiteral("MIFile"));
    MIFile->addAction(ConnectAction);
    MIAutoReconnect = AutoReconnectAction;
    MIFile->addAction(MIAutoReconnect);
    // A separate item, not the command itself: it copies the caption once, so a later change to
    // the text or enabled state of ConnectionsAction does not reach it. Its click runs the command
    // through Execute.
    Connections1 = new QAction(ConnectionsAction->text(), MIFile);
    Connections1->setObjectName(QStringLiteral("Connections1"));
    QObject::connect(Connections1, &QAction::triggered, ConnectionsAction, &TAction::Execute);
    MIFile->addAction(Connections1);
    SavedConnectionsSeparator = MIFile->addSeparator();
    SavedConnectionsSeparator->setObjectName(QStringLiteral("N3"));
    // Hidden at first, as no saved connections stand below it yet and Exit follows directly.
    SavedConnectionsSeparator->setVisible(false);
    MIFile->addAction(ExitAction);

    MIRelay = form.menuBar()->addMenu(QStringLiteral("&Relay"));
    MIRelay->setObjectName(QStringLiteral("MIRelay"));
    for (int index = 0; index < RelayCount; ++index) {
        // The same object as the relay's command, not a copy, so its check mark, caption and
        // enabled state show in the menu without further code.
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
    // Put on the menu bar itself, so a click triggers it at once instead of opening a menu.
    form.menuBar()->addAction(About1);

    // The outer size is held at what the client area and the menu bar need.
    form.layout()->setSizeConstraint(QLayout::SetFixedSize);
}
