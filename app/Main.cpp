#include "Main.h"

#include "Application.h"
#include "ApplicationIcon.h"
#include "ApplicationTitle.h"
#include "CardSession.h"
#include "Conversion.h"
#include "ExceptionHandler.h"
#include "Fonts.h"
#include "FormPlace.h"
#include "HostAndPort.h"
#include "Shape.h"
#include "TypedLengthValidator.h"
#include "VM201.h"
#include "WindowCommandLine.h"
#include "WindowTitle.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

#include <algorithm>

namespace {

// Room the title bar's buttons and icon take from the window's width.
constexpr int TitleBarButtonsWidth = 90;

template <typename Method> std::function<void(TAction&)> Execute(TMainForm* form, Method method) {
    return [form, method](TAction& sender) { (form->*method)(sender); };
}

} // namespace

TMainForm::TMainForm(TApplication& owner)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      FApplication(owner) {
    setObjectName(QStringLiteral("MainForm"));
    setAttribute(Qt::WA_QuitOnClose);
    FUi.SetupUi(*this);
    BindCommands();
    FormPlace1 = new TFormPlace(this, owner.Location());
    FormPlace1->setObjectName(QStringLiteral("FormPlace1"));
    FormPlace1->SetIdentifier(QStringLiteral("MainForm"));
    FormPlace1->SetRoot(QStringLiteral("Vanterm\\"));
    FormPlace1->SetSection(QStringLiteral("VM201"));
    FormPlace1->SetUseRegistry(true);

    FUi.HostEdit->setText(QStringLiteral("127.0.0.1"));
    FUi.PortEdit->setText(QString::number(TVM201::DefaultPort));
    FSavedConnections = new TSavedConnectionsMenu(
        *FUi.MIFile, *FUi.ExitAction, *FUi.SavedConnectionsSeparator, owner.Location(), *this);
    FSavedConnections->OnChosen = [this](int index) { ConnectToSavedConnection(index); };
    FSignIn = std::make_unique<TSignIn>(
        *this, [this] { return FApplication.AuthenticationForm; },
        [this] { return CredentialsInUse(); },
        [this](const TSignInCredentials& credentials) { KeepCredentials(credentials); },
        [this] { return UnaskedCredentials(); });
    BuildConnection();
    connect(&FConnection->Session(), &TCardSession::NamesChanged, this,
            [this] { platform::Guarded([this] { ShowNames(); }); });
}

void TMainForm::BindCommands() {
    FUi.ExitAction->OnExecute = Execute(this, &TMainForm::ExitActionExecute);
    for (TAction* action : FUi.RelayActions)
        action->OnExecute = Execute(this, &TMainForm::ToggleActionExecute);
    FUi.AllOffAction->OnExecute = Execute(this, &TMainForm::AllOffActionExecute);
    FUi.PulseAction->OnExecute = Execute(this, &TMainForm::PulseActionExecute);
    FUi.ConnectAction->OnExecute = Execute(this, &TMainForm::ConnectActionExecute);
    FUi.AboutAction->OnExecute = Execute(this, &TMainForm::AboutActionExecute);
    FUi.OneRelayAction->OnExecute = Execute(this, &TMainForm::OneRelayActionExecute);
    FUi.ConnectionsAction->OnExecute = Execute(this, &TMainForm::ConnectionsActionExecute);
    FUi.AutoReconnectAction->OnExecute = Execute(this, &TMainForm::AutoReconnectActionExecute);
    connect(FUi.HostEdit, &QLineEdit::returnPressed, this,
            [this] { platform::Guarded([this] { HostEditKeyPress(); }); });
}

TMainForm::~TMainForm() = default;

void TMainForm::AfterConstruction() {
    // Only a window whose constructor has finished goes to the application: one that threw
    // has been freed already, and the application would free it a second time. The window
    // comes first, so the application frees it last.
    FApplication.InsertComponent(this);
    if (FSessionToHandOver)
        FApplication.InsertComponent(FSessionToHandOver.release());
    platform::Guarded([this] { FormCreate(); });
    show();
    FUi.HostEdit->setFocus();
    RefreshActions();
}

void TMainForm::FormCreate() {
    FSavedConnections->Read();
    ReadPlacementAndSettings();
    ParseCommandLine();
    if (FUi.AutoConnectCheckBox->isChecked())
        ConnectActionExecute(*FUi.ConnectAction);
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
        FUi.HostEdit->setText(*options.Host);
    if (options.Port)
        FUi.PortEdit->setText(*options.Port);
    if (options.OneRelay) {
        FOneRelaySetting = *options.OneRelay;
        ShowOneRelayMode();
    }
}

void TMainForm::ConnectActionExecute(TAction&) {
    if (FConnection->Disconnect())
        return;
    const QString host = FUi.HostEdit->text();
    const int32_t port = StrToInt(FUi.PortEdit->text().toStdString());
    // The host and port of a saved card are that card, however they were entered; any other
    // signs in with the credentials of the run.
    const std::optional<int> card = FSavedConnections->ConnectionAt(host, port);
    if (card != FSavedConnections->InUse()) {
        FSavedConnections->SetInUse(card);
        ShowOneRelayMode();
    }
    FSignIn->Begin();
    FConnection->Connect(host, port);
}

void TMainForm::ExitActionExecute(TAction&) {
    close();
}

void TMainForm::HostEditKeyPress() {
    ConnectActionExecute(*FUi.ConnectAction);
}

TSignInCredentials TMainForm::CredentialsInUse() const {
    return FSavedConnections->Credentials().value_or(FRunCredentials);
}

// A saved connection keeps its sign-in at once; those of the run are stored at close.
void TMainForm::KeepCredentials(const TSignInCredentials& credentials) {
    if (FSavedConnections->InUse())
        FSavedConnections->KeepCredentials(credentials);
    else
        FRunCredentials = credentials;
}

// A password the card refused is wrong for it: kept, it would go out again by itself (a saved
// card's at its next connection, the run's on a reconnection) and fill the dialog. Forgotten,
// the dialog asks for the new one with the user name filled in; a saved card's is forgotten in
// the store at once, the run's at the next save.
void TMainForm::ForgetRefusedPassword(const QString& refused) {
    TSignInCredentials credentials = CredentialsInUse();
    if (refused.isEmpty() || credentials.Password != refused)
        return;
    credentials.Password.clear();
    KeepCredentials(credentials);
}

std::optional<TSignInCredentials> TMainForm::UnaskedCredentials() const {
    const std::optional<TSignInCredentials> saved = FSavedConnections->Credentials();
    if (!saved || !saved->SavePassword || saved->UserName.isEmpty() || saved->Password.isEmpty())
        return std::nullopt;
    return saved;
}

void TMainForm::ShowOneRelayMode() {
    const TSavedConnection* saved = FSavedConnections->ConnectionInUse();
    FUi.OneRelayAction->SetChecked(saved != nullptr ? saved->Connection.OneRelay
                                                    : FOneRelaySetting);
}

void TMainForm::ConnectToSavedConnection(int index) {
    const TSavedConnection& saved = FSavedConnections->Connections()[static_cast<size_t>(index)];
    // The current connection ends first, whether it is up or being sought.
    FConnection->Disconnect();
    // The card component takes an IPv6 address without the brackets a user may have typed.
    FUi.HostEdit->setText(ParseHost(saved.Connection.Host).value_or(saved.Connection.Host));
    FUi.PortEdit->setText(QString::number(saved.Connection.Port));
    // First, so that the connect command takes this card rather than another one saved with
    // the same host and port.
    FSavedConnections->SetInUse(index);
    ShowOneRelayMode();
    ConnectActionExecute(*FUi.ConnectAction);
    RefreshActions();
}

QString TMainForm::WindowTitleFor(const QString& status) const {
    const bool inUse = FConnection->Connected() || FConnection->SessionActive();
    const TSavedConnection* saved = FSavedConnections->ConnectionInUse();
    const QString name = inUse && saved != nullptr ? saved->Connection.Hostname : QString();
    // The same state in fewer words, for a title with little room: the card's name goes last.
    QString shortStatus;
    if (!status.isEmpty()) {
        const TCardSession& session = FConnection->Session();
        shortStatus = session.CurrentState() == TCardSession::State::Waiting
                          ? QStringLiteral("Retry in %1 s")
                                .arg(std::max<int64_t>(1, (session.NextAttemptInMs() + 999) / 1000))
                          : QStringLiteral("Retrying");
    }
    const QFontMetrics metrics = fontMetrics();
    return WindowTitle({ApplicationTitle, name, status, shortStatus},
                       width() - TitleBarButtonsWidth,
                       [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}
