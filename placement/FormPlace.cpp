/*
 * Carries the owner window's placement to a settings store and back as one string. Write goes from
 * window to text to store and Read goes the other way; both call OpenStorage for a store object
 * that lives only until the end of that statement.
 */
#include "FormPlace.h"

#include "Exceptions.h"
#include "IniFile.h"
#include "RegistryIniFile.h"
#include "WindowPlacement.h"

#include <QDir>
#include <QWidget>

TFormPlace::TFormPlace(QWidget* owner, SettingsLocation location)
    : QObject(owner), FOwner(owner), FLocation(std::move(location)) {
    if (owner == nullptr)
        throw Exception("TFormPlace needs an owner window");
    // Copied once here: renaming the owner later changes neither name.
    FSection = owner->objectName();
    FIdentifier = owner->objectName();
}

std::unique_ptr<TCustomIniFile> TFormPlace::OpenStorage() const {
    if (FUseRegistry) {
        if (FRoot.isEmpty())
            throw EAbort("TFormPlace: Unable to retrieve Root");
        return std::make_unique<TRegistryIniFile>(QStringLiteral("Software\\") + FRoot, FLocation);
    }
    if (FIniFileName.isEmpty())
        throw EAbort("TFormPlace: Unable to retrieve IniFileName");
    return std::make_unique<TIniFile>(QDir(FLocation.ConfigDir).filePath(FIniFileName));
}

void TFormPlace::Write() {
    TWindowPlacement placement;
    if (!GetWindowPlacement(*FOwner, placement))
        throw EAbort("TFormPlace: Unable to retrieve window placement");
    const QString text = PlacementToText(placement);
    OpenStorage()->WriteString(FSection, FIdentifier, text);
}

void TFormPlace::Read() {
    QString text = DefaultPlacementText;
    text = OpenStorage()->ReadString(FSection, FIdentifier, text);
    const TWindowPlacement placement = PlacementFromText(text);
    // An empty or reversed width, such as left 26 and right 26, leaves the window as it is. The
    // height is not checked.
    if (placement.rcNormalPosition.left < placement.rcNormalPosition.right)
        SetWindowPlacement(*FOwner, placement);
}
