// The main window's stored settings: loaded while it is created, saved when it closes.
#include "Main.h"

#include "Application.h"
#include "ApplicationTitle.h"
#include "Conversion.h"
#include "DataProtection.h"
#include "MessageBox.h"
#include "RegistryIniFile.h"
#include "VM201.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

const QString RootKey = QStringLiteral("Software\\Vanterm\\");
const QString Section = QStringLiteral("VM201");

} // namespace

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
        if (store.GetDataType(Section, name) == TRegDataType::rdBinary)
            FPassword =
                UnprotectPassword(store.ReadBinaryData(Section, name), FApplication.Location());
        else
            FPassword = store.ReadString(Section, name, QString());
    }
    // Read last, so that a damaged value here leaves every other setting loaded.
    AutoReconnectAction->SetChecked(
        store.ReadBool(Section, QStringLiteral("AutoReconnect"), AutoReconnectAction->Checked()));
}

void TMainForm::SaveSettings() {
    TRegistryIniFile store(RootKey, FApplication.Location());
    store.WriteString(Section, QStringLiteral("Host"), HostEdit->text());
    store.WriteInteger(Section, QStringLiteral("Port"), StrToInt(PortEdit->text().toStdString()));
    store.WriteBool(Section, QStringLiteral("AutoConnect"), AutoConnectCheckBox->isChecked());
    store.WriteBool(Section, QStringLiteral("OneRelay"), OneRelayAction->Checked());
    store.WriteString(Section, QStringLiteral("UserName"), FUsername);
    store.WriteBool(Section, QStringLiteral("SavePwd"), FSavePassword);
    if (FSavePassword)
        store.WriteBinaryData(Section, QStringLiteral("Pwd"),
                              ProtectPassword(FPassword, FApplication.Location()));
    else
        store.WriteString(Section, QStringLiteral("Pwd"), QString());
    store.WriteBool(Section, QStringLiteral("AutoReconnect"), AutoReconnectAction->Checked());
}
