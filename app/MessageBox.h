#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every modal message of the program goes through here, so tests can answer them without a
// real modal loop (and a stray QMessageBox::exec never blocks a test run).
namespace MessageBox {

struct Shown {
    QString caption;
    QString text;
};

// Replaces the modal box; pass nullptr to restore it. Returns the previous replacement.
using Replacement = std::function<void(const Shown&)>;
Replacement SetReplacement(Replacement replacement);

// An error box: error icon, one OK button.
void ShowError(QWidget* parent, const QString& caption, const QString& text);

// The application's default exception display: caption "Relvane", the message with a full
// stop appended when its last character's code is above that of ".".
QString WithFullStop(const QString& message);
void InstallAsExceptionDisplay();

} // namespace MessageBox
