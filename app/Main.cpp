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

namespace {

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
    FUsername.clear();
    FSavePassword = false;
    FPassword.clear();
    BuildConnection();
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
    ReadSavedConnections();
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
    if (options.OneRelay)
        FUi.OneRelayAction->SetChecked(*options.OneRelay);
}

void TMainForm::ConnectActionExecute(TAction&) {
    if (FConnection->Disconnect())
        return;
    // A host typed by the user signs in with the credentials of the run.
    FActiveConnection = -1;
    FConnection->Connect(FUi.HostEdit->text(), StrToInt(FUi.PortEdit->text().toStdString()));
}

void TMainForm::ExitActionExecute(TAction&) {
    close();
}

void TMainForm::HostEditKeyPress() {
    ConnectActionExecute(*FUi.ConnectAction);
}
