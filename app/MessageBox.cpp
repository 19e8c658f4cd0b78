#include "MessageBox.h"

#include "ApplicationTitle.h"
#include "ExceptionHandler.h"

#include <QApplication>
#include <QMessageBox>

namespace MessageBox {
namespace {

Replacement& CurrentReplacement() {
    static Replacement replacement;
    return replacement;
}

} // namespace

Replacement SetReplacement(Replacement replacement) {
    Replacement previous = std::move(CurrentReplacement());
    CurrentReplacement() = std::move(replacement);
    return previous;
}

void ShowError(QWidget* parent, const QString& caption, const QString& text) {
    if (CurrentReplacement()) {
        CurrentReplacement()(Shown{caption, text});
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

QString WithFullStop(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void InstallAsExceptionDisplay() {
    platform::SetExceptionDisplay([](const std::string& message) {
        ShowError(QApplication::activeWindow(), ApplicationTitle,
                  WithFullStop(QString::fromStdString(message)));
    });
}

} // namespace MessageBox
