#pragma once

#include <QString>

#include <functional>
#include <utility>

class QWidget;

// Every modal message of the program goes through here, so tests can answer them without a
// real modal loop (and a stray QMessageBox::exec never blocks a test run).
namespace MessageBox {

enum class Kind { Error, Warning, Question };
enum class Answer { Yes, No };

// Closes a box that is still open when what it tells of is over, as its OK button would.
class Dismissal {
public:
    // Closes the box shown with this while it is open; nothing otherwise.
    void Close() const {
        if (FClose)
            FClose();
    }
    // For whoever shows the box, the real one or a test's replacement: how to close it while
    // it is open; an empty function once it is closed.
    void SetCloser(std::function<void()> close) { FClose = std::move(close); }

private:
    std::function<void()> FClose;
};

struct Shown {
    QString caption;
    QString text;
    Kind kind = Kind::Error;
    // Set for a box that the program may close by itself.
    Dismissal* dismissal = nullptr;
};

// Replaces the modal box; pass nullptr to restore it. Returns the previous replacement.
using Replacement = std::function<void(const Shown&)>;
Replacement SetReplacement(Replacement replacement);

// The answer a replaced question gets, once; without one it gets No, as Enter on the real box
// would. Only used while a replacement is installed.
void SetNextAnswer(Answer answer);

// An error box: error icon, one OK button.
void ShowError(QWidget* parent, const QString& caption, const QString& text);
// The same, closed by dismissal.Close() while it is open.
void ShowError(QWidget* parent, const QString& caption, const QString& text, Dismissal& dismissal);
// A warning box: warning icon, one OK button.
void ShowWarning(QWidget* parent, const QString& caption, const QString& text);
// A question box with Yes and No. No is the default button and Escape's answer, so a hasty
// Enter never takes the step asked about.
Answer Ask(QWidget* parent, const QString& caption, const QString& text);

// The application's default exception display: caption "Relvane", the message with a full
// stop appended when its last character's code is above that of ".".
QString WithFullStop(const QString& message);
void InstallAsExceptionDisplay();

} // namespace MessageBox
