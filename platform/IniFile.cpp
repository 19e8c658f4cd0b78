/*
 * Reads and writes settings text through QSettings, taking care that an unreadable file is not
 * overwritten. The constructor opens the file and, if it exists but fails to load, sets FDamaged
 * and composes the load message without touching the file. The first WriteString after that
 * renames the file to a backup name and reopens before storing anything.
 */
#include "IniFile.h"

#include "Exceptions.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

QString KeyOf(const QString& section, const QString& ident) {
    return section + QLatin1Char('/') + ident;
}

[[noreturn]] void ThrowSetDataFailed(const QString& ident) {
    throw Exception(Format("Failed to set data for '%s'", ident.toUtf8().constData()));
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {
    Open();
    // A missing file is no damage: only an existing file that reports an error is marked.
    if (FSettings->status() != QSettings::NoError && QFileInfo(FFileName).isFile()) {
        FDamaged = true;
        // This name is only a forecast for the message; WriteString looks for a free one again
        // when it moves the file.
        const QString backup = FreeBackupName(FFileName);
        const QString keeping =
            backup.isEmpty()
                ? QStringLiteral("the file cannot be kept beside it (%1), so settings cannot be "
                                 "saved until one of those names is free")
                      .arg(AllBackupNamesTaken(FFileName))
                : QStringLiteral("the file will be kept beside it as '%1' when settings are next "
                                 "saved")
                      .arg(QFileInfo(backup).fileName());
        FLoadProblem =
            QStringLiteral("The settings file '%1' cannot be read. Default settings are used; %2.")
                .arg(QDir::toNativeSeparators(FFileName), keeping);
    }
}

TIniFile::~TIniFile() = default;

void TIniFile::Open() {
    // The old object is destroyed before the new one is created, so this class never has two on
    // the file at once.
    FSettings.reset();
    FSettings = std::make_unique<QSettings>(FFileName, QSettings::IniFormat);
}

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& defaultValue) {
    const QVariant value = FSettings->value(KeyOf(section, ident));
    // Only a missing key gives the default; a key stored with an empty value returns empty text.
    if (!value.isValid())
        return defaultValue;
    // Qt reads an unquoted text with commas as a list; give it back as the text it was.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    if (FDamaged) {
        const QString backup = FreeBackupName(FFileName);
        // If the file has gone since loading there is nothing to keep. A failed move throws with
        // FDamaged still set, so the next write tries the move again before storing anything.
        if (QFileInfo(FFileName).isFile() &&
            (backup.isEmpty() || !QFile::rename(FFileName, backup)))
            ThrowSetDataFailed(ident);
        FDamaged = false;
        // QSettings remembers its first error, so a new object is needed for the status check
        // below to tell about this write.
        Open();
    }
    const QString folder = QFileInfo(FFileName).absolutePath();
    // MakePrivateFolder is called only for a missing folder, because it would also tighten the
    // mode of an existing one.
    if (!QFileInfo(folder).isDir() && !MakePrivateFolder(folder))
        ThrowSetDataFailed(ident);
    FSettings->setValue(KeyOf(section, ident), value);
    // setValue changes only memory; sync writes the file now, so the status can show whether that
    // worked.
    FSettings->sync();
    if (FSettings->status() != QSettings::NoError)
        ThrowSetDataFailed(ident);
}
