#pragma once

#include "CustomIniFile.h"
#include "PlacementText.h"
#include "SettingsLocation.h"

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

// Saves the owner window's placement as one line of text in a settings store and applies such
// a line back. Owned (and freed) by the window. Each Read and Write opens a store of its own:
// with UseRegistry, TRegistryIniFile on "Software\" + Root; otherwise TIniFile on IniFileName
// (a relative name lies in the location's ConfigDir). Nothing is caught here: store errors
// pass through.
class TFormPlace : public QObject {
    Q_OBJECT
public:
    // owner is required; Section and Identifier default to its object name.
    TFormPlace(QWidget* owner, SettingsLocation location);

    const QString& Identifier() const { return FIdentifier; }
    void SetIdentifier(const QString& value) { FIdentifier = value; }
    const QString& IniFileName() const { return FIniFileName; }
    void SetIniFileName(const QString& value) { FIniFileName = value; }
    const QString& Root() const { return FRoot; }
    void SetRoot(const QString& value) { FRoot = value; }
    const QString& Section() const { return FSection; }
    void SetSection(const QString& value) { FSection = value; }
    bool UseRegistry() const { return FUseRegistry; }
    void SetUseRegistry(bool value) { FUseRegistry = value; }

    // Takes the owner's placement and stores it. Throws EAbort "TFormPlace: Unable to retrieve
    // window placement" when the owner is not a window, and OpenStorage's silent aborts.
    virtual void Write();
    // Reads the stored text (DefaultPlacementText when none) and applies it when its left is
    // less than its right. Throws EConvertError for a token that is empty or no integer (nothing
    // is applied then), and OpenStorage's silent aborts.
    virtual void Read();

private:
    // EAbort "TFormPlace: Unable to retrieve Root" / "TFormPlace: Unable to retrieve IniFileName"
    // when the chosen store is not named.
    std::unique_ptr<TCustomIniFile> OpenStorage() const;

    QWidget* FOwner;
    SettingsLocation FLocation;
    QString FIdentifier;
    QString FIniFileName;
    QString FSection;
    QString FRoot;
    bool FUseRegistry = false;
};
