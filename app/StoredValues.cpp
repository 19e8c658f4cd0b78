/*
 * Reads integers and switches from the settings store, telling a missing value from a damaged one.
 * Both readers check that the value exists, take its text for the report and its number for the
 * test, then compare the number with what is allowed. An empty result with problem left untouched
 * means nothing was stored; a damaged value sets problem.
 */
#include "StoredValues.h"

#include "Conversion.h"
#include "RegistryIniFile.h"

namespace {

// The value as stored, for the report: the text of a string value, the number of another.
QString StoredText(TRegistryIniFile& store, const QString& section, const QString& ident) {
    if (store.GetDataType(section, ident) == TRegDataType::rdString)
        return store.ReadString(section, ident, QString());
    return QString::number(store.ReadInteger(section, ident, 0));
}

std::optional<int32_t> StoredNumber(TRegistryIniFile& store, const QString& section,
                                    const QString& ident, const QString& text) {
    if (store.GetDataType(section, ident) != TRegDataType::rdString)
        return store.ReadInteger(section, ident, 0);
    // As the store itself reads text as an integer.
    int32_t number = 0;
    // Text that does not parse gives none rather than 0, so "abc" is not mistaken for a stored
    // zero.
    return TryStrToInt(text.toStdString(), number) ? std::optional<int32_t>(number) : std::nullopt;
}

} // namespace

std::optional<int32_t> ReadCheckedInteger(TRegistryIniFile& store, const QString& section,
                                          const QString& ident, int32_t lowest, int32_t highest,
                                          QString& problem) {
    if (!store.ValueExists(section, ident))
        return std::nullopt;
    const QString text = StoredText(store, section, ident);
    const std::optional<int32_t> number = StoredNumber(store, section, ident, text);
    // Both ends are allowed: with a range of 1 to 10, a stored 10 passes and 11 is reported.
    if (number && *number >= lowest && *number <= highest)
        return number;
    problem = QStringLiteral("the value %1 of '%2' is not a number from %3 to %4")
                  .arg(text, ident)
                  .arg(lowest)
                  .arg(highest);
    return std::nullopt;
}

std::optional<bool> ReadCheckedBool(TRegistryIniFile& store, const QString& section,
                                    const QString& ident, QString& problem) {
    if (!store.ValueExists(section, ident))
        return std::nullopt;
    const QString text = StoredText(store, section, ident);
    const std::optional<int32_t> number = StoredNumber(store, section, ident, text);
    // An empty number equals neither 0 nor 1, so text that is no number is reported just as 2 is.
    if (number == 0 || number == 1)
        return number == 1;
    problem = QStringLiteral("the value %1 of '%2' is not 1 (on) or 0 (off)").arg(text, ident);
    return std::nullopt;
}
