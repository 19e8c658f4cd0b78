#pragma once

#include "SettingsLocation.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class SessionClock;
class TAuthenticationForm;

// The program's owner of its top-level objects: the main window, the card component and the
// sign-in dialog. It frees them last-created first, as the program's shutdown requires (the
// dialog, then the card, which closes its connection silently, then the main window).
class TApplication {
public:
    TApplication(QStringList arguments, SettingsLocation location)
        : FArguments(std::move(arguments)), FLocation(std::move(location)) {}
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Takes ownership of an object whose construction has finished (one whose constructor
    // threw is freed already). The main window is inserted before the components it made.
    void InsertComponent(QObject* component);
    // How many objects it owns.
    size_t ComponentCount() const { return FComponents.size(); }

    // The program's arguments without its own name.
    const QStringList& Arguments() const { return FArguments; }
    // Where the user's settings and private data live.
    const SettingsLocation& Location() const { return FLocation; }

    // The one sign-in dialog of the run; created after the main window.
    TAuthenticationForm* AuthenticationForm = nullptr;
    // What the main window's card session waits with between attempts; null for the real
    // clock. Tests put in one of their own before the window is created.
    SessionClock* ReconnectClock = nullptr;

private:
    QStringList FArguments;
    SettingsLocation FLocation;
    std::vector<QObject*> FComponents;
};
