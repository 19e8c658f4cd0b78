/*
 * Keeps the saved connections in memory, mirrors them in the settings store and shows the active
 * ones as menu items. Changes reach memory first and the store after, so a failed write costs only
 * the stored copy and ends in a box. The connection in use is held as an index from 0, which the
 * check marks, the credentials and the lookup by host and port all go by. A click on an item only
 * reports the choice through OnChosen; SetInUse is what moves the mark.
 */
#include "SavedConnectionsMenu.h"

#include "ApplicationTitle.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"
#include "HostAndPort.h"
#include "MessageBox.h"
#include "RegistryIniFile.h"
#include "SavedConnections.h"

#include <QAction>
#include <QDir>
#include <QMenu>

namespace {

// The sections of SavedConnectionSection lie under this key, so connection 2 is at
// Software\Vanterm\VM201\Connections\2.
const QString RootKey = QStringLiteral("Software\\Vanterm\\");

// "&2 Garden (garden.lan:9760)"; an "&" in the name is shown, not taken as an access key.
QString MenuItemText(int number, const TSavedConnection& saved) {
    // Name and address are filled in by one call, so a "%3" typed into a name is shown as it is
    // and not replaced by the address.
    QString name = saved.Connection.Hostname;
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2 (%3)")
        .arg(number)
        .arg(name, HostAndPortText(saved.Connection.Host, static_cast<int>(saved.Connection.Port)));
}

// The host as the host field holds it: an IPv6 address without brackets.
QString BareHost(const QString& host) {
    // Text that ParseHost does not accept is compared as it stands.
    return ParseHost(host).value_or(host);
}

// An inactive connection matches nothing. The ports are compared in 64 bits so that a negative
// port stays negative instead of turning into a large unsigned number.
bool IsAt(const TSavedConnection& saved, const QString& host, int32_t port) {
    return saved.Active && static_cast<int64_t>(saved.Connection.Port) == port &&
           BareHost(saved.Connection.Host).compare(BareHost(host), Qt::CaseInsensitive) == 0;
}

} // namespace

// Being a child of the menu, the object is deleted with it. The menu stays without items until
// Read or Replace is called.
TSavedConnectionsMenu::TSavedConnectionsMenu(QMenu& menu, QAction& before, QAction& separator,
                                             SettingsLocation location, QWidget& boxOwner)
    : QObject(&menu), FMenu(menu), FBefore(before), FSeparator(separator),
      FLocation(std::move(location)), FBoxOwner(boxOwner) {
    setObjectName(QStringLiteral("SavedConnections"));
}

void TSavedConnectionsMenu::Read() {
    TRegistryIniFile store(RootKey, FLocation);
    // A store that could not be read at all is reported by the main settings' load.
    const TSavedConnectionsLoad load = LoadSavedConnections(store, FLocation);
    FConnections = load.Connections;
    // The items are in place before the box below opens, whatever becomes of the rewriting.
    ShowItems();
    if (load.Problems.isEmpty())
        return;
    // Stored with their defaults before the box tells of them, so that the next start does
    // not tell again.
    QString stored;
    try {
        WriteDamagedSavedConnectionValues(store, load);
        stored = QStringLiteral("They have been stored again with their defaults.");
    } catch (const Exception& error) {
        stored = QStringLiteral("They could not be stored again with their defaults (%1); they "
                                "are stored when the connections are next confirmed with OK.")
                     .arg(QString::fromStdString(error.Message()));
    }
    MessageBox::ShowWarning(
        &FBoxOwner, ApplicationTitle,
        QStringLiteral("Some values of the saved connections in the file '%1' could not be used "
                       "and start from their defaults:\n\n%2\n\n%3")
            .arg(QDir::toNativeSeparators(store.FileName()), load.Problems.join(QLatin1Char('\n')),
                 stored));
}

// FInUse is left alone and now refers to the new contents of the same slot. Write catches the
// store's Exception itself, so the menu is rebuilt also when saving fails.
void TSavedConnectionsMenu::Replace(const TSavedConnections& connections) {
    FConnections = connections;
    Write();
    ShowItems();
}

void TSavedConnectionsMenu::Write() {
    try {
        TRegistryIniFile store(RootKey, FLocation);
        SaveSavedConnections(store, FConnections);
    } catch (const Exception& error) {
        MessageBox::ShowError(
            &FBoxOwner, ApplicationTitle,
            QStringLiteral("The connections could not be saved: %1\n\nThey "
                           "are used as entered until the program ends.")
                .arg(MessageBox::WithFullStop(QString::fromStdString(error.Message()))));
    }
}

const TSavedConnection* TSavedConnectionsMenu::ConnectionInUse() const {
    // This points into FConnections and is no copy: a later Read, Replace or KeepCredentials can
    // change what it shows.
    return FInUse ? &FConnections[static_cast<size_t>(*FInUse)] : nullptr;
}

void TSavedConnectionsMenu::SetInUse(std::optional<int> index) {
    // An index outside the array, such as -1, counts as none, so the other methods can use FInUse
    // as a subscript without checking it again.
    if (index && (*index < 0 || *index >= SavedConnectionCount))
        index.reset();
    FInUse = index;
    // Items are matched by the index in their data, not by their row: with only connections 1 and
    // 3 active, the second item carries 2. Setting a mark from code does not emit triggered, so
    // OnChosen is not called.
    for (QAction* item : FItems)
        item->setChecked(FInUse && item->data().toInt() == *FInUse);
}

std::optional<int> TSavedConnectionsMenu::ConnectionAt(const QString& host, int32_t port) const {
    // With connections 2 and 4 at the same place and 4 in use, the answer is index 3; with none in
    // use the loop gives index 1.
    if (FInUse && IsAt(FConnections[static_cast<size_t>(*FInUse)], host, port))
        return FInUse;
    for (int index = 0; index < SavedConnectionCount; ++index)
        if (IsAt(FConnections[static_cast<size_t>(index)], host, port))
            return index;
    return std::nullopt;
}

std::optional<TSignInCredentials> TSavedConnectionsMenu::Credentials() const {
    const TSavedConnection* saved = ConnectionInUse();
    if (saved == nullptr)
        return std::nullopt;
    return TSignInCredentials{saved->UserName, saved->SavePassword, saved->Password};
}

void TSavedConnectionsMenu::KeepCredentials(const TSignInCredentials& credentials) {
    if (!FInUse)
        return;
    TSavedConnection& saved = FConnections[static_cast<size_t>(*FInUse)];
    saved.UserName = credentials.UserName;
    saved.SavePassword = credentials.SavePassword;
    saved.Password = credentials.Password;
    QString problem;
    try {
        TRegistryIniFile store(RootKey, FLocation);
        // The store counts from 1, so index 0 goes to section 1. A password that cannot be
        // protected comes back as text and a failing store throws; both end in the one warning
        // below.
        problem = SaveSavedConnectionCredentials(store, *FInUse + 1, saved, FLocation);
    } catch (const Exception& error) {
        problem = QString::fromStdString(error.Message());
    }
    if (!problem.isEmpty())
        MessageBox::ShowWarning(&FBoxOwner, ApplicationTitle,
                                QStringLiteral("The sign-in of this connection was not saved: "
                                               "%1\n\nIt is used until the program ends.")
                                    .arg(MessageBox::WithFullStop(problem)));
}

void TSavedConnectionsMenu::ShowItems() {
    // Deleting an action also takes it out of the menu. The list is emptied right after, as
    // SetInUse walks its pointers.
    for (QAction* item : FItems)
        delete item;
    FItems.clear();
    for (int index = 0; index < SavedConnectionCount; ++index) {
        const TSavedConnection& saved = FConnections[static_cast<size_t>(index)];
        if (!saved.Active)
            continue;
        auto* item = new QAction(MenuItemText(index + 1, saved), &FMenu);
        item->setObjectName(QStringLiteral("SavedConnection%1").arg(index + 1));
        item->setData(index);
        // The check mark shows the card in use; choosing an item never unchecks it itself.
        item->setCheckable(true);
        item->setChecked(FInUse == index);
        connect(item, &QAction::triggered, this, [this, index] {
            // Checked only once it is in use (the connection may fail to start).
            SetInUse(FInUse);
            platform::Guarded([this, index] {
                if (OnChosen)
                    OnChosen(index);
            });
        });
        // Each item goes directly before the same fixed action and so after the one inserted just
        // before it, which keeps the row order.
        FMenu.insertAction(&FBefore, item);
        FItems.push_back(item);
    }
    FSeparator.setVisible(!FItems.empty());
}
