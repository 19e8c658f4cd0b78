#include "TypedLengthValidator.h"

#include <QLineEdit>

TypedLengthValidator::TypedLengthValidator(QLineEdit* edit, int limit, Characters characters)
    : QValidator(edit), FLimit(limit), FCharacters(characters),
      FCurrentLength(edit->text().size()) {
    // The length before an edit, whether the user or the program set the text.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { FCurrentLength = text.size(); });
}

QValidator::State TypedLengthValidator::validate(QString& input, int&) const {
    if (input.size() > FLimit && input.size() > FCurrentLength)
        return Invalid;
    if (FCharacters == Characters::DigitsOnly && input.size() > FCurrentLength) {
        for (const QChar character : input)
            if (!character.isDigit() || character.unicode() > '9')
                return Invalid;
    }
    return Acceptable;
}
