#pragma once

#include "SignalNotifier.h"

#include <QObject>
#include <QPointer>

class TMainForm;

// The program ended from outside loses nothing the user changed: SIGTERM and SIGHUP (the
// desktop session ending, a service manager, a closed terminal) and the session manager's
// quit close the main window as Exit does, saving first but asking nothing, and the program
// ends even with a dialog open. The session manager's request to commit data saves without
// closing (the logout may still be cancelled). The display going away ends the program inside
// Qt (its X11 connection calls exit()): what is changed is saved then, on the way out.
class TSessionEnd : public QObject {
    Q_OBJECT
public:
    // Handles the signals from now on; one asked for before Watch is acted on by Watch.
    explicit TSessionEnd(QObject* parent = nullptr);
    ~TSessionEnd() override;
    TSessionEnd(const TSessionEnd&) = delete;
    TSessionEnd& operator=(const TSessionEnd&) = delete;

    // The window has loaded its settings and the event loop is about to run: an end saves them
    // from now on. Before, a save would write over values not loaded yet.
    void Watch(TMainForm& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EndAsked();
    void EndFromOutside();

    SignalNotifier FSignals;
    QPointer<TMainForm> FForm;
    bool FEndAsked = false;
};
