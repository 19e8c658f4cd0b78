#pragma once

#include <QValidator>

class QLineEdit;

// Limits what the user types without cutting a longer text the program puts in (QLineEdit's
// maxLength would): such a text is shown whole and may be shortened, but nothing typed makes
// a text longer than the limit. Optionally only digits can be typed.
class TypedLengthValidator : public QValidator {
public:
    enum class Characters { Any, DigitsOnly };

    TypedLengthValidator(QLineEdit* edit, int limit, Characters characters = Characters::Any);

    State validate(QString& input, int& position) const override;

private:
    int FLimit;
    Characters FCharacters;
    qsizetype FCurrentLength = 0;
};
