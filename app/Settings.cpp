// The main window's stored settings: loaded while it is created, saved when it closes.
#include "Main.h"

#include "Application.h"
#include "ApplicationTitle.h"
#include "Exceptions.h"
#include "FormPlace.h"
#include "MainSettings.h"
#include "MessageBox.h"
#include "PrivateFiles.h"
#include "RegistryIniFile.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopedValueRollback>

#include <cstdio>

namespace {

const QString RootKey = QStringLiteral("Software\\Vanterm\\");

// Our own boxes end every sentence, also one that ends with a quote or a parenthesis.
QString Sentence(const QString& text) {
    return text.endsWith(u'.') ? text : text + u'.';
}

// What the close box says: the failure, with the store's reason where it gave one.
QString SaveFailureText(const std::exception& error) {
    QString failure = QString::fromStdString(error.what());
    if (const auto* write = dynamic_cast<const EStoreWriteError*>(&error);
        write != nullptr && !write->Reason().isEmpty())
        failure += QStringLiteral(" (%1)").arg(write->Reason());
    return QStringLiteral("The settings could not be saved: %1\n\nClose without saving?")
        .arg(Sentence(failure));
}

// The damaged values are stored with their defaults before the box tells of them, so that the
// next start does not tell again: the box says so, and names the file to look at.
QString DamagedSettingsText(TRegistryIniFile& store, const TMainSettings& settings,
                            const TMainSettingsProblems& problems) {
    const QString fileName = QDir::toNativeSeparators(store.FileName());
    QString stored;
    try {
        WriteMainSettingsValues(store, settings, problems.DamagedNames);
        stored = QStringLiteral("They have been stored again with their defaults.");
    } catch (const Exception& error) {
        stored = QStringLiteral("They could not be stored again with their defaults (%1); they "
                                "are stored when the program ends.")
                     .arg(QString::fromStdString(error.Message()));
    }
    return QStringLiteral("Some settings in the file '%1' could not be used and start from "
                          "their defaults:\n\n%2\n\n%3")
        .arg(fileName, problems.DamagedValues.join(QLatin1Char('\n')), stored);
}

} // namespace

void TMainForm::ReadPlacementAndSettings() {
    try {
        FormPlace1->Read();
        LoadSettings();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& error) {
        // The load stopped at a value: those after it keep their defaults, and the next close
        // would write them over the user's. A copy of the file is kept first.
        const QString fileName = TRegistryIniFile::StoreFileName(RootKey, FApplication.Location());
        if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
            throw;
        FKeepBeforeSave = fileName;
        // The close keeps the copy under the first name free then; with none free now, the
        // close will say that it cannot save.
        const QString backup = FreeBackupName(fileName);
        const QString keeping =
            backup.isEmpty()
                ? QStringLiteral("No copy of the settings file '%1' can be kept (%2), so the "
                                 "settings cannot be saved until one of those names is free")
                      .arg(QDir::toNativeSeparators(fileName), AllBackupNamesTaken(fileName))
                : QStringLiteral("A copy of the settings file '%1' will be kept as '%2' when "
                                 "settings are next saved")
                      .arg(QDir::toNativeSeparators(fileName), QFileInfo(backup).fileName());
        throw Exception(QStringLiteral("%1\n\nThe settings that were not read start from their "
                                       "defaults. %2")
                            .arg(QString::fromStdString(error.Message()), keeping)
                            .toStdString());
    }
}

void TMainForm::LoadSettings() {
    TRegistryIniFile store(RootKey, FApplication.Location());
    // A damaged file is kept aside and the program starts from the defaults; the user is told.
    if (!store.LoadProblem().isEmpty())
        MessageBox::ShowError(this, ApplicationTitle, store.LoadProblem());
    TMainSettings settings = SettingsShown();
    TMainSettingsProblems problems;
    const auto showLoaded = [&] {
        ShowSettings(settings);
        if (!problems.DamagedValues.isEmpty())
            MessageBox::ShowWarning(this, ApplicationTitle,
                                    DamagedSettingsText(store, settings, problems));
        // Otherwise the sign-in dialog would just show an empty password field.
        if (!problems.Password.isEmpty())
            MessageBox::ShowWarning(this, ApplicationTitle,
                                    QStringLiteral("The saved password was not used: %1.\n\n"
                                                   "Enter it again when the card asks for it.")
                                        .arg(problems.Password));
    };
    // A value that stops the load leaves those read before it loaded, as they were read.
    try {
        ReadMainSettings(store, FApplication.Location(), settings, problems);
    } catch (...) {
        showLoaded();
        throw;
    }
    showLoaded();
}

TMainSettings TMainForm::SettingsShown() const {
    TMainSettings settings;
    settings.Host = FUi.HostEdit->text();
    settings.Port = FUi.PortEdit->text();
    settings.AutoConnect = FUi.AutoConnectCheckBox->isChecked();
    settings.OneRelay = FOneRelaySetting;
    settings.Username = FRunCredentials.UserName;
    settings.SavePassword = FRunCredentials.SavePassword;
    settings.Password = FRunCredentials.Password;
    settings.AutoReconnect = FUi.AutoReconnectAction->Checked();
    settings.ConnectionInUse = FSavedConnections->InUse().value_or(-1) + 1;
    return settings;
}

void TMainForm::ShowSettings(const TMainSettings& settings) {
    FUi.HostEdit->setText(settings.Host);
    FUi.PortEdit->setText(settings.Port);
    FUi.AutoConnectCheckBox->setChecked(settings.AutoConnect);
    FOneRelaySetting = settings.OneRelay;
    FRunCredentials = {settings.Username, settings.SavePassword, settings.Password};
    FUi.AutoReconnectAction->SetChecked(settings.AutoReconnect);
    FConnection->SetAutoReconnect(settings.AutoReconnect);
    FSavedConnections->SetInUse(settings.ConnectionInUse > 0
                                    ? std::optional<int>(settings.ConnectionInUse - 1)
                                    : std::nullopt);
    ShowOneRelayMode();
}

void TMainForm::KeepStoreFileAside() {
    if (FKeepBeforeSave.isEmpty())
        return;
    QString reason;
    if (QFileInfo(FKeepBeforeSave).isFile() && CopyToBackup(FKeepBeforeSave, &reason).isEmpty())
        throw Exception(QStringLiteral("A copy of the settings file '%1' cannot be kept (%2)")
                            .arg(QDir::toNativeSeparators(FKeepBeforeSave), reason)
                            .toStdString());
    FKeepBeforeSave.clear();
}

void TMainForm::SaveSettings() {
    TRegistryIniFile store(RootKey, FApplication.Location());
    const QString protectionProblem =
        WriteMainSettings(store, FApplication.Location(), SettingsShown());
    // Only the password is lost: the rest is saved and the window closes, and the user is told.
    if (!protectionProblem.isEmpty())
        TellAboutSave(QStringLiteral("The password was not saved: %1\n\nThe other "
                                     "settings were saved. Enter the password again "
                                     "when the card asks for it.")
                          .arg(Sentence(protectionProblem)));
}

void TMainForm::TellAboutSave(const QString& text) {
    if (FEndingFromOutside)
        std::fprintf(stderr, "relvane: %s\n", qPrintable(text));
    else
        MessageBox::ShowWarning(this, ApplicationTitle, text);
}

bool TMainForm::CloseSavingSettings() {
    try {
        FormClose();
        FClosedSaving = true;
        return true;
    } catch (const std::exception& error) {
        // Ended from outside, the program ends whatever the save did: the failure is told
        // where a log keeps it.
        if (FEndingFromOutside) {
            std::fprintf(stderr, "relvane: %s\n",
                         qPrintable(QStringLiteral("The settings could not be saved: %1")
                                        .arg(Sentence(QString::fromStdString(error.what())))));
            return true;
        }
        // Keeping the window open is the safe answer, but never the only one: a store that
        // cannot be written must not make the program impossible to end.
        return MessageBox::Ask(this, ApplicationTitle, SaveFailureText(error)) ==
               MessageBox::Answer::Yes;
    }
}

void TMainForm::CloseFromOutside() {
    const QScopedValueRollback<bool> outside(FEndingFromOutside, true);
    // A window closed already has saved, or its user chose to close without saving.
    if (isVisible())
        close();
}

void TMainForm::SaveForSessionEnd() {
    const QScopedValueRollback<bool> outside(FEndingFromOutside, true);
    CloseSavingSettings();
    // The session goes on if the logout is cancelled: the next close saves again.
    FClosedSaving = false;
}

void TMainForm::SaveUnlessClosed() {
    if (FClosedSaving)
        return;
    const QScopedValueRollback<bool> outside(FEndingFromOutside, true);
    CloseSavingSettings();
}
