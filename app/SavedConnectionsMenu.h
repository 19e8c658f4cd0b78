#pragma once

#include "SavedConnection.h"
#include "SettingsLocation.h"
#include "SignInCredentials.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

// The main window's saved connections: the five connections, read from and written to the
// settings store, one File menu item per active connection (the one in use checked), and which
// of them is in use.
class TSavedConnectionsMenu : public QObject {
    Q_OBJECT
public:
    // The items go into menu before the item before, and separator shows while there are any.
    // Boxes telling of the store's problems open over boxOwner.
    TSavedConnectionsMenu(QMenu& menu, QAction& before, QAction& separator,
                          SettingsLocation location, QWidget& boxOwner);

    // Reads the five connections from the store; a value that cannot be used is reported and
    // starts from its default.
    void Read();
    const TSavedConnections& Connections() const { return FConnections; }
    // The connections as confirmed in the dialog: stored (a failure is reported, they are used
    // anyway) and shown in the menu.
    void Replace(const TSavedConnections& connections);

    // The index of the connection in use (0 to 4), or none for a host typed by the user.
    std::optional<int> InUse() const { return FInUse; }
    const TSavedConnection* ConnectionInUse() const;
    void SetInUse(std::optional<int> index);
    // The connection to use for a host and port typed by the user: the one in use when it is
    // there, else the first active one that is there, else none.
    std::optional<int> ConnectionAt(const QString& host, int32_t port) const;

    // The credentials of the connection in use; none when no saved connection is in use.
    std::optional<TSignInCredentials> Credentials() const;
    // Keeps credentials as the connection in use's and stores them at once (a failure is
    // reported; they are used until the program ends). Nothing happens when none is in use.
    void KeepCredentials(const TSignInCredentials& credentials);

    // The user chose a connection's item in the menu.
    std::function<void(int index)> OnChosen;

private:
    void ShowItems();
    void Write();

    QMenu& FMenu;
    QAction& FBefore;
    QAction& FSeparator;
    SettingsLocation FLocation;
    QWidget& FBoxOwner;
    TSavedConnections FConnections = DefaultSavedConnections();
    std::optional<int> FInUse;
    // The items of the active connections, in row order.
    std::vector<QAction*> FItems;
};
