/*
 * Checks the registry-like settings store kept in a REGEDIT4 text file, and the choice of the
 * folders it lives in. Most store tests prepare a file or write through one store, then open a
 * second store or read the raw bytes to see what reached the disk. A write saves at once, so a
 * failure surfaces from the write call and not at destruction. Unreadable files are reported on
 * opening, left alone while reading, and moved to a backup name by the first write. The last tests
 * change environment variables of the whole process and put them back before they end.
 */
#include "RegistryIniFile.h"

#include "Exceptions.h"
#include "FileSizeLimit.h"
#include "SettingsLocation.h"
#include "TemporaryLocation.h"
#include "ThrownMessage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A section name is appended to this key, so with Section the values land under
// [Software\Vanterm\VM201] in the file.
const QString Root = QStringLiteral("Software\\Vanterm\\");
const QString Section = QStringLiteral("VM201");

class RegistryIniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temporary.IsValid()); }

    // Builds a new store on each call, which loads the file afresh. A test that calls it again
    // therefore sees what was saved, not what an earlier store still holds in memory.
    TRegistryIniFile Open() const { return TRegistryIniFile(Root, Temporary.Location); }
    // The Software part of the root key does not appear in the path; the part after it names the
    // folder.
    QString StoreFile() const {
        return Temporary.Location.ConfigDir + QStringLiteral("/Vanterm/settings.reg");
    }
    // A failed ASSERT in a helper returns from the helper alone. The test is marked as failed but
    // carries on after the call.
    void WriteStore(const QByteArray& text) const {
        ASSERT_TRUE(WriteFileBytes(StoreFile(), text));
    }

    TemporaryLocation Temporary;
};

TEST_F(RegistryIniFileTest, ValuesKeepTheirKindsAcrossReopening) {
    {
        TRegistryIniFile store = Open();
        EXPECT_EQ(store.FileName(), StoreFile());
        EXPECT_TRUE(store.LoadProblem().isEmpty());
        store.WriteString(Section, QStringLiteral("Host"), QStringLiteral("Ünïcødé-host ✓"));
        store.WriteInteger(Section, QStringLiteral("Port"), 8800);
        store.WriteBool(Section, QStringLiteral("AutoConnect"), true);
        store.WriteBool(Section, QStringLiteral("OneRelay"), false);
        // The length is given because the data contains a zero byte, where a plain C string would
        // end.
        store.WriteBinaryData(Section, QStringLiteral("Pwd"), QByteArray("\x01\x00\xFF", 3));
        store.WriteExpandString(Section, QStringLiteral("Path"), QStringLiteral("%HOME%\\x"));
    }
    TRegistryIniFile store = Open();
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("Host")), TRegDataType::rdString);
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("Port")), TRegDataType::rdInteger);
    // Booleans are stored as the strings "1" and "0", not as dwords, so their kind is rdString.
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("AutoConnect")), TRegDataType::rdString);
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("Pwd")), TRegDataType::rdBinary);
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("Path")), TRegDataType::rdExpandString);
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("Missing")), TRegDataType::rdUnknown);
    // Value names are found without regard to case: the value was written as Host.
    EXPECT_TRUE(store.ValueExists(Section, QStringLiteral("host")));
    EXPECT_FALSE(store.ValueExists(Section, QStringLiteral("Missing")));

    EXPECT_EQ(store.ReadString(Section, QStringLiteral("Host"), {}),
              QStringLiteral("Ünïcødé-host ✓"));
    EXPECT_EQ(store.ReadInteger(Section, QStringLiteral("Port"), 0), 8800);
    EXPECT_TRUE(store.ReadBool(Section, QStringLiteral("AutoConnect"), false));
    EXPECT_EQ(store.ReadString(Section, QStringLiteral("AutoConnect"), {}), QStringLiteral("1"));
    EXPECT_EQ(store.ReadString(Section, QStringLiteral("OneRelay"), {}), QStringLiteral("0"));
    EXPECT_EQ(store.ReadBinaryData(Section, QStringLiteral("Pwd")), QByteArray("\x01\x00\xFF", 3));
    // The variable in an expandable string is returned as written; reading does not expand it.
    EXPECT_EQ(store.ReadString(Section, QStringLiteral("Path"), {}), QStringLiteral("%HOME%\\x"));

    const QByteArray file = ReadFileBytes(StoreFile());
    EXPECT_TRUE(file.startsWith("REGEDIT4\n"));
    EXPECT_TRUE(file.contains("[Software\\Vanterm\\VM201]\n"));
    EXPECT_TRUE(file.contains("\"Host\"=\"Ünïcødé-host ✓\"\n"));
    // 8800 is 0x2260, written with eight hex digits.
    EXPECT_TRUE(file.contains("\"Port\"=dword:00002260\n"));
}

TEST_F(RegistryIniFileTest, ReadRules) {
    // The hex(2) bytes are UTF-16 little endian with a two-byte terminator. Expand is "12" in 6
    // bytes and ShortExpand is "1" in 4 bytes; the difference in size decides which error a
    // numeric read gives.
    WriteStore("REGEDIT4\n"
               "[Software\\Vanterm\\VM201]\n"
               "\"Text\"=\"8080\"\n"
               "\"Expand\"=hex(2):31,00,32,00,00,00\n"
               "\"ShortExpand\"=hex(2):31,00,00,00\n"
               "\"Integer\"=dword:00000001\n"
               "\"Abc\"=\"abc\"\n"
               "\"Yes\"=\"yes\"\n"
               "\"Empty\"=\"\"\n"
               "\"Binary4\"=hex:01,00,00,00\n"
               "\"Binary5\"=hex:01,00,00,00,00\n"
               "\"Negative\"=dword:ffffffff\n");
    TRegistryIniFile store = Open();
    ASSERT_TRUE(store.LoadProblem().isEmpty()) << store.LoadProblem().toStdString();

    struct Case {
        const char* name;
        const char* asString; // or a message
        const char* asInteger;
        const char* asBool; // read with the default false
    };
    // A string read accepts both string kinds and refuses dwords and binary data. For numeric
    // reads of binary or expandable data the size is checked before the kind: more than 4 bytes
    // (Expand with 6, Binary5 with 5) gives "Failed to get data", while exactly 4 (ShortExpand,
    // Binary4) gets as far as "Invalid data type". Plain text that is no number, empty text and a
    // missing value give the default, here -7 or false.
    const Case cases[] = {
        {"Text", "8080", "8080", "true"},
        {"Expand", "12", "Failed to get data for 'Expand'", "Failed to get data for 'Expand'"},
        {"ShortExpand", "1", "Invalid data type for 'ShortExpand'",
         "Invalid data type for 'ShortExpand'"},
        {"Integer", "Invalid data type for 'Integer'", "1", "true"},
        {"Abc", "abc", "-7", "false"},
        {"Yes", "yes", "-7", "false"},
        {"Empty", "", "-7", "false"},
        {"Missing", "(default)", "-7", "false"},
        {"Binary4", "Invalid data type for 'Binary4'", "Invalid data type for 'Binary4'",
         "Invalid data type for 'Binary4'"},
        {"Binary5", "Invalid data type for 'Binary5'", "Failed to get data for 'Binary5'",
         "Failed to get data for 'Binary5'"},
        {"Negative", "Invalid data type for 'Negative'", "-1", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // Outcome yields either the value as text or the message of the exception, so one column
        // of the table covers both results.
        EXPECT_EQ(
            Outcome([&] {
                return store.ReadString(Section, name, QStringLiteral("(default)")).toStdString();
            }),
            c.asString);
        EXPECT_EQ(Outcome([&] { return std::to_string(store.ReadInteger(Section, name, -7)); }),
                  c.asInteger);
        EXPECT_EQ(Outcome([&] {
                      return std::string(store.ReadBool(Section, name, false) ? "true" : "false");
                  }),
                  c.asBool);
    }
    // The loop read the same value as false with the default false. Getting true here shows that
    // "yes" is not understood as a boolean and the default decides.
    EXPECT_TRUE(store.ReadBool(Section, QStringLiteral("Yes"), true));
    // Binary reads do not convert: a string value throws, while a missing value is simply empty.
    EXPECT_EQ(MessageOf([&] { store.ReadBinaryData(Section, QStringLiteral("Text")); }),
              "Invalid data type for 'Text'");
    EXPECT_TRUE(store.ReadBinaryData(Section, QStringLiteral("Missing")).isEmpty());
}

TEST_F(RegistryIniFileTest, WritesKeepOrSetTheKindAsTheRulesSay) {
    // The three old values have kinds that differ from what the writes below would create by
    // themselves: a string where an integer is written, a dword where a boolean is written, and
    // binary data where a string is written.
    WriteStore("REGEDIT4\n"
               "[Software\\Vanterm\\VM201]\n"
               "\"Port\"=\"8080\"\n"
               "\"AutoConnect\"=dword:00000001\n"
               "\"Pwd\"=hex:01,02\n");
    {
        TRegistryIniFile store = Open();
        store.WriteInteger(Section, QStringLiteral("Port"), 9760);
        store.WriteBool(Section, QStringLiteral("AutoConnect"), true);
        store.WriteInteger(Section, QStringLiteral("New"), 5);
        store.WriteString(Section, QStringLiteral("Pwd"), QString());
    }
    TRegistryIniFile store = Open();
    // An integer written over a string stays a string, now "9760". Only a value that did not
    // exist, like New below, becomes a dword.
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("Port")), TRegDataType::rdString);
    EXPECT_EQ(store.ReadString(Section, QStringLiteral("Port"), {}), QStringLiteral("9760"));
    // A boolean write does not keep the old kind: the dword is replaced by the string "1".
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("AutoConnect")), TRegDataType::rdString);
    EXPECT_EQ(store.ReadString(Section, QStringLiteral("AutoConnect"), {}), QStringLiteral("1"));
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("New")), TRegDataType::rdInteger);
    EXPECT_EQ(store.GetDataType(Section, QStringLiteral("Pwd")), TRegDataType::rdString);
    // The default "x" is not returned, so the empty string is a stored value and not a deletion.
    EXPECT_EQ(store.ReadString(Section, QStringLiteral("Pwd"), QStringLiteral("x")), QString());
}

TEST_F(RegistryIniFileTest, WriteFailuresNameTheKeyOrValue) {
    TRegistryIniFile store = Open();
    // The C++ literal stands for A\\B, a key path with an empty part between its two backslashes.
    // This and the overlong key name below fail as keys; the line break further down fails as a
    // value name.
    EXPECT_EQ(MessageOf([&] {
                  store.WriteString(QStringLiteral("A\\\\B"), QStringLiteral("X"), QString());
              }),
              "Failed to create key A\\\\B");
    EXPECT_EQ(
        MessageOf([&] { store.WriteString(QString(256, u'k'), QStringLiteral("X"), QString()); }),
        "Failed to create key " + std::string(256, 'k'));
    EXPECT_EQ(
        MessageOf([&] { store.WriteString(Section, QStringLiteral("Bad\nName"), QString()); }),
        "Failed to set data for 'Bad\nName'");
    // Refused writes must leave no trace, not even a file with just the header.
    EXPECT_FALSE(QFileInfo::exists(StoreFile()));
}

// The root key picks a folder, so no spelling of it may reach outside the config folder.
TEST_F(RegistryIniFileTest, TheRootKeyStaysInsideTheConfigFolder) {
    const QString config = Temporary.Location.ConfigDir;
    struct Case {
        const char* root;
        const char* file; // below ConfigDir, or nullptr when the root is refused
    };
    // A leading backslash and a Software part in any case are skipped, and the next part alone
    // picks the folder. So Software\Vanterm\..\..\x still gives Vanterm, as the dots come after
    // the deciding part. A root is refused when that part is empty, is "." or "..", or contains a
    // slash or a control character.
    const Case cases[] = {
        {"Software\\Vanterm\\", "/Vanterm/settings.reg"},
        {"\\SOFTWARE\\Vanterm\\VM201", "/Vanterm/settings.reg"},
        {"Vanterm", "/Vanterm/settings.reg"},
        {"Software\\Vanterm\\..\\..\\x", "/Vanterm/settings.reg"},
        {"..\\..\\x", nullptr},
        {"Software\\..", nullptr},
        {"Software\\.", nullptr},
        {"Software\\a/b", nullptr},
        {"Software\\../../../etc", nullptr},
        {"Software\\", nullptr},
        {"", nullptr},
        {"Software\\\\Vanterm", nullptr},
        {"Software\\Van\nterm", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        const QString root = QString::fromUtf8(c.root);
        // A refused root shows in two ways: StoreFileName returns an empty path, and the
        // constructor throws with the root as it was spelled.
        if (c.file == nullptr) {
            EXPECT_TRUE(TRegistryIniFile::StoreFileName(root, Temporary.Location).isEmpty());
            EXPECT_EQ(MessageOf([&] { TRegistryIniFile store(root, Temporary.Location); }),
                      "Failed to create key " + std::string(c.root));
        } else {
            TRegistryIniFile store(root, Temporary.Location);
            EXPECT_EQ(store.FileName(), config + QString::fromLatin1(c.file));
        }
    }
}

TEST_F(RegistryIniFileTest, KeysOfOneVendorShareTheFile) {
    // The root already includes VM201 and the section is empty, which names the same key as Root
    // with Section. Both spellings must reach one value in one file.
    TRegistryIniFile(QStringLiteral("Software\\Vanterm\\VM201"), Temporary.Location)
        .WriteString(QString(), QStringLiteral("Host"), QStringLiteral("a"));
    EXPECT_EQ(Open().ReadString(Section, QStringLiteral("Host"), {}), QStringLiteral("a"));
}

TEST_F(RegistryIniFileTest, FileAndFolderArePrivate) {
    // The temporary store is gone at the end of this statement, so the modes below are those of
    // the finished save.
    Open().WriteString(Section, QStringLiteral("Host"), QStringLiteral("h"));
    EXPECT_EQ(ModeOf(StoreFile()), 0600);
    EXPECT_EQ(ModeOf(QFileInfo(StoreFile()).path()), 0700);
    EXPECT_EQ(ModeOf(Temporary.Location.ConfigDir), 0700);
}

TEST_F(RegistryIniFileTest, OpeningWritesNothing) {
    TRegistryIniFile store = Open();
    EXPECT_EQ(store.ReadString(Section, QStringLiteral("Host"), QStringLiteral("d")),
              QStringLiteral("d"));
    // Opening and reading must not even create the folder; that is left to the first write.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(StoreFile()).path()));
}

TEST_F(RegistryIniFileTest, ADamagedFileIsReportedAndKept) {
    const QByteArray damaged = "REGEDIT4\n[Software\\Vanterm\\VM201]\n\"Host\"=\"kept\"\n"
                               "\"Port\"=dword:zz\n";
    WriteStore(damaged);
    {
        TRegistryIniFile store = Open();
        const std::string problem = store.LoadProblem().toStdString();
        EXPECT_NE(problem.find(StoreFile().toStdString()), std::string::npos) << problem;
        EXPECT_NE(problem.find("line 4"), std::string::npos) << problem;
        // The message names the backup before it exists, so the name announced here must be the
        // one the first write uses.
        EXPECT_NE(problem.find("'settings.reg.bak'"), std::string::npos) << problem;
        EXPECT_EQ(store.ReadString(Section, QStringLiteral("Host"), QStringLiteral("default")),
                  QStringLiteral("default"));
        // Reading leaves the damaged file alone.
        EXPECT_EQ(ReadFileBytes(StoreFile()), damaged);
        // The first write moves the damaged file aside and starts a new one. The second must not
        // make another backup, which the free name settings.reg.bak.2 confirms further down.
        store.WriteString(Section, QStringLiteral("Host"), QStringLiteral("new"));
        store.WriteInteger(Section, QStringLiteral("Port"), 9760);
    }
    EXPECT_EQ(ReadFileBytes(StoreFile() + QStringLiteral(".bak")), damaged);
    TRegistryIniFile store = Open();
    EXPECT_TRUE(store.LoadProblem().isEmpty());
    EXPECT_EQ(store.ReadString(Section, QStringLiteral("Host"), {}), QStringLiteral("new"));
    EXPECT_EQ(store.ReadInteger(Section, QStringLiteral("Port"), 0), 9760);

    // A second damaged file does not replace the first backup.
    WriteStore("garbage");
    // The name settings.reg.bak is taken by now, so the next free number is announced, and the
    // write after it uses that name.
    EXPECT_NE(Open().LoadProblem().toStdString().find("'settings.reg.bak.2'"), std::string::npos);
    Open().WriteString(Section, QStringLiteral("Host"), QStringLiteral("newer"));
    EXPECT_EQ(ReadFileBytes(StoreFile() + QStringLiteral(".bak")), damaged);
    EXPECT_EQ(ReadFileBytes(StoreFile() + QStringLiteral(".bak.2")), QByteArray("garbage"));
}

TEST_F(RegistryIniFileTest, AFileOverTheSizeBoundCountsAsDamaged) {
    QByteArray big = "REGEDIT4\n[Software\\Vanterm\\VM201]\n\"Big\"=\"";
    // The value alone fills the bound, so the header and key lines push the file over it.
    big.append(TRegistryIniFile::MaximumFileSize, 'x');
    big.append("\"\n");
    WriteStore(big);
    TRegistryIniFile store = Open();
    EXPECT_NE(store.LoadProblem().toStdString().find("1 MiB"), std::string::npos);
    EXPECT_FALSE(store.ValueExists(Section, QStringLiteral("Big")));
}

TEST_F(RegistryIniFileTest, AWriteThatWouldOutgrowTheBoundIsRefused) {
    TRegistryIniFile store = Open();
    store.WriteString(Section, QStringLiteral("Host"), QStringLiteral("kept"));
    EXPECT_EQ(MessageOf([&] {
                  // A value as long as the whole bound can never fit, whatever else the file
                  // holds.
                  store.WriteString(Section, QStringLiteral("Big"),
                                    QString(TRegistryIniFile::MaximumFileSize, u'x'));
              }),
              "Failed to set data for 'Big'");
    // The first store is still open, so this also shows that the earlier write was saved at once
    // and that the refused one did not touch the file.
    TRegistryIniFile reopened = Open();
    EXPECT_TRUE(reopened.LoadProblem().isEmpty());
    EXPECT_EQ(reopened.ReadString(Section, QStringLiteral("Host"), {}), QStringLiteral("kept"));
}

// Saving fails before the new file replaces the old one: the file size limit stops the write
// of the new file (it works for root too, unlike a read-only folder).
TEST_F(RegistryIniFileTest, AFailedSaveLeavesTheOldFileWhole) {
    Open().WriteString(Section, QStringLiteral("Host"), QStringLiteral("old"));
    const QByteArray before = ReadFileBytes(StoreFile());
    TRegistryIniFile store = Open();

    std::string message = "(nothing thrown)";
    std::string reason;
    {
        // 16 bytes are too few even for the REGEDIT4 line and the key line. The limit lives in its
        // own block so that it is lifted before the last write of the test, which has to succeed.
        const FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Applied());
        try {
            store.WriteString(Section, QStringLiteral("Host"), QString(200, u'n'));
        } catch (const EStoreWriteError& error) {
            // The message matches the one for other refused values; the cause reported by the
            // system is kept apart in Reason.
            message = error.Message();
            reason = error.Reason().toStdString();
        }
    }

    EXPECT_EQ(message, "Failed to set data for 'Host'");
    EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
    // The listing holds just settings.reg, so the broken-off write left no other visible file
    // beside it.
    EXPECT_EQ(QDir(QFileInfo(StoreFile()).path()).entryList(QDir::Files),
              QStringList{QStringLiteral("settings.reg")});
    // The failed write did not change the open store either, and the next one works.
    EXPECT_EQ(store.ReadString(Section, QStringLiteral("Host"), {}), QStringLiteral("old"));
    store.WriteString(Section, QStringLiteral("Host"), QStringLiteral("next"));
    EXPECT_EQ(Open().ReadString(Section, QStringLiteral("Host"), {}), QStringLiteral("next"));
}

// The written form can be longer than the text read. Whatever loads must be writable again, so
// a file whose content would be written back over the bound counts as damaged, and one that
// fits takes the next write.
TEST_F(RegistryIniFileTest, WhatLoadsCanBeSavedAgain) {
    const QByteArray header = "REGEDIT4\n[Software\\Vanterm\\VM201]\n\"Kept\"=\"k\"\n";
    // Each character is one byte when read but six when written: two UTF-16 bytes as "01,00,".
    // 200000 of them take about 1.2 million characters, over the bound of 1048576, and 100000 take
    // about 600000, which fits.
    const auto controlCharacters = [&](int count) {
        return header + "\"Odd\"=\"" + QByteArray(count, '\x01') + "\"\n";
    };
    struct Case {
        const char* name;
        std::function<QByteArray()> text;
        bool loads;
    };
    const Case cases[] = {
        // Written in the hex(1) form, six characters each.
        {"control characters past the bound", [&] { return controlCharacters(200000); }, false},
        {"control characters within it", [&] { return controlCharacters(100000); }, true},
        {"short dwords, written with eight digits",
         [&] {
             QByteArray text = header;
             // A line is 17 bytes here, 1020000 in all, and is under the bound. With eight digits
             // it grows to 24 bytes, 1440000 in all.
             for (int number = 0; number < 60000; ++number)
                 text += QByteArray("\"v") + QByteArray::number(number).rightJustified(5, '0') +
                         "\"=dword:0\n";
             return text;
         },
         false},
        {"keys without blank lines, written with one before each",
         [&] {
             QByteArray text = header;
             // A key line is 12 bytes, 1020000 in all. One blank line before each makes it 13
             // bytes, 1105000 in all, which is over the bound.
             for (int number = 0; number < 85000; ++number)
                 text += "[K\\k" + QByteArray::number(number).rightJustified(6, '0') + "]\n";
             return text;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lasts for the whole test, so the backup of the previous case must go, or
        // this case would get another backup name.
        QDir(Temporary.Location.ConfigDir).removeRecursively();
        const QByteArray text = c.text();
        // The text itself has to be within the bound. Otherwise the file would be refused for its
        // size as read, and the case would prove nothing about the size as written.
        ASSERT_LE(text.size(), TRegistryIniFile::MaximumFileSize);
        WriteStore(text);
        {
            TRegistryIniFile store = Open();
            if (c.loads) {
                EXPECT_TRUE(store.LoadProblem().isEmpty()) << store.LoadProblem().toStdString();
                EXPECT_EQ(store.ReadString(Section, QStringLiteral("Kept"), {}), "k");
            } else {
                EXPECT_NE(store.LoadProblem().indexOf("written back it would be larger than 1 MiB"),
                          -1)
                    << store.LoadProblem().toStdString();
            }
            // Runs in both situations: a loaded file takes the new value beside Kept, a refused
            // one is moved aside and replaced by a file with Host alone.
            store.WriteString(Section, QStringLiteral("Host"), QStringLiteral("h"));
        }
        TRegistryIniFile reopened = Open();
        EXPECT_TRUE(reopened.LoadProblem().isEmpty());
        EXPECT_EQ(reopened.ReadString(Section, QStringLiteral("Host"), {}), "h");
        EXPECT_EQ(reopened.ReadString(Section, QStringLiteral("Kept"), {}), c.loads ? "k" : "")
            << "a refused file starts empty";
        // A file that loaded must not be backed up; a refused one must be kept byte for byte.
        EXPECT_EQ(ReadFileBytes(StoreFile() + QStringLiteral(".bak")),
                  c.loads ? QByteArray() : text);
    }
}

// Written through a link, the settings would land wherever it points (another user's files
// under sudo with that user's HOME). A link is refused like a damaged file and kept aside as the
// link; a save never follows one, also one that appeared after the store was opened.
TEST_F(RegistryIniFileTest, ASettingsFileThatIsALinkIsNeverWrittenThrough) {
    const QString target = Temporary.Root() + QStringLiteral("/target.reg");
    const QByteArray targetText = "REGEDIT4\n[Software\\Vanterm\\VM201]\n\"Host\"=\"target\"\n";
    struct Case {
        const char* name;
        bool targetExists;
        bool linkBeforeOpening;
    };
    const Case cases[] = {
        {"a link to a settings file", true, true},
        {"a dangling link", false, true},
        {"a dangling link made after opening", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Temporary.Location.ConfigDir).removeRecursively();
        // The first case creates the target. Without this removal the links of the later cases
        // would not dangle.
        QFile::remove(target);
        if (c.targetExists) {
            ASSERT_TRUE(WriteFileBytes(target, targetText));
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(StoreFile()).path()));
        const auto makeLink = [&] { ASSERT_TRUE(QFile::link(target, StoreFile())); };
        if (c.linkBeforeOpening)
            makeLink();
        {
            TRegistryIniFile store = Open();
            if (c.linkBeforeOpening)
                EXPECT_NE(store.LoadProblem().indexOf("it is a symbolic link"), -1)
                    << store.LoadProblem().toStdString();
            else
                makeLink();
            // Even when the target is a valid file with Host set to "target", the default comes
            // back: nothing is read through the link.
            EXPECT_EQ(store.ReadString(Section, QStringLiteral("Host"), QStringLiteral("d")), "d");
            store.WriteString(Section, QStringLiteral("Host"), QStringLiteral("new"));
        }
        // The write has replaced the link by a file of its own. The target keeps its content, and
        // a missing target is not created by the save.
        EXPECT_EQ(ReadFileBytes(target), c.targetExists ? targetText : QByteArray());
        EXPECT_EQ(QFileInfo::exists(target), c.targetExists) << "nothing made where it pointed";
        EXPECT_FALSE(QFileInfo(StoreFile()).isSymLink());
        EXPECT_EQ(ModeOf(StoreFile()), 0600);
        EXPECT_EQ(Open().ReadString(Section, QStringLiteral("Host"), {}), "new");
        // A link found on opening is moved to the backup name as a link. One that appeared later
        // was never reported as a problem, so the save replaces it and keeps no backup.
        EXPECT_EQ(QFileInfo(StoreFile() + QStringLiteral(".bak")).isSymLink(), c.linkBeforeOpening)
            << "a refused link is kept as it was";
    }
}

// Only our own folder is tightened: not the config folder above it, not a folder we reach
// through a link, whose mode is its owner's business.
TEST_F(RegistryIniFileTest, AnOpenFolderOfOursIsTightenedAtTheNextSave) {
    const QString folder = QFileInfo(StoreFile()).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both folders start equally open, so the different modes after the save show which of them
    // the store changes.
    for (const QString& path : {Temporary.Location.ConfigDir, folder})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    Open().WriteString(Section, QStringLiteral("Host"), QStringLiteral("h"));
    EXPECT_EQ(ModeOf(folder), 0700);
    EXPECT_EQ(ModeOf(Temporary.Location.ConfigDir), 0755);

    const QString elsewhere = Temporary.Root() + QStringLiteral("/elsewhere");
    // The settings file moves along with the folder, and the link then takes the folder's old
    // place.
    ASSERT_TRUE(QDir(folder).rename(folder, elsewhere));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    // Unlike a link in place of the settings file, a link in place of the folder is followed: the
    // save succeeds, and only the tightening of the mode is left out.
    Open().WriteString(Section, QStringLiteral("Host"), QStringLiteral("linked"));
    EXPECT_EQ(ModeOf(elsewhere), 0755);
    EXPECT_EQ(Open().ReadString(Section, QStringLiteral("Host"), {}), "linked");
}

// A save that cannot happen names the value, as the store's message does, and says why.
TEST_F(RegistryIniFileTest, AFailedSaveSaysWhy) {
    struct Case {
        const char* name;
        // Both functions run inside the loop, after the config folder has been cleared, and not
        // while the table is built.
        std::function<void()> arrange;
        std::function<QString()> reason;
    };
    const Case cases[] = {
        {"the folder is a file",
         [&] { ASSERT_TRUE(WriteFileBytes(QFileInfo(StoreFile()).path(), "a file")); },
         [&] {
             return QStringLiteral("the folder '%1' cannot be created")
                 .arg(QFileInfo(StoreFile()).path());
         }},
        {"every backup name is taken",
         [&] {
             WriteStore("damaged");
             // Number 1 stands for .bak without a number, then .bak.2 to .bak.100 follow, so 100
             // names are taken and no free one is left to try.
             for (int number = 1; number <= 100; ++number)
                 WriteFileBytes(StoreFile() + (number == 1 ? QStringLiteral(".bak")
                                                           : QStringLiteral(".bak.%1").arg(number)),
                                "taken");
         },
         [&] {
             return QStringLiteral("the unreadable file '%1' cannot be kept aside: every name "
                                   "from 'settings.reg.bak' to 'settings.reg.bak.100' is taken")
                 .arg(StoreFile());
         }},
        {"too big",
         [&] {
             // The lines around the filler take 46 bytes, so the file ends 14 bytes below the
             // bound. It still loads, but the 100 characters written to Host no longer fit.
             WriteStore("REGEDIT4\n[Software\\Vanterm\\Other]\n\"Filler\"=\"" +
                        QByteArray(TRegistryIniFile::MaximumFileSize - 60, 'x') + "\"\n");
         },
         [&] { return QStringLiteral("the file '%1' would grow beyond 1 MiB").arg(StoreFile()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Temporary.Location.ConfigDir).removeRecursively();
        c.arrange();
        // Read before opening, so that the last check covers the open as well as the failed write.
        // In the first case there is no settings file, and both reads give nothing.
        const QByteArray before = ReadFileBytes(StoreFile());
        // Opening stays outside the try block: in none of these cases may it throw, as the error
        // belongs to the write.
        TRegistryIniFile store = Open();
        try {
            store.WriteString(Section, QStringLiteral("Host"), QString(100, u'h'));
            ADD_FAILURE() << "nothing thrown";
        } catch (const EStoreWriteError& error) {
            EXPECT_EQ(error.Message(), "Failed to set data for 'Host'");
            EXPECT_EQ(error.Reason().toStdString(), c.reason().toStdString());
        }
        EXPECT_EQ(ReadFileBytes(StoreFile()), before);
    }
}

TEST(SettingsLocationTest, FollowsTheXdgVariablesAndHome) {
    TemporaryLocation temporary;
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore below relies on this to unset the XDG variables that were not there
    // before.
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", temporary.Root().toUtf8());
    // A relative path does not count, so the config folder falls back to .config below HOME, just
    // as the unset data variable falls back to .local/share.
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    qunsetenv("XDG_DATA_HOME");
    const SettingsLocation fallback = SettingsLocation::FromEnvironment();
    qputenv("XDG_CONFIG_HOME", "/xdg/config");
    // The slash at the end must not appear in the resulting path.
    qputenv("XDG_DATA_HOME", "/xdg/data/");
    const SettingsLocation chosen = SettingsLocation::FromEnvironment();
    // The environment is put back before the checks, since the results are already held in the two
    // locations.
    qputenv("HOME", home);
    config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
    data.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", data);

    EXPECT_EQ(fallback.ConfigDir, temporary.Root() + QStringLiteral("/.config"));
    EXPECT_EQ(fallback.DataDir, temporary.Root() + QStringLiteral("/.local/share"));
    EXPECT_EQ(chosen.ConfigDir, QStringLiteral("/xdg/config"));
    EXPECT_EQ(chosen.DataDir, QStringLiteral("/xdg/data"));
}

// Without HOME (a service, cron, env -i) the folders come from the account, never from "/".
TEST(SettingsLocationTest, WithoutAUsableHomeTheAccountsHomeIsUsed) {
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    // The path is cleaned so that, for example, a slash at the end of the account entry does not
    // make the comparison fail.
    const QString accountHome = QDir::cleanPath(QFile::decodeName(account->pw_dir));
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    // The XDG variables take precedence over HOME, so they must be gone for the home folder to
    // matter.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    // No HOME at all, an empty one and a relative one: none of them is usable, and the three must
    // give the same result.
    const std::optional<QByteArray> homes[] = {std::nullopt, QByteArray(), QByteArray("relative")};
    for (const std::optional<QByteArray>& value : homes) {
        SCOPED_TRACE(value ? "HOME=" + value->toStdString() : "no HOME");
        value ? qputenv("HOME", *value) : qunsetenv("HOME");
        const SettingsLocation location = SettingsLocation::FromEnvironment();
        EXPECT_EQ(location.ConfigDir, accountHome + QStringLiteral("/.config"));
        EXPECT_EQ(location.DataDir, accountHome + QStringLiteral("/.local/share"));
    }
    home.isNull() ? qunsetenv("HOME") : qputenv("HOME", home);
    config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
    data.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", data);
}

} // namespace
