/*
 * Runs the real program once per row of a table of command lines and checks its exit status and
 * what it prints. A row may carry the text of a configuration file, which the test writes to a
 * temporary folder and passes on. The program must end by itself; status 2 then calls for exactly
 * one prefixed line in its log, and status 0 for an empty log and the text on standard output. The
 * test starts no broker and no card, so each expected result must be reached without them.
 */
#include "BridgeProcess.h"
#include "FakeCard.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct OptionCase {
    // GoogleTest makes it the last part of the test's name, so it must be unique in the table and
    // hold only letters, digits or underscores.
    const char* Label;
    QStringList Arguments;
    QByteArray ConfigFile; // given with --config when not empty
    int ExitCode;
    // Looked for on standard output when ExitCode is 0, otherwise in the log. A part of the output
    // is enough; a row whose text ends in a newline also pins the end of the line.
    const char* ErrorText;
};

class BridgeOptionsProcessTest : public ::testing::TestWithParam<OptionCase> {};

// The program itself: a mistake is one line on standard error and exit status 2, before
// anything connects.
TEST_P(BridgeOptionsProcessTest, OneLineAndTheExitStatus) {
    const OptionCase& test = GetParam();
    // Declared before the process, so destroyed after it: the file stays in place while the
    // program may still read it.
    QTemporaryDir folder;
    QStringList arguments = test.Arguments;
    if (!test.ConfigFile.isEmpty()) {
        // The file object ends with this block, which flushes and closes it before the program
        // starts and reads it.
        QFile file(folder.filePath("vm201-mqtt.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test.ConfigFile);
        arguments << "--config" << file.fileName();
    }
    BridgeProcess bridge(arguments);
    ASSERT_TRUE(bridge.WaitForExit());
    EXPECT_EQ(bridge.Process().exitCode(), test.ExitCode);
    const QByteArray log = bridge.Log();
    if (test.ExitCode == 2) {
        // Exactly one newline: a second line fails, and so does a message left without its line
        // end.
        EXPECT_EQ(log.count('\n'), 1) << log.toStdString();
        EXPECT_TRUE(log.startsWith("vm201-mqtt: ")) << log.toStdString();
    }
    if (test.ExitCode == 0) {
        EXPECT_TRUE(log.isEmpty()) << log.toStdString();
        EXPECT_TRUE(bridge.Process().readAllStandardOutput().contains(test.ErrorText));
    } else {
        EXPECT_TRUE(log.contains(test.ErrorText)) << log.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BridgeOptionsProcessTest,
    ::testing::Values(
        OptionCase{"Help", {"--help"}, {}, 0, "Usage: vm201-mqtt"},
        OptionCase{"Version", {"--version"}, {}, 0, "vm201-mqtt "},
        OptionCase{"NoCard", {}, {}, 2, "no card given"},
        OptionCase{"UnknownOption", {"--card", "a=h", "--password", "x"}, {}, 2, "Unknown option"},
        OptionCase{"BadCardName", {"--card", "A=h"}, {}, 2, "card name"},
        OptionCase{
            "MissingPasswordFile",
            {"--card", "a=h", "--card-user", "a=u", "--card-password-file", "a=/nonexistent/pw"},
            {},
            2,
            "cannot read the password file '/nonexistent/pw'"},
        OptionCase{
            "MissingBrokerPasswordFile",
            {"--card", "a=h", "--broker-user", "u", "--broker-password-file", "/nonexistent/b"},
            {},
            2,
            "cannot read the password file '/nonexistent/b'"},
        // An empty password is a mistake in the file, never a password to sign in with.
        OptionCase{"EmptyPasswordFile",
                   {"--card", "a=h", "--card-user", "a=u", "--card-password-file", "a=/dev/null"},
                   {},
                   2,
                   "vm201-mqtt: the password file '/dev/null' is empty\n"},
        OptionCase{"EmptyBrokerPasswordFile",
                   {"--card", "a=h", "--broker-user", "u", "--broker-password-file", "/dev/null"},
                   {},
                   2,
                   "vm201-mqtt: the password file '/dev/null' is empty\n"},
        OptionCase{"UnusableCaFile",
                   {"--card", "a=h", "--cafile", "/nonexistent/ca.pem"},
                   {},
                   2,
                   "CA file"},
        OptionCase{"ConfigMissing",
                   {"--config", "/nonexistent/vm201-mqtt.conf"},
                   {},
                   2,
                   "cannot read the configuration file"},
        OptionCase{"ConfigUnknownKey",
                   {},
                   "[broker]\nhost = b\ncolour = red\n",
                   2,
                   "vm201-mqtt.conf:3: unknown key 'colour'"},
        // The port has a key of its own; a host with a port in it is not taken as a name.
        OptionCase{"ConfigBrokerHostWithPort",
                   {"--card", "a=h"},
                   "[broker]\nhost = localhost:1883\n",
                   2,
                   "vm201-mqtt.conf:2: 'host' must be a host name or address without a port (the "
                   "port has a key of its own), not 'localhost:1883'"},
        OptionCase{"ConfigCardHostWithPort",
                   {},
                   "[card a]\nhost = [::1]:9760\n",
                   2,
                   "vm201-mqtt.conf:2: 'host' must be a host name or address without a port"},
        OptionCase{"ConfigPasswordInline",
                   {},
                   "[card a]\nhost = h\npassword = x\n",
                   2,
                   "vm201-mqtt.conf:3: unknown key 'password'"}),
    [](const ::testing::TestParamInfo<OptionCase>& row) { return row.param.Label; });

} // namespace
