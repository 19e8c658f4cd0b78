// The main window's stored settings: loaded while it is created, saved when it closes.
#include "Main.h"

#include "Application.h"
#include "ApplicationTitle.h"
#include "Conversion.h"
#include "DataProtection.h"
#include "Exceptions.h"
#include "FormPlace.h"
#include "MessageBox.h"
#include "PrivateFiles.h"
#include "RegistryIniFile.h"
#include "VM201.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace {

const QString RootKey = QStringLiteral("Software\\Vanterm\\");
const QString Section = QStringLiteral("VM201");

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
    HostEdit->setText(
        store.ReadString(Section, QStringLiteral("Host"), QStringLiteral("127.0.0.1")));
    PortEdit->setText(
        QString::number(store.ReadInteger(Section, QStringLiteral("Port"), TVM201::DefaultPort)));
    AutoConnectCheckBox->setChecked(
        store.ReadBool(Section, QStringLiteral("AutoConnect"), AutoConnectCheckBox->isChecked()));
    OneRelayAction->SetChecked(store.ReadBool(Section, QStringLiteral("OneRelay"), false));
    FUsername = store.ReadString(Section, QStringLiteral("UserName"), QString());
    FSavePassword = store.ReadBool(Section, QStringLiteral("SavePwd"), false);
    if (FSavePassword) {
        const QString name = QStringLiteral("Pwd");
        // Older stores hold the password as plain text; the next save protects it.
        if (store.GetDataType(Section, name) == TRegDataType::rdBinary) {
            const RecoveredPassword recovered =
                RecoverPassword(store.ReadBinaryData(Section, name), FApplication.Location());
            FPassword = recovered.Password;
            // Otherwise the sign-in dialog would just show an empty password field.
            if (!recovered.Problem.isEmpty())
                MessageBox::ShowWarning(this, ApplicationTitle,
                                        QStringLiteral("The saved password was not used: %1.\n\n"
                                                       "Enter it again when the card asks for it.")
                                            .arg(recovered.Problem));
        } else {
            FPassword = store.ReadString(Section, name, QString());
        }
    }
    // Read last, so that a damaged value here leaves every other setting loaded.
    AutoReconnectAction->SetChecked(
        store.ReadBool(Section, QStringLiteral("AutoReconnect"), AutoReconnectAction->Checked()));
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
    store.WriteString(Section, QStringLiteral("Host"), HostEdit->text());
    store.WriteInteger(Section, QStringLiteral("Port"), StrToInt(PortEdit->text().toStdString()));
    store.WriteBool(Section, QStringLiteral("AutoConnect"), AutoConnectCheckBox->isChecked());
    store.WriteBool(Section, QStringLiteral("OneRelay"), OneRelayAction->Checked());
    store.WriteString(Section, QStringLiteral("UserName"), FUsername);
    store.WriteBool(Section, QStringLiteral("SavePwd"), FSavePassword);
    store.WriteBool(Section, QStringLiteral("AutoReconnect"), AutoReconnectAction->Checked());
    QString protectionProblem;
    if (FSavePassword) {
        QByteArray protectedPassword;
        try {
            protectedPassword = ProtectPassword(FPassword, FApplication.Location());
        } catch (const Exception& error) {
            protectionProblem = QString::fromStdString(error.Message());
        }
        if (protectionProblem.isEmpty()) {
            store.WriteBinaryData(Section, QStringLiteral("Pwd"), protectedPassword);
            return;
        }
    }
    store.WriteString(Section, QStringLiteral("Pwd"), QString());
    // Only the password is lost: the rest is saved and the window closes, and the user is told.
    if (!protectionProblem.isEmpty())
        MessageBox::ShowWarning(this, ApplicationTitle,
                                QStringLiteral("The password was not saved: %1\n\nThe other "
                                               "settings were saved. Enter the password again "
                                               "when the card asks for it.")
                                    .arg(Sentence(protectionProblem)));
}

bool TMainForm::CloseSavingSettings() {
    try {
        FormClose();
        return true;
    } catch (const std::exception& error) {
        // Keeping the window open is the safe answer, but never the only one: a store that
        // cannot be written must not make the program impossible to end.
        return MessageBox::Ask(this, ApplicationTitle, SaveFailureText(error)) ==
               MessageBox::Answer::Yes;
    }
}
