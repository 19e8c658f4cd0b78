#include "TypedLengthValidator.h"

#include <QLineEdit>

#include <algorithm>

namespace {

// The part of after that an edit of before inserted: what is left between the longest common
// start and the longest common end. For an edit that replaced a range by some text, this lies
// inside that text, so checking its characters checks only characters that were inserted.
QStringView InsertedPart(const QString& before, const QString& after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype start = 0;
    while (start < shorter && before[start] == after[start])
        ++start;
    qsizetype end = 0;
    while (end < shorter - start &&
           before[before.size() - 1 - end] == after[after.size() - 1 - end])
        ++end;
    return QStringView(after).mid(start, after.size() - start - end);
}

} // namespace

TypedLengthValidator::TypedLengthValidator(QLineEdit* edit, int limit, Characters characters)
    : QValidator(edit), FEdit(edit), FLimit(limit), FCharacters(characters),
      FTextBefore(edit->text()) {
    // textChanged comes after the verdict, so during validate() this is still the old text.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { FTextBefore = text; });
}

QValidator::State TypedLengthValidator::validate(QString& input, int&) const {
    if (input == FTextBefore || !IsTypedEdit())
        return Acceptable;
    const QStringView inserted = InsertedPart(FTextBefore, input);
    if (inserted.isEmpty())
        return Acceptable;
    if (!Allowed(inserted))
        return Invalid;
    if (input.size() > FLimit && input.size() > FTextBefore.size())
        return Invalid;
    return Acceptable;
}

// QLineEdit asks for a verdict on every change but can refuse only an edit (typing, pasting,
// dropping, an input method), and every edit that inserts has just put its insertion on top
// of the undo history. A text the program sets clears the history, and undo or redo moves
// within it (redo is then available), so those are not edits. Judging them Invalid would not
// take the text away, but QLineEdit refuses an edit only while the text before it was judged
// valid: after one Invalid verdict on the program's text every later keystroke would be kept.
bool TypedLengthValidator::IsTypedEdit() const {
    return FEdit->isUndoAvailable() && !FEdit->isRedoAvailable();
}

bool TypedLengthValidator::Allowed(QStringView inserted) const {
    if (FCharacters == Characters::Any)
        return true;
    return std::all_of(inserted.begin(), inserted.end(), [](QChar character) {
        return character >= QLatin1Char('0') && character <= QLatin1Char('9');
    });
}
