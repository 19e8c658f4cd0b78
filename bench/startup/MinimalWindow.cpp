// The least a Qt Widgets program with Relvane's widgets costs to start: a main window with a
// menu bar, a tool button, two labelled line edits, nine check boxes and eight small frames
// at fixed places, and nothing else (no settings, no network, no icon, no resources).
// bench_window_launch times it beside relvane.
//
//   bench_minimal_window [--connected]
//
// --connected disables the two line edits as Relvane does while connected (the idle floor);
// without it the host field has the focus and its text cursor blinks once the window is
// active.
#include "CardVocabulary.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolButton>

namespace {

void BuildMenu(QMainWindow& window) {
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Connect"));
    file->addAction(QStringLiteral("E&xit"));
    QMenu* relays = window.menuBar()->addMenu(QStringLiteral("&Relay"));
    for (int index = 0; index < RelayCount; ++index)
        relays->addAction(QStringLiteral("Relay &%1").arg(index + 1));
    relays->addSeparator();
    relays->addAction(QStringLiteral("&All relays off"));
    relays->addSeparator();
    relays->addAction(QStringLiteral("&Switch only one Relay"))->setCheckable(true);
    window.menuBar()->addAction(QStringLiteral("A&bout"));
}

void BuildClientArea(QMainWindow& window, bool connected) {
    auto* client = new QWidget(&window);
    client->setFixedSize(280, 281);
    window.setCentralWidget(client);

    auto* panel = new QFrame(client);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(0, 0, 280, 73);
    auto* button = new QToolButton(panel);
    button->setText(QStringLiteral("Connect"));
    button->setGeometry(3, 13, 63, 53);
    button->setAutoRaise(true);

    auto* host = new QLineEdit(QStringLiteral("127.0.0.1"), panel);
    host->setGeometry(72, 21, 148, 24);
    // Where the window starts with the focus, as Relvane's does.
    host->setFocus();
    (new QLabel(QStringLiteral("&Host:"), panel))->move(72, 5);
    auto* port = new QLineEdit(QStringLiteral("9760"), panel);
    port->setGeometry(226, 21, 45, 24);
    (new QLabel(QStringLiteral("&Port:"), panel))->move(226, 5);
    // Relvane keeps host and port from being edited while connected.
    host->setEnabled(!connected);
    port->setEnabled(!connected);
    (new QCheckBox(QStringLiteral("&Auto-connect to VM201"), panel))->setGeometry(72, 49, 192, 17);

    for (int index = 0; index < RelayCount; ++index) {
        auto* frame = new QFrame(client);
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setGeometry(8, 91 + 23 * index, 13, 13);
        auto* checkBox = new QCheckBox(QStringLiteral("Relay %1").arg(index + 1), client);
        checkBox->setGeometry(31, 89 + 23 * index, 232, 17);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    BuildMenu(window);
    BuildClientArea(window, QApplication::arguments().contains(QStringLiteral("--connected")));
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    window.show();
    return application.exec();
}
