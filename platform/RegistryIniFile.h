#pragma once

#include "CustomIniFile.h"
#include "RegistryText.h"
#include "SettingsLocation.h"

#include <QByteArray>
#include <QString>

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The per-user settings store in the registry's manner: opened on a root key such as
// "Software\Vanterm\", sections are subkeys of it and identifiers value names, and values keep
// their kind (string, expandable string, 32-bit integer, binary). Names compare without regard
// to case.
//
// Where it lives: all keys under one vendor key share the file
//     <ConfigDir>/<vendor>/settings.reg
// where <vendor> is the root key's first component after "Software" (the first component when
// the root does not start with "Software"): "Software\Vanterm\" is <ConfigDir>/Vanterm/
// settings.reg. The file holds full key paths such as [Software\Vanterm\VM201], in the registry
// editor's text format (REGEDIT4 header), written as UTF-8 with mode 0600 in a 0700 folder (an
// existing vendor folder of this user is tightened to that at each save).
//
// Every write that changes a value saves the whole file at once (a new file renamed over the
// old one, flushed to disk) before it returns, so a write that returned is kept and a failed
// one leaves the file as it was. Opening never writes anything; a key exists in the file once
// a value is written to it. A file that cannot be read (damaged, not UTF-8, bigger than
// MaximumFileSize, a symbolic link, or one whose content would be written back bigger than
// MaximumFileSize, so could never be saved again) opens as an empty store with LoadProblem()
// saying why; see TCustomIniFile.
class TRegistryIniFile final : public TCustomIniFile {
public:
    static constexpr qint64 MaximumFileSize = 1024 * 1024;

    // Throws Exception "Failed to create key <rootKey>" when the root key cannot name a store
    // (empty, "..", a "/", control characters, ...), so it can never lead outside ConfigDir.
    TRegistryIniFile(const QString& rootKey, const SettingsLocation& location);

    // The file that the root key's values live in; empty when the root key is not usable.
    static QString StoreFileName(const QString& rootKey, const SettingsLocation& location);

    const QString& FileName() const { return FFileName; }
    QString LoadProblem() const override { return FLoadProblem; }
    // Why the file could not be read ("line 3: ..."), without what the window does about it;
    // empty when it loaded. For readers that never save, such as vm201ctl.
    const QString& DamageReason() const { return FDamageReason; }

    // A string value, plain or expandable, taken literally. Another kind throws Exception
    // "Invalid data type for '<ident>'".
    QString ReadString(const QString& section, const QString& ident,
                       const QString& defaultValue) override;
    void WriteString(const QString& section, const QString& ident, const QString& value) override;
    void WriteExpandString(const QString& section, const QString& ident, const QString& value);

    // A 32-bit integer value, or a string value converted as an integer (text that is no integer
    // yields the default). Another kind throws "Failed to get data for '<ident>'" when its data
    // is larger than four bytes, else "Invalid data type for '<ident>'".
    int32_t ReadInteger(const QString& section, const QString& ident,
                        int32_t defaultValue) override;
    // A 32-bit integer value, except that a value that exists as a string value stays one and
    // gets the decimal text.
    void WriteInteger(const QString& section, const QString& ident, int32_t value) override;

    // A binary value's bytes; empty when the value is missing. Another kind throws
    // "Invalid data type for '<ident>'".
    QByteArray ReadBinaryData(const QString& section, const QString& ident);
    void WriteBinaryData(const QString& section, const QString& ident, const QByteArray& data);

    bool ValueExists(const QString& section, const QString& ident) const;
    // rdUnknown when the value is missing or of a kind not listed.
    TRegDataType GetDataType(const QString& section, const QString& ident) const;

    // Write failures throw Exception: "Failed to create key <section>" for a section that is no
    // valid key name, "Failed to set data for '<ident>'" for an invalid value name; and
    // EStoreWriteError "Failed to set data for '<ident>'", with the reason, when the file cannot
    // be saved or when it would grow beyond MaximumFileSize.

private:
    QString KeyPath(const QString& section) const;
    const TRegistryValue* Find(const QString& section, const QString& ident) const;
    void SetValue(const QString& section, const QString& ident, uint32_t kind,
                  const QByteArray& data);
    void Load();
    void Save(const TRegistryHive& hive, const QString& ident);
    void MarkDamaged(int line, const QString& reason);

    QString FRootKey;
    QString FFileName;
    TRegistryHive FHive;
    bool FDamaged = false;
    QString FLoadProblem;
    QString FDamageReason;
};
