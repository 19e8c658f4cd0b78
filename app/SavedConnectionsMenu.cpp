// The main window's saved connections: read at start, offered in the File menu, each signing
// in with credentials of its own, and named in the window's title while in use.
#include "Main.h"

#include "Application.h"
#include "ApplicationTitle.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"
#include "HostAndPort.h"
#include "MessageBox.h"
#include "RegistryIniFile.h"
#include "SavedConnections.h"
#include "VM201.h"

#include <QLineEdit>
#include <QMenu>

#include <algorithm>

namespace {

const QString RootKey = QStringLiteral("Software\\Vanterm\\");

// Room the title bar's buttons and icon take from the window's width.
constexpr int TitleBarButtonsWidth = 90;

// "&2 Garden (garden.lan:9760)"; an "&" in the name is shown, not taken as an access key.
QString MenuItemText(int number, const TSavedConnection& saved) {
    QString name = saved.Connection.Hostname;
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2 (%3)")
        .arg(number)
        .arg(name, HostAndPortText(saved.Connection.Host, static_cast<int>(saved.Connection.Port)));
}

} // namespace

TMainForm::CredentialsInUse TMainForm::Credentials() {
    if (FActiveConnection >= 0 && FActiveConnection < SavedConnectionCount) {
        TSavedConnection& saved = FVMConnections[static_cast<size_t>(FActiveConnection)];
        return {saved.UserName, saved.SavePassword, saved.Password};
    }
    return {FUsername, FSavePassword, FPassword};
}

void TMainForm::ReadSavedConnections() {
    TRegistryIniFile store(RootKey, FApplication.Location());
    // A store that could not be read at all is reported by the main settings' load.
    const TSavedConnectionsLoad load = LoadSavedConnections(store, FApplication.Location());
    FVMConnections = load.Connections;
    ShowSavedConnectionItems();
    if (!load.Problems.isEmpty())
        MessageBox::ShowWarning(
            this, ApplicationTitle,
            QStringLiteral("Some values of the saved connections could not be used and start "
                           "from their defaults:\n\n%1\n\nThey are stored again when the "
                           "connections are next confirmed with OK.")
                .arg(load.Problems.join(QLatin1Char('\n'))));
}

void TMainForm::WriteSavedConnections() {
    try {
        TRegistryIniFile store(RootKey, FApplication.Location());
        SaveSavedConnections(store, FVMConnections);
    } catch (const Exception& error) {
        MessageBox::ShowError(
            this, ApplicationTitle,
            QStringLiteral("The connections could not be saved: %1\n\nThey "
                           "are used as entered until the program ends.")
                .arg(MessageBox::WithFullStop(QString::fromStdString(error.Message()))));
    }
}

void TMainForm::WriteActiveConnectionCredentials() {
    if (FActiveConnection < 0 || FActiveConnection >= SavedConnectionCount)
        return;
    QString problem;
    try {
        TRegistryIniFile store(RootKey, FApplication.Location());
        problem = SaveSavedConnectionCredentials(
            store, FActiveConnection + 1, FVMConnections[static_cast<size_t>(FActiveConnection)],
            FApplication.Location());
    } catch (const Exception& error) {
        problem = QString::fromStdString(error.Message());
    }
    if (!problem.isEmpty())
        MessageBox::ShowWarning(this, ApplicationTitle,
                                QStringLiteral("The sign-in of this connection was not saved: "
                                               "%1\n\nIt is used until the program ends.")
                                    .arg(MessageBox::WithFullStop(problem)));
}

void TMainForm::ShowSavedConnectionItems() {
    for (QAction* item : FSavedConnectionItems)
        delete item;
    FSavedConnectionItems.clear();
    for (int index = 0; index < SavedConnectionCount; ++index) {
        const TSavedConnection& saved = FVMConnections[static_cast<size_t>(index)];
        if (!saved.Active)
            continue;
        auto* item = new QAction(MenuItemText(index + 1, saved), FUi.MIFile);
        item->setObjectName(QStringLiteral("SavedConnection%1").arg(index + 1));
        connect(item, &QAction::triggered, this, [this, index] {
            platform::Guarded([this, index] { ConnectToSavedConnection(index); });
        });
        FUi.MIFile->insertAction(FUi.ExitAction, item);
        FSavedConnectionItems.push_back(item);
    }
    FUi.SavedConnectionsSeparator->setVisible(!FSavedConnectionItems.empty());
}

void TMainForm::ConnectToSavedConnection(int index) {
    const TSavedConnection& saved = FVMConnections[static_cast<size_t>(index)];
    // The current connection ends first, whether it is up or being sought.
    FConnection->Disconnect();
    // The card component takes an IPv6 address without the brackets a user may have typed.
    FUi.HostEdit->setText(ParseHost(saved.Connection.Host).value_or(saved.Connection.Host));
    FUi.PortEdit->setText(QString::number(saved.Connection.Port));
    FUi.OneRelayAction->SetChecked(saved.Connection.OneRelay);
    ConnectActionExecute(*FUi.ConnectAction);
    // Set after the connect command, which takes a connection as typed; the card's sign-in
    // request comes from the event loop, later.
    FActiveConnection = index;
    RefreshActions();
}

QString TMainForm::WindowTitleFor(const QString& status) const {
    const bool inUse = FConnection->Connected() || FConnection->SessionActive();
    QString name;
    if (inUse && FActiveConnection >= 0 && FActiveConnection < SavedConnectionCount)
        name = FVMConnections[static_cast<size_t>(FActiveConnection)].Connection.Hostname;
    const QString separator = QStringLiteral(" - ");
    QString fixed = ApplicationTitle;
    if (!status.isEmpty())
        fixed += separator + status;
    if (name.isEmpty())
        return fixed;
    // The status must stay readable in the narrow window: a long name gives way, wholly when
    // not even a few letters of it fit.
    const QFontMetrics metrics = fontMetrics();
    const int room = width() - TitleBarButtonsWidth - metrics.horizontalAdvance(fixed + separator);
    const QString shown = metrics.elidedText(name, Qt::ElideRight, std::max(room, 0));
    if (shown.size() < std::min<qsizetype>(name.size(), 4))
        return fixed;
    QString title = ApplicationTitle + separator + shown;
    if (!status.isEmpty())
        title += separator + status;
    return title;
}
