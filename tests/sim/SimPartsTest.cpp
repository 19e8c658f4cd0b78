/*
 * Tests the small parts of the simulator without a server or a process: credential fields, the
 * text of logged frames, console commands and the reader that cuts standard input into lines. The
 * first groups are plain calls with tables of input and result. The reader works from the event
 * loop, so its tests put a pipe in place of standard input, write to one end and wait for the
 * signal with the line.
 */
#include "ConsoleCommands.h"
#include "ConsoleInput.h"
#include "CredentialText.h"
#include "FrameLog.h"
#include "HexFrames.h"

#include "Exceptions.h"
#include "FakeCard.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The explicit length keeps the padding: a conversion that stopped at the first zero would hide
// wrong bytes behind it.
QByteArray FieldBytes(const CredentialField& field) {
    return QByteArray(reinterpret_cast<const char*>(field.data()), CredentialFieldSize);
}

// A text of exactly nine characters fills the field and leaves no room for a closing zero, so a
// field must be read by its size and not as a C string.
TEST(CredentialFieldTest, TakesTheLowByteOfTheFirstNineUnitsAndPadsWithZeros) {
    const struct {
        QString Text;
        QByteArray Field;
    } cases[] = {
        {"", QByteArray(9, '\0')},
        {"abc", QByteArray::fromHex("616263000000000000")},
        {"123456789", "123456789"},
        {"administrator", "administr"},
        // U+0141 and U+20AC lose their upper byte, as the client sends them.
        {QString::fromUtf8("\xC5\x81\xE2\x82\xAC"), QByteArray::fromHex("41AC00000000000000")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Text.toStdString());
        EXPECT_EQ(FieldBytes(ToCredentialField(row.Text)), row.Field);
    }
}

TEST(CredentialFieldTest, FieldOfAFrameIsItsFirstNineDataBytes) {
    // The data begins after three bytes (02 0E 55), so the field covers 61 through the sixth 00
    // and leaves out the checksum 75 and the end byte.
    const TVM201Packet frame = PacketFromHex("02 0E 55 61 62 63 00 00 00 00 00 00 75 03");
    EXPECT_EQ(FieldBytes(CredentialFieldOf(frame)), QByteArray::fromHex("616263000000000000"));
}

// "secret1" differs from "secret" only in the seventh byte, where the stored field has padding; a
// comparison that ended with the shorter text would let it through. The last case has the right
// values in swapped places.
TEST(CredentialsTest, MatchNeedsBothFieldsEqualInEveryByte) {
    const Credentials credentials{ToCredentialField("bob"), ToCredentialField("secret")};
    EXPECT_TRUE(credentials.Match(ToCredentialField("bob"), ToCredentialField("secret")));
    EXPECT_FALSE(credentials.Match(ToCredentialField("bob"), ToCredentialField("secreT")));
    EXPECT_FALSE(credentials.Match(ToCredentialField("bob"), ToCredentialField("secret1")));
    EXPECT_FALSE(credentials.Match(ToCredentialField("bo"), ToCredentialField("secret")));
    EXPECT_FALSE(credentials.Match(ToCredentialField("secret"), ToCredentialField("bob")));
}

// The checksum is computed over the password bytes and would tell something about them, so it is
// hidden as well: nine data bytes and one checksum give ten masked pairs. The frame with 55 has
// the same layout and stays readable.
TEST(FrameLogTest, MasksThePasswordAndItsChecksumOnly) {
    TVM201Packet password = PacketFromHex("02 0E 57 73 65 63 72 65 74 00 00 00 13 03");
    EXPECT_EQ(FrameLogText(password), "02 0E 57 ** ** ** ** ** ** ** ** ** ** 03 ");
    const TVM201Packet user = PacketFromHex("02 0E 55 61 62 63 00 00 00 00 00 00 75 03");
    EXPECT_EQ(FrameLogText(user), "02 0E 55 61 62 63 00 00 00 00 00 00 75 03 ");
    EXPECT_EQ(FrameLogText(PacketFromHex("02 06 4F 01 A8 03")), "02 06 4F 01 A8 03 ");
}

// Three outcomes are kept apart: a command, no command for a blank line, and an exception for text
// that is not understood. Case and extra blanks do not matter, but extra words do.
TEST(ConsoleCommandsTest, ReadsInputOnAndOff) {
    const struct {
        const char* Line;
        bool IsCommand;
        bool InputOn;
    } cases[] = {
        {"input on", true, true},     {"input off", true, false}, {"  Input   ON ", true, true},
        {"INPUT OFF\t", true, false}, {"", false, false},         {"   ", false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Line);
        const auto command = ParseConsoleCommand(row.Line);
        ASSERT_EQ(command.has_value(), row.IsCommand);
        if (command) {
            EXPECT_EQ(command->InputOn, row.InputOn);
        }
    }
    for (const char* line : {"input", "input maybe", "on", "input on now", "output on"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(ParseConsoleCommand(line), Exception);
    }
}

// A pipe in place of standard input.
class ConsoleInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe2(FEnds, O_CLOEXEC), 0); }
    void TearDown() override {
        CloseWriteEnd();
        close(FEnds[0]);
    }
    void Write(const QByteArray& bytes) {
        ASSERT_EQ(write(FEnds[1], bytes.constData(), static_cast<size_t>(bytes.size())),
                  bytes.size());
    }
    // May run twice, once from a test and again from TearDown. The -1 keeps the second call from
    // closing a number that might by then belong to another descriptor.
    void CloseWriteEnd() {
        if (FEnds[1] >= 0)
            close(FEnds[1]);
        FEnds[1] = -1;
    }
    int ReadEnd() const { return FEnds[0]; }

private:
    int FEnds[2] = {-1, -1};
};

TEST_F(ConsoleInputTest, DeliversWholeLinesHoweverTheyArrive) {
    ConsoleInput console(ReadEnd());
    QStringList lines;
    QObject::connect(&console, &ConsoleInput::LineReceived,
                     [&lines](const QString& line) { lines.append(line); });

    // Carries one whole line and the start of the next; the rest must be held back until its line
    // end arrives with the second write.
    Write("input on\ninp");
    ASSERT_TRUE(WaitUntil([&lines] { return lines.size() == 1; }));
    // The carriage return belongs to the line end and must not show up in the line.
    Write("ut off\r\n");
    ASSERT_TRUE(WaitUntil([&lines] { return lines.size() == 2; }));
    EXPECT_EQ(lines, QStringList({"input on", "input off"}));
}

TEST_F(ConsoleInputTest, DropsAnOverlongLineWholeAndGoesOn) {
    ConsoleInput console(ReadEnd());
    QStringList lines;
    QObject::connect(&console, &ConsoleInput::LineReceived,
                     [&lines](const QString& line) { lines.append(line); });

    Write(QByteArray(ConsoleInput::MaximumLineLength + 100, 'x'));
    // The y bytes continue the overlong line, as no line end has come yet. Had the reader merely
    // emptied its buffer at the limit, they would be delivered as a line of their own ahead of
    // "input on".
    Write(QByteArray(2000, 'y') + "\ninput on\n");
    ASSERT_TRUE(WaitUntil([&lines] { return !lines.isEmpty(); }));
    EXPECT_EQ(lines, QStringList({"input on"}));
}

TEST_F(ConsoleInputTest, StopsQuietlyAtTheEndOfTheInput) {
    ConsoleInput console(ReadEnd());
    QSignalSpy lines(&console, &ConsoleInput::LineReceived);
    ASSERT_TRUE(console.Reading());
    Write("input on\n");
    // Closing the last write end brings the end of input. The line written just before must still
    // be delivered, which the count below confirms.
    CloseWriteEnd();
    ASSERT_TRUE(WaitUntil([&console] { return !console.Reading(); }));
    EXPECT_EQ(lines.count(), 1);
}

TEST(ConsoleInputClosed, AClosedDescriptorIsNoInput) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    close(ends[1]);
    // Nothing is opened in between, so the number still refers to a closed descriptor.
    ConsoleInput console(ends[0]);
    EXPECT_FALSE(console.Reading());
}

} // namespace
