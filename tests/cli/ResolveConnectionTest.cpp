#include "StoredSettings.h"

#include <gtest/gtest.h>

namespace {

StoredSettings Saved(std::optional<QString> password) {
    return {QStringLiteral("card.lan"), 8080, QStringLiteral("keeper"), std::move(password), {}};
}

TEST(ResolveConnection, WithoutAStoreTheWindowsDefaultsApply) {
    const ConnectionSettings settings =
        ResolveConnection(CommandLine{}, std::nullopt, std::nullopt);
    EXPECT_EQ(settings.Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(settings.Port, 9760);
    EXPECT_TRUE(settings.UserName.isEmpty());
    EXPECT_TRUE(settings.Password.isEmpty());
    EXPECT_FALSE(settings.HasCredentials());
}

TEST(ResolveConnection, TheCommandLineWinsOverTheStore) {
    CommandLine line;
    const ConnectionSettings stored = ResolveConnection(line, Saved(QStringLiteral("pw")), {});
    EXPECT_EQ(stored.Host, QStringLiteral("card.lan"));
    EXPECT_EQ(stored.Port, 8080);
    EXPECT_EQ(stored.UserName, QStringLiteral("keeper"));
    EXPECT_EQ(stored.Password, QStringLiteral("pw"));
    EXPECT_TRUE(stored.HasCredentials());

    line.Host = QStringLiteral("10.0.0.2");
    line.Port = 9000;
    const ConnectionSettings given =
        ResolveConnection(line, Saved(QStringLiteral("pw")), QStringLiteral("from file"));
    EXPECT_EQ(given.Host, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(given.Port, 9000);
    EXPECT_EQ(given.UserName, QStringLiteral("keeper"));
    EXPECT_EQ(given.Password, QStringLiteral("from file"));
}

TEST(ResolveConnection, TheSavedPasswordGoesOnlyWithTheSavedUser) {
    CommandLine line;
    line.UserName = QStringLiteral("visitor");
    EXPECT_TRUE(ResolveConnection(line, Saved(QStringLiteral("pw")), {}).Password.isEmpty());
    line.UserName = QStringLiteral("keeper");
    EXPECT_EQ(ResolveConnection(line, Saved(QStringLiteral("pw")), {}).Password,
              QStringLiteral("pw"));
    EXPECT_TRUE(ResolveConnection(CommandLine{}, Saved(std::nullopt), {}).Password.isEmpty());
}

TEST(ResolveConnection, TheStoreIsReadOnlyWhenTheCommandLineLeavesSomethingOut) {
    CommandLine line;
    EXPECT_TRUE(NeedsStoredSettings(line));
    line.Host = QStringLiteral("h");
    line.Port = 1;
    EXPECT_TRUE(NeedsStoredSettings(line));
    line.UserName = QString();
    EXPECT_FALSE(NeedsStoredSettings(line));
}

} // namespace
