/*
 * Shows the program's modal boxes, or hands their content to an installed replacement and opens no
 * window. The replacement and the prepared answer are shared by the whole program and kept in
 * function-local statics, reached through two accessors. Boxes with a single button go through one
 * common function, questions through Ask, and exceptions can be routed to the error box as well.
 */
#include "MessageBox.h"

#include "ApplicationTitle.h"
#include "ExceptionHandler.h"

#include <QApplication>
#include <QMessageBox>

#include <optional>

namespace MessageBox {
namespace {

// Created on first use, so it is ready even for a call made during static initialisation; returned
// by reference so that SetReplacement can exchange it.
Replacement& CurrentReplacement() {
    static Replacement replacement;
    return replacement;
}

std::optional<Answer>& NextAnswer() {
    static std::optional<Answer> answer;
    return answer;
}

void ShowWithOk(QWidget* parent, Kind kind, const QString& caption, const QString& text,
                Dismissal* dismissal = nullptr) {
    if (CurrentReplacement()) {
        CurrentReplacement()(Shown{caption, text, kind, dismissal});
        // A replacement may have set a closer that refers to its own locals, which are gone once
        // it has returned.
        if (dismissal)
            dismissal->SetCloser(nullptr);
        return;
    }
    QMessageBox box(kind == Kind::Warning ? QMessageBox::Warning : QMessageBox::Critical, caption,
                    text, QMessageBox::Ok, parent);
    // The closer holds a reference to the local box, so it must be cleared after exec and before
    // the box is destroyed; a later Close() then does nothing.
    if (dismissal)
        dismissal->SetCloser([&box] { box.done(QMessageBox::Ok); });
    box.exec();
    if (dismissal)
        dismissal->SetCloser(nullptr);
}

} // namespace

Replacement SetReplacement(Replacement replacement) {
    Replacement previous = std::move(CurrentReplacement());
    CurrentReplacement() = std::move(replacement);
    return previous;
}

void SetNextAnswer(Answer answer) {
    NextAnswer() = answer;
}

void ShowError(QWidget* parent, const QString& caption, const QString& text) {
    ShowWithOk(parent, Kind::Error, caption, text);
}

void ShowError(QWidget* parent, const QString& caption, const QString& text, Dismissal& dismissal) {
    ShowWithOk(parent, Kind::Error, caption, text, &dismissal);
}

void ShowWarning(QWidget* parent, const QString& caption, const QString& text) {
    ShowWithOk(parent, Kind::Warning, caption, text);
}

Answer Ask(QWidget* parent, const QString& caption, const QString& text) {
    if (CurrentReplacement()) {
        CurrentReplacement()(Shown{caption, text, Kind::Question});
        const Answer answer = NextAnswer().value_or(Answer::No);
        // Used up by this question, so the next one gets No unless a new answer is set.
        NextAnswer().reset();
        return answer;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QString WithFullStop(const QString& message) {
    // The code of "." is 46. "Failed" ends in "d" (100) and gets a full stop; "Done!" ends in "!"
    // (33) and stays as it is, as does a text that already ends in one.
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
