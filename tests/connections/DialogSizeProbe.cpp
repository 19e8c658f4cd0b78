// Shows the connections dialog on whatever screen the platform gives and prints what the tests
// check: the screen's available area, the dialog's client size and place, and whether OK,
// Cancel and the grid lie inside both the dialog and the available area. Run by
// ConnectionsDialogSizeTest with a scale factor and a screen of its choice.
#include "Connections.h"
#include "VM201ConnectionsGrid.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TConnectionsForm form;
    form.show();
    QApplication::processEvents();
    const QRect area = form.screen()->availableGeometry();
    const QRect client(form.mapToGlobal(QPoint(0, 0)), form.size());
    bool reachable = true;
    for (const QWidget* control :
         {static_cast<QWidget*>(form.OKButton), static_cast<QWidget*>(form.CancelButton),
          static_cast<QWidget*>(form.VM201ConnectionsGrid)}) {
        const QRect placed(control->mapToGlobal(QPoint(0, 0)), control->size());
        reachable = reachable && client.contains(placed) && area.contains(placed);
    }
    QTextStream(stdout) << "available " << area.width() << "x" << area.height() << "\n"
                        << "client " << form.width() << "x" << form.height() << "\n"
                        << "inside " << (area.contains(client) ? "yes" : "no") << "\n"
                        << "reachable " << (reachable ? "yes" : "no") << "\n";
    return 0;
}
