#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

// The settings store's content in memory, and its file form: the registry editor's text format
// ("REGEDIT4" header, bracketed key paths, one value a line). Values keep the registry's raw
// form, a kind number and bytes, so every read rule works on exactly what was written.
// Qt Core only, so the reader can be fuzzed on its own.

namespace RegistryKind {
constexpr uint32_t None = 0;
constexpr uint32_t String = 1;       // UTF-16LE text with its terminating null
constexpr uint32_t ExpandString = 2; // the same, marked as holding %VARIABLES%
constexpr uint32_t Binary = 3;
constexpr uint32_t Integer = 4; // 32-bit, little-endian
} // namespace RegistryKind

struct TRegistryValue {
    QString Name;
    uint32_t Kind = RegistryKind::None;
    QByteArray Data;

    bool operator==(const TRegistryValue&) const = default;
};

struct TRegistryKey {
    QString Path; // relative to the user's hive, components joined by "\"
    QList<TRegistryValue> Values;

    bool operator==(const TRegistryKey&) const = default;
};

// Keys and value names compare without regard to case, as in the registry, and keep the
// spelling they were created with.
class TRegistryHive {
public:
    const QList<TRegistryKey>& Keys() const { return FKeys; }
    bool IsEmpty() const { return FKeys.isEmpty(); }

    const TRegistryKey* FindKey(const QString& path) const;
    const TRegistryValue* FindValue(const QString& keyPath, const QString& name) const;

    // Both expect names that IsValidKeyPath / IsValidValueName accept.
    const TRegistryKey& AddKey(const QString& path);
    // Replaces a value of the same name in place, else appends it; creates the key as needed.
    void SetValue(const QString& keyPath, const QString& name, uint32_t kind,
                  const QByteArray& data);

    bool operator==(const TRegistryHive& other) const { return FKeys == other.FKeys; }

private:
    qsizetype KeyIndex(const QString& path);

    QList<TRegistryKey> FKeys;
    // Case-folded names to positions, so a large file does not take quadratic time to read.
    QHash<QString, qsizetype> FKeyIndex;
    QList<QHash<QString, qsizetype>> FValueIndex;
};

// A key path: components of 1 to 255 characters separated by single backslashes, no control
// characters, no unpaired surrogate.
bool IsValidKeyPath(const QString& path);
// A value name (empty for the key's default value): no control characters, no unpaired
// surrogate, at most 16383 characters.
bool IsValidValueName(const QString& name);

// String value data: the text as UTF-16LE with a terminating null.
QByteArray StringValueData(const QString& text);
// The text of string value data, up to its first null.
QString TextFromStringValueData(const QByteArray& data);

struct TRegistryTextProblem {
    int Line = 0; // 1-based; 0 when the problem is not on one line
    QString Reason;
};

// Reads the file form. On failure returns false with an empty hive and says where and why.
// A "HKEY_CURRENT_USER\" before a key path is accepted and dropped.
bool ParseRegistryText(const QByteArray& text, TRegistryHive& hive, TRegistryTextProblem& problem);

// Writes the file form as UTF-8: strings as quoted text where that round-trips, otherwise (and
// for every other kind) as the editor's hex forms. ParseRegistryText reads it back unchanged.
QByteArray FormatRegistryText(const TRegistryHive& hive);
