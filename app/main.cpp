// Start-up: the application, the main window, the sign-in dialog, the event loop.
#include "Main.h"
#include "Application.h"
#include "ApplicationIcon.h"
#include "ApplicationTitle.h"
#include "AuthenticationFrm.h"
#include "MessageBox.h"
#include "SessionEnd.h"
#include "Version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char* const Usage = "Usage: relvane [-c HOST] [-p PORT] [-s one|all]\n"
                          "\n"
                          "Remote-controls a VM201 Ethernet relay card.\n"
                          "\n"
                          "  -c HOST    the card's host name or address (also -C)\n"
                          "  -p PORT    the card's TCP port, normally 9760 (also -P)\n"
                          "  -s one     switch only one relay at a time (also -S)\n"
                          "  -s all     switch relays independently\n"
                          "  --help     show this text and exit\n"
                          "  --version  show the version and exit\n"
                          "\n"
                          "Options are read only when at least two arguments are given.\n";

} // namespace

int main(int argc, char** argv) {
    // A lone --help or --version needs no window, nor a display to show one on.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Relvane %s\n", RELVANE_VERSION);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("relvane"));
    QApplication::setApplicationVersion(QStringLiteral(RELVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("relvane"));
    QApplication::setWindowIcon(ApplicationIcon());
    MessageBox::InstallAsExceptionDisplay();
    // Before the window: an end asked for while it loads its settings waits for the load.
    TSessionEnd sessionEnd;

    TApplication owner(QApplication::arguments().mid(1), SettingsLocation::FromEnvironment());
    auto* mainForm = new TMainForm(owner);
    mainForm->AfterConstruction();
    // The dialog exists before the event loop runs, so before any card frame is handled.
    auto* authenticationForm = new TAuthenticationForm(mainForm);
    owner.InsertComponent(authenticationForm);
    owner.AuthenticationForm = authenticationForm;
    sessionEnd.Watch(*mainForm);
    return application.exec();
}
