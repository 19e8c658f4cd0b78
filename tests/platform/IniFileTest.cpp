/*
 * Checks TIniFile by writing values through one store and reading them through a second one opened
 * on the same path, so what is compared has been through the disk. A file that cannot be parsed is
 * reported by LoadProblem and kept as a backup at the next write, and a write that cannot be saved
 * throws. The fixture gives each test its own temporary folder, so the tests share no file.
 */
#include "IniFile.h"

#include "Exceptions.h"
#include "TemporaryLocation.h"

#include <gtest/gtest.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temporary.IsValid()); }

    QString File() const { return Temporary.Root() + QStringLiteral("/place/form.ini"); }

    TemporaryLocation Temporary;
};

TEST_F(IniFileTest, ValuesComeBackFromTheFile) {
    {
        TIniFile store(File());
        EXPECT_TRUE(store.LoadProblem().isEmpty());
        // The trailing space belongs to the value and must survive the round trip.
        store.WriteString(QStringLiteral("VM201"), QStringLiteral("MainForm"),
                          QStringLiteral("0 1 -1 -1 -1 -1 26 26 1086 626 "));
        store.WriteString(QStringLiteral("VM201"), QStringLiteral("Name"),
                          QStringLiteral("Grüße, a"));
        // An empty value is stored, not dropped: reading it below with the default "d" gives an
        // empty string, while Missing gives "d".
        store.WriteString(QStringLiteral("VM201"), QStringLiteral("Empty"), QString());
        store.WriteInteger(QStringLiteral("VM201"), QStringLiteral("Port"), -5);
        store.WriteBool(QStringLiteral("VM201"), QStringLiteral("On"), true);
    }
    TIniFile store(File());
    EXPECT_EQ(store.ReadString(QStringLiteral("VM201"), QStringLiteral("MainForm"), {}),
              QStringLiteral("0 1 -1 -1 -1 -1 26 26 1086 626 "));
    EXPECT_EQ(store.ReadString(QStringLiteral("VM201"), QStringLiteral("Name"), {}),
              QStringLiteral("Grüße, a"));
    EXPECT_EQ(
        store.ReadString(QStringLiteral("VM201"), QStringLiteral("Empty"), QStringLiteral("d")),
        QString());
    EXPECT_EQ(
        store.ReadString(QStringLiteral("VM201"), QStringLiteral("Missing"), QStringLiteral("d")),
        QStringLiteral("d"));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("VM201"), QStringLiteral("Port"), 0), -5);
    EXPECT_TRUE(store.ReadBool(QStringLiteral("VM201"), QStringLiteral("On"), false));
    // Name holds text that is no number, so the default 7 comes back instead of an error.
    EXPECT_EQ(store.ReadInteger(QStringLiteral("VM201"), QStringLiteral("Name"), 7), 7);
}

TEST_F(IniFileTest, ADamagedFileIsKeptNotOverwritten) {
    // The last line lacks its closing bracket, which is enough to make the load fail.
    const QByteArray damaged = "[VM201]\nMainForm=1 2 3\n[broken\n";
    ASSERT_TRUE(WriteFileBytes(File(), damaged));
    {
        TIniFile store(File());
        EXPECT_NE(store.LoadProblem().toStdString().find(File().toStdString()), std::string::npos);
        store.WriteString(QStringLiteral("VM201"), QStringLiteral("MainForm"),
                          QStringLiteral("new"));
    }
    EXPECT_EQ(ReadFileBytes(File() + QStringLiteral(".bak")), damaged);
    TIniFile store(File());
    EXPECT_TRUE(store.LoadProblem().isEmpty());
    EXPECT_EQ(store.ReadString(QStringLiteral("VM201"), QStringLiteral("MainForm"), {}),
              QStringLiteral("new"));
}

TEST_F(IniFileTest, AWriteThatCannotBeSavedThrows) {
    // A folder where the file should be: nothing can be written there.
    ASSERT_TRUE(QDir().mkpath(File()));
    // Opening stays outside EXPECT_THROW because it must succeed here; the write is what has to
    // throw.
    TIniFile store(File());
    EXPECT_THROW(
        store.WriteString(QStringLiteral("VM201"), QStringLiteral("MainForm"), QStringLiteral("x")),
        Exception);
}

} // namespace
