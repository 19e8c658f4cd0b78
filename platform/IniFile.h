#pragma once

#include "CustomIniFile.h"

#include <QString>

#include <memory>

class QSettings;

// An ini file: sections are its bracketed sections, identifiers its keys. Values are text;
// integers and booleans are stored as their text (see TCustomIniFile).
//
// Qt's ini reader drops a file it cannot parse and would write an empty one over it on the next
// save, so a file that does not parse is reported by LoadProblem() and moved aside to
// "<file>.bak" before the first write, as TRegistryIniFile does.
class TIniFile final : public TCustomIniFile {
public:
    explicit TIniFile(const QString& fileName);
    ~TIniFile() override;

    const QString& FileName() const { return FFileName; }
    QString LoadProblem() const override { return FLoadProblem; }

    QString ReadString(const QString& section, const QString& ident,
                       const QString& defaultValue) override;
    // Throws Exception "Failed to set data for '<ident>'" when the file cannot be written.
    void WriteString(const QString& section, const QString& ident, const QString& value) override;

private:
    void Open();

    QString FFileName;
    std::unique_ptr<QSettings> FSettings;
    bool FDamaged = false;
    QString FLoadProblem;
};
