// The configuration as people write it: comments after the values, and the examples that the
// README and the packaged configuration show, parsed exactly as they stand there.
#include "ConfigFile.h"
#include "Exceptions.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Starts from a fresh BridgeConfig each time, so nothing carries over from one text to the next. A
// mistake in the text leaves as an Exception, which the callers that expect one catch.
BridgeConfig ParseText(const QByteArray& text) {
    BridgeConfig config;
    ParseConfigText(text, QStringLiteral("example.conf"), config);
    return config;
}

QByteArray SourceFile(const char* relativePath) {
    QFile file(QStringLiteral(RELVANE_SOURCE_DIR "/") + QLatin1String(relativePath));
    // An ASSERT cannot be used in a function that returns a value. If the file does not open, the
    // failure is recorded and the caller goes on with empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relativePath;
    return file.readAll();
}

// The indented blocks of the README's "Home automation (MQTT)" section that are configuration
// files (they start with a section heading), without their indentation.
QList<QByteArray> ReadmeConfigurations() {
    const QString readme = QString::fromUtf8(SourceFile("README.md"));
    const qsizetype start = readme.indexOf(QStringLiteral("\n## Home automation (MQTT)"));
    EXPECT_GE(start, 0);
    // The space after the two hashes matters: a "### " heading does not match, so subsections stay
    // inside. Searching from start + 1 steps over the section's own heading.
    const qsizetype end = readme.indexOf(QStringLiteral("\n## "), start + 1);
    const QStringList lines = readme.mid(start, end - start).split(QLatin1Char('\n'));
    QList<QByteArray> blocks;
    QByteArray block;
    bool inBlock = false;
    for (const QString& line : lines) {
        const bool indented = line.startsWith(QStringLiteral("    "));
        // Looks for a heading only while no block is open, so a second "[...]" line continues the
        // same file instead of starting a new one.
        if (indented && !inBlock && line.mid(4).startsWith(QLatin1Char('['))) {
            inBlock = true;
            block.clear();
        }
        // Empty lines are kept, because a configuration may have them between its sections.
        // Dropping none also keeps the line numbers in error messages true to the block.
        if (inBlock && (indented || line.isEmpty())) {
            block += line.mid(4).toUtf8() + '\n';
            continue;
        }
        if (inBlock)
            blocks.append(block);
        inBlock = false;
    }
    // Needed for a block that runs to the end of the section, with no plain line after it to close
    // it.
    if (inBlock)
        blocks.append(block);
    return blocks;
}

struct CommentCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* Label;
    QByteArray Line;
    // The expected DisplayName, empty where the line sets none.
    QString Name;
};

class InlineCommentTest : public ::testing::TestWithParam<CommentCase> {};

TEST_P(InlineCommentTest, AHashAfterWhiteSpaceStartsAComment) {
    // The row's line comes third, after a heading and a host that carry comments themselves, so
    // those two forms are checked with each row.
    const BridgeConfig config = ParseText(
        "[card shed] # the garden shed\nhost = h # its address\n" + GetParam().Line + '\n');
    ASSERT_EQ(config.Cards.size(), 1u);
    EXPECT_EQ(config.Cards[0].Name, "shed");
    EXPECT_EQ(config.Cards[0].Host, "h");
    EXPECT_EQ(config.Cards[0].DisplayName, GetParam().Name);
}

// A hash counts only after white space: "Room#2" stays whole, and "Shed,#2 # spare" is cut at its
// second hash. The first such hash ends the value, and the white space before it goes too.
INSTANTIATE_TEST_SUITE_P(
    Lines, InlineCommentTest,
    ::testing::Values(CommentCase{"Spaces", "name = Garden shed   # the device's name",
                                  "Garden shed"},
                      CommentCase{"Tab", "name = Garden shed\t# the device's name", "Garden shed"},
                      CommentCase{"TwoHashes", "name = Shed # one # two", "Shed"},
                      CommentCase{"InsideAWord", "name = Room#2", "Room#2"},
                      CommentCase{"AfterAnOtherSign", "name = Shed,#2 # spare", "Shed,#2"},
                      CommentCase{"WholeLine", "  # name = Not this one", ""}),
    [](const ::testing::TestParamInfo<CommentCase>& row) { return row.param.Label; });

TEST(ConfigExamplesTest, AValueThatIsOnlyACommentIsAMistakeNamed) {
    try {
        ParseText("[card shed]\nhost = h\nname = # to be decided\n");
        FAIL() << "a key with only a comment was taken";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message().find(":3: 'name' has no value"), std::string::npos)
            << error.Message();
    }
}

TEST(ConfigExamplesTest, TheReadmesConfigurationsParseAsWritten) {
    const QList<QByteArray> blocks = ReadmeConfigurations();
    ASSERT_GE(blocks.size(), 2) << "the README's configuration examples were not found";
    const CardConfig* shed = nullptr;
    std::vector<BridgeConfig> configs;
    for (const QByteArray& block : blocks) {
        // A block that fails is reported with its text, and the remaining blocks are still tried.
        try {
            configs.push_back(ParseText(block));
        } catch (const Exception& error) {
            ADD_FAILURE() << error.Message() << "\nin\n" << block.toStdString();
        }
    }
    // Runs only once configs is complete: shed points into it, and a later push_back could move
    // the elements. If several examples have a shed, the last one is checked below.
    for (const BridgeConfig& config : configs) {
        for (const CardConfig& card : config.Cards) {
            if (card.Name == QLatin1String("shed"))
                shed = &card;
        }
    }
    ASSERT_NE(shed, nullptr) << "the README's [card shed] example is gone";
    EXPECT_EQ(shed->Host, "192.168.1.52");
    EXPECT_EQ(shed->DisplayName, "Garden shed");
    EXPECT_EQ(shed->Area, "Garden");
    // The index counts from 0, so [7] below is the eighth relay, which must come out as None.
    EXPECT_EQ(shed->Relays[0].What, RelayExposure::Kind::Light);
    EXPECT_EQ(shed->Relays[0].Name, "Porch lamp");
    EXPECT_EQ(shed->Relays[1].What, RelayExposure::Kind::Button);
    EXPECT_EQ(shed->Relays[1].PulseLength, "2s");
    EXPECT_EQ(shed->Relays[2].What, RelayExposure::Kind::Lock);
    EXPECT_EQ(shed->Relays[3].What, RelayExposure::Kind::Valve);
    EXPECT_EQ(shed->Relays[7].What, RelayExposure::Kind::None);
    EXPECT_EQ(shed->InputClass, "door");
}

TEST(ConfigExamplesTest, ThePackagedConfigurationParsesAsWritten) {
    BridgeConfig config;
    // Goes through the file reader, unlike the other examples. An Exception is not caught here,
    // and GoogleTest reports it as a failure.
    ReadConfigFile(QStringLiteral(RELVANE_SOURCE_DIR "/packaging/vm201-mqtt.conf"), config);
    EXPECT_EQ(config.Broker.Host, "localhost");
    EXPECT_EQ(config.Broker.Port, 1883);
    EXPECT_EQ(config.Prefix, "relvane");
    EXPECT_EQ(config.DiscoveryPrefix, "homeassistant");
    ASSERT_FALSE(config.Cards.empty());
    EXPECT_EQ(config.Cards[0].Name, "garden");
    EXPECT_EQ(config.Cards[0].Host, "192.168.1.50");
}

// The examples the manual page shows between .EX and .EE that are configuration files.
TEST(ConfigExamplesTest, TheManualPagesConfigurationsParseAsWritten) {
    const QString page = QString::fromUtf8(SourceFile("packaging/man/vm201-mqtt.1.in"));
    // The dot must match line ends for an example of several lines. The lazy "*?" stops at the
    // nearest .EE; a greedy one would join the first example to the last.
    static const QRegularExpression example(QStringLiteral("\\n\\.EX\\n(.*?)\\n\\.EE"),
                                            QRegularExpression::DotMatchesEverythingOption);
    int configurations = 0;
    for (auto match = example.globalMatch(page); match.hasNext();) {
        QString text = match.next().captured(1);
        if (!text.startsWith(QLatin1Char('[')))
            continue;
        // Counted before parsing, so an example that fails is not also reported as absent.
        ++configurations;
        // The page's escapes, as man shows them.
        text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        text.replace(QStringLiteral("\\(aq"), QStringLiteral("'"));
        // Must come last, since it makes new backslashes: "\e-" stands for "\-", but replaced
        // first it would then lose its backslash to the rule for "\-".
        text.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
        try {
            ParseText(text.toUtf8());
        } catch (const Exception& error) {
            ADD_FAILURE() << error.Message() << "\nin\n" << text.toStdString();
        }
    }
    EXPECT_GE(configurations, 1) << "the manual page shows no configuration file";
}

} // namespace
