/*
 * Builds the integer and boolean accessors on the virtual ReadString and WriteString, so a store
 * that supplies just those two has them all.
 */
#include "CustomIniFile.h"

#include "Conversion.h"

int32_t TCustomIniFile::ReadInteger(const QString& section, const QString& ident,
                                    int32_t defaultValue) {
    int32_t value = 0;
    // With an empty default a missing value fails the conversion as an empty one does, and both
    // yield defaultValue.
    const QString text = ReadString(section, ident, QString());
    return TryStrToInt(text.toStdString(), value) ? value : defaultValue;
}

void TCustomIniFile::WriteInteger(const QString& section, const QString& ident, int32_t value) {
    WriteString(section, ident, QString::number(value));
}

bool TCustomIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}
