#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

// Limits what the user types without cutting a longer text the program puts in (QLineEdit's
// maxLength would): such a text is shown whole and may be shortened, but nothing typed makes
// a text longer than the limit, or longer than it was before the edit when it already is.
// Optionally only digits can be typed; characters already there (a port given as "97a") stay
// and do not stop digits from being typed around them.
//
// The verdict is on the edit, the text before against the text after: an edit that only
// removes is always accepted; one that inserts is accepted when all it inserts are allowed
// characters and the result is no longer than the limit or than the text before.
class TypedLengthValidator : public QValidator {
public:
    enum class Characters { Any, DigitsOnly };

    TypedLengthValidator(QLineEdit* edit, int limit, Characters characters = Characters::Any);

    State validate(QString& input, int& position) const override;

private:
    bool IsTypedEdit() const;
    bool Allowed(QStringView inserted) const;

    QLineEdit* FEdit;
    int FLimit;
    Characters FCharacters;
    // The text before the edit being judged, whether the user or the program set it.
    QString FTextBefore;
};
