// The real relvane program ended from outside, as the desktop session's end or a service
// manager ends it: it saves what was changed in the run, then ends.
#include "ChildProcess.h"
#include "FakeCard.h"
#include "RegistryIniFile.h"
#include "SettingsLocation.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct EndCase {
    const char* Name;
    int Signal;
    // The card asks for the sign-in first: the dialog is open (or opening) when the signal
    // comes, and nobody answers it.
    bool SignInAsked;
};

void PrintTo(const EndCase& test, std::ostream* out) {
    *out << test.Name;
}

class EndFromOutside : public ::testing::TestWithParam<EndCase> {};

// The run changes the one-relay mode from the command line; the stored settings hold it after
// the signal, with the window's placement, and the program ended normally.
TEST_P(EndFromOutside, SavesAsExitDoesAndEnds) {
    FakeCard card;
    ChildProcess relvane(QStringLiteral(RELVANE_PATH));
    const SettingsLocation location{relvane.ConfigHome(), relvane.DataHome()};
    const QString root = QStringLiteral("Software\\Vanterm\\");
    const QString section = QStringLiteral("VM201");
    {
        TRegistryIniFile store(root, location);
        store.WriteString(section, "Host", "127.0.0.1");
        store.WriteInteger(section, "Port", card.Port());
        store.WriteString(section, "AutoConnect", "1");
        store.WriteString(section, "OneRelay", "0");
    }
    relvane.SetEnvironment("QT_QPA_PLATFORM", "offscreen");
    relvane.Start({"-s", "one"});
    // Connected at start: the program's handlers are in place by then.
    ASSERT_TRUE(card.WaitForClient(20000)) << relvane.StandardError().toStdString();
    if (GetParam().SignInAsked)
        card.Send(FakeCard::Frame('A'));
    relvane.Signal(GetParam().Signal);
    ASSERT_TRUE(relvane.WaitForExit()) << "still running after the signal";
    EXPECT_EQ(relvane.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relvane.ExitStatus(), 0) << relvane.StandardError().toStdString();

    TRegistryIniFile store(root, location);
    EXPECT_EQ(store.ReadString(section, "OneRelay", "?"), "1");
    EXPECT_EQ(store.ReadString(section, "AutoConnect", "?"), "1");
    EXPECT_NE(store.ReadString(section, "MainForm", ""), "") << "the placement was not saved";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndFromOutside,
                         ::testing::Values(EndCase{"Terminate", SIGTERM, false},
                                           EndCase{"HangUp", SIGHUP, false},
                                           EndCase{"TerminateWhileSigningIn", SIGTERM, true}),
                         [](const auto& row) { return std::string(row.param.Name); });

} // namespace
