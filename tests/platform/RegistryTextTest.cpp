/*
 * Checks the text form of a registry hive from both sides: what FormatRegistryText writes, and
 * what ParseRegistryText accepts or refuses. The tests build a hive in memory and compare its text
 * with the expected one, or send it through both functions and compare the hives. Parsed is the
 * shared route for text that should be readable; the damage cases call the parser directly because
 * they need its problem report. The last test pins down which key paths and value names are
 * allowed.
 */
#include "RegistryText.h"

#include <gtest/gtest.h>

namespace {

const QString Key = QStringLiteral("Software\\Vanterm\\VM201");

// Takes ints so that values such as 0xFF can stand in the braces; as chars they would be a
// narrowing error where char is signed.
QByteArray Bytes(std::initializer_list<int> bytes) {
    QByteArray result;
    for (int byte : bytes)
        result.append(static_cast<char>(byte));
    return result;
}

// Records a failed parse with its line and reason but still returns the hive: the fatal ASSERT
// macros cannot be used in a function that returns a value.
TRegistryHive Parsed(const QByteArray& text) {
    TRegistryHive hive;
    TRegistryTextProblem problem;
    EXPECT_TRUE(ParseRegistryText(text, hive, problem))
        << "line " << problem.Line << ": " << problem.Reason.toStdString();
    return hive;
}

TEST(RegistryTextTest, WritesTheEditorsFormsForEachKind) {
    TRegistryHive hive;
    hive.SetValue(Key, QStringLiteral("Host"), RegistryKind::String,
                  StringValueData(QStringLiteral("127.0.0.1")));
    // Integer data is little-endian: the bytes 20 26 00 00 make 0x00002620 and are written as
    // dword:00002620.
    hive.SetValue(Key, QStringLiteral("Port"), RegistryKind::Integer, Bytes({0x20, 0x26, 0, 0}));
    hive.SetValue(Key, QStringLiteral("Pwd"), RegistryKind::Binary, Bytes({0x01, 0xFF}));
    // ExpandString data is written as UTF-16LE bytes: 25,00 is the percent sign, 41,00 the letter
    // A, and the closing 00,00 the terminator that StringValueData adds.
    hive.SetValue(Key, QStringLiteral("Path"), RegistryKind::ExpandString,
                  StringValueData(QStringLiteral("%A%")));
    // The name needs the same escaping as the data: a backslash goes in front of a backslash or a
    // quote in both.
    hive.SetValue(Key, QStringLiteral("Quote\\\""), RegistryKind::String,
                  StringValueData(QStringLiteral("a\\b\"c")));
    // The empty name stands for the key's default value, which is written as @ without quotes.
    hive.SetValue(Key, QString(), RegistryKind::String, StringValueData(QStringLiteral("d")));
    // A key without values must still get its header line, or it would be gone after the next
    // read.
    hive.AddKey(QStringLiteral("Software\\Vanterm\\Empty"));

    // Keys and values are expected in the order they were added: VM201 comes before Empty, so
    // sorted output would fail here.
    EXPECT_EQ(FormatRegistryText(hive).toStdString(), "REGEDIT4\n"
                                                      "\n"
                                                      "[Software\\Vanterm\\VM201]\n"
                                                      "\"Host\"=\"127.0.0.1\"\n"
                                                      "\"Port\"=dword:00002620\n"
                                                      "\"Pwd\"=hex:01,ff\n"
                                                      "\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"
                                                      "\"Quote\\\\\\\"\"=\"a\\\\b\\\"c\"\n"
                                                      "@=\"d\"\n"
                                                      "\n"
                                                      "[Software\\Vanterm\\Empty]\n");
}

// Whatever the store may hold comes back byte for byte, including data that quoted text
// cannot carry.
TEST(RegistryTextTest, EveryValueSurvivesAWriteAndARead) {
    TRegistryHive hive;
    // Half a surrogate pair has no UTF-8 form, so this string cannot be written as plain text and
    // come back unchanged.
    const QString loneSurrogate = QString(QChar(0xD800)) + QStringLiteral("x");
    hive.SetValue(Key, QStringLiteral("Umlaut"), RegistryKind::String,
                  StringValueData(QStringLiteral("Grüße, Ωμέγα, 日本 🚀")));
    hive.SetValue(Key, QStringLiteral("Newline"), RegistryKind::String,
                  StringValueData(QStringLiteral("two\nlines\r\t")));
    hive.SetValue(Key, QStringLiteral("Lone"), RegistryKind::String,
                  StringValueData(loneSurrogate));
    // In UTF-16LE this is a, null, b, null: a reader that stopped at the first null would lose the
    // b.
    hive.SetValue(Key, QStringLiteral("InnerNull"), RegistryKind::String,
                  Bytes({'a', 0, 0, 0, 'b', 0, 0, 0}));
    // One byte is only half a UTF-16 unit, so converting it to text and back could not restore it.
    hive.SetValue(Key, QStringLiteral("OddString"), RegistryKind::String, Bytes({'a'}));
    // No bytes at all, not even a terminator, which must stay distinct from the data of an empty
    // text.
    hive.SetValue(Key, QStringLiteral("EmptyString"), RegistryKind::String, QByteArray());
    // Five bytes do not fit the eight digits of a dword, so the fifth would be lost in that form.
    hive.SetValue(Key, QStringLiteral("LongDword"), RegistryKind::Integer, Bytes({1, 2, 3, 4, 5}));
    hive.SetValue(Key, QStringLiteral("EmptyBinary"), RegistryKind::Binary, QByteArray());
    // The kind is given as a bare number here and in the next value; it has to come back along
    // with the data.
    hive.SetValue(Key, QStringLiteral("MultiString"), 7, Bytes({'a', 0, 0, 0, 0, 0}));
    hive.SetValue(Key, QStringLiteral("Qword"), 0xB, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    hive.SetValue(Key, QStringLiteral("None"), RegistryKind::None, QByteArray());
    hive.SetValue(QStringLiteral("Software\\Ünïcode key"), QStringLiteral("Ключ"),
                  RegistryKind::String, StringValueData(QStringLiteral("значение")));

    const QByteArray text = FormatRegistryText(hive);
    // The round trip alone would also pass if this text were written as hex bytes, so the readable
    // form is checked separately.
    EXPECT_TRUE(text.contains("\"Umlaut\"=\"Grüße, Ωμέγα, 日本 🚀\""));
    EXPECT_EQ(Parsed(text), hive);
}

TEST(RegistryTextTest, ReadsWhatTheRegistryEditorWrites) {
    const QByteArray text = "\xEF\xBB\xBF"
                            "Windows Registry Editor Version 5.00\r\n"
                            "\r\n"
                            "; a comment\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Vanterm\\VM201]   \r\n"
                            "\"Host\" = \"card\"\r\n"
                            "\"Port\"=dword:2620\r\n"
                            "\"Pwd\"=hex:00,01,02,\\\r\n"
                            "  03,04\r\n"
                            "[software\\vanterm\\vm201]\r\n"
                            "\"HOST\"=\"later wins\"\r\n";
    const TRegistryHive hive = Parsed(text);
    // The two headers differ in letter case and in the root prefix, yet name one key, so their
    // values are merged.
    ASSERT_EQ(hive.Keys().size(), 1);
    EXPECT_EQ(hive.Keys()[0].Path, Key);
    const TRegistryValue* host =
        hive.FindValue(QStringLiteral("SOFTWARE\\VANTERM\\VM201"), QStringLiteral("host"));
    ASSERT_NE(host, nullptr);
    // The later line replaces the data, but the name keeps the spelling that was read first.
    EXPECT_EQ(host->Name, QStringLiteral("Host"));
    EXPECT_EQ(TextFromStringValueData(host->Data), QStringLiteral("later wins"));
    // Fewer than eight dword digits are filled with zeros on the left: 2620 is read as 0x00002620.
    EXPECT_EQ(hive.FindValue(Key, QStringLiteral("Port"))->Data, Bytes({0x20, 0x26, 0, 0}));
    // The backslash at the line's end joins the next line, whose indent is skipped, giving five
    // bytes.
    EXPECT_EQ(hive.FindValue(Key, QStringLiteral("Pwd"))->Data, Bytes({0, 1, 2, 3, 4}));
}

TEST(RegistryTextTest, ReportsTheLineOfTheFirstDamage) {
    struct Case {
        const char* text;
        // Counted from 1, blank lines included; 0 when the text holds nothing but blank lines.
        int line;
    };
    const Case cases[] = {
        {"", 0},
        {"\n\n", 0},
        {"hello\n", 1},
        {"\nREGEDIT5\n", 2},
        {"REGEDIT4\n\"A\"=\"x\"\n", 2},
        {"REGEDIT4\n[K\n", 2},
        {"REGEDIT4\n[-K]\n", 2},
        // Key paths that, written back as they were read, would name another key or a deletion.
        {"REGEDIT4\n[HKEY_CURRENT_USER\\-K]\n", 2},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\hkey_current_user\\K]\n", 2},
        {"REGEDIT4\n[K\\\\L]\n", 2},
        {"REGEDIT4\n[\\K]\n", 2},
        {"REGEDIT4\n[K]\n\"A\"=\"open\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=\"x\\q\"\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=\"x\" junk\n", 3},
        {"REGEDIT4\n[K]\n\"A\"\n", 3},
        {"REGEDIT4\n[K]\nA=\"x\"\n", 3},
        {"REGEDIT4\n[K]\n\"A\x01\"=\"x\"\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=-\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=dword:123456789\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=dword:\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=dword:xyz\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=hex:1,2\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=hex:00,\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=hex(zz):00\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=hex(123456789):00\n", 3},
        {"REGEDIT4\n[K]\n\"A\"=true\n", 3},
        {"REGEDIT4\n[K]\n\n\"A\"=hex:00,\\", 4},
        {"REGEDIT4\n[K]\n\"A\"=\"ok\"\n\"B\"=\"\xFF\"\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TRegistryHive hive;
        // Put in beforehand to prove that a failed parse empties the hive, dropping old content as
        // well as the values read before the damage.
        hive.SetValue(Key, QStringLiteral("Left"), RegistryKind::String, QByteArray());
        TRegistryTextProblem problem;
        EXPECT_FALSE(ParseRegistryText(QByteArray(c.text), hive, problem));
        EXPECT_EQ(problem.Line, c.line);
        EXPECT_FALSE(problem.Reason.isEmpty());
        EXPECT_TRUE(hive.IsEmpty());
    }
}

TEST(RegistryTextTest, NameRules) {
    EXPECT_TRUE(IsValidKeyPath(QStringLiteral("Software\\Vanterm\\VM201")));
    EXPECT_TRUE(IsValidKeyPath(QString(255, u'k')));
    EXPECT_FALSE(IsValidKeyPath(QString(256, u'k')));
    EXPECT_FALSE(IsValidKeyPath(QString()));
    EXPECT_FALSE(IsValidKeyPath(QStringLiteral("a\\\\b")));
    EXPECT_FALSE(IsValidKeyPath(QStringLiteral("a\\")));
    EXPECT_FALSE(IsValidKeyPath(QStringLiteral("a\nb")));
    // A leading minus is refused because a header such as [-a] means deletion; further down the
    // path, as in a\-b, it is harmless.
    EXPECT_FALSE(IsValidKeyPath(QStringLiteral("-a")));
    // The reader strips this root name, so such a path would come back from the text as plain a.
    EXPECT_FALSE(IsValidKeyPath(QStringLiteral("HKEY_CURRENT_USER\\a")));
    EXPECT_TRUE(IsValidKeyPath(QStringLiteral("a\\-b")));
    // Unlike a key path, a value name may be empty, since that is the default value.
    EXPECT_TRUE(IsValidValueName(QString()));
    EXPECT_TRUE(IsValidValueName(QStringLiteral("a \\ \" [x]")));
    EXPECT_FALSE(IsValidValueName(QStringLiteral("a\tb")));
    EXPECT_FALSE(IsValidValueName(QString(QChar(0xDC00))));
}

} // namespace
