/*
 * Checks how ResolveConnection merges the command line, the optional stored settings and an
 * optional password into one ConnectionSettings. The tests build these as plain values, so no
 * process or card is needed. A value given on the command line beats the stored one field by
 * field, and the saved password is used only for the saved user. The last test covers
 * NeedsStoredSettings, which decides from the command line alone whether the store has to be read.
 */
#include "StoredSettings.h"

#include <gtest/gtest.h>

namespace {

// std::nullopt stands for a store that holds no password, which is different from an empty one.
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
    // The third argument is the password itself, not the name of a file, and it replaces "pw".
    // UserName is still unset, so "keeper" comes from the store.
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
    // "visitor" is not "keeper", so "pw" is dropped; otherwise one user's password would be sent
    // under another's name.
    EXPECT_TRUE(ResolveConnection(line, Saved(QStringLiteral("pw")), {}).Password.isEmpty());
    line.UserName = QStringLiteral("keeper");
    EXPECT_EQ(ResolveConnection(line, Saved(QStringLiteral("pw")), {}).Password,
              QStringLiteral("pw"));
    EXPECT_TRUE(ResolveConnection(CommandLine{}, Saved(std::nullopt), {}).Password.isEmpty());
}

// The reason a saved password did not open is told only when that password would be used.
TEST(ResolveConnection, ASavedPasswordThatDidNotOpenIsExplainedWhenItWouldBeUsed) {
    // A password that did not open is present but empty, and PasswordProblem carries the reason.
    StoredSettings spoiled = Saved(QString());
    spoiled.PasswordProblem = QStringLiteral("the key file 'k' is missing");
    struct Case {
        const char* name;
        CommandLine line;
        std::optional<QString> passwordFile;
        bool warned;
    };
    CommandLine otherUser;
    otherUser.UserName = QStringLiteral("visitor");
    CommandLine sameUser;
    sameUser.UserName = QStringLiteral("keeper");
    const Case cases[] = {
        {"the stored user", CommandLine{}, std::nullopt, true},
        {"the stored user given again", sameUser, std::nullopt, true},
        {"another user", otherUser, std::nullopt, false},
        {"a password file", CommandLine{}, QStringLiteral("pw"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList warnings;
        // The result is ignored here; the optional fourth argument receives the warnings, one call
        // for each line.
        ResolveConnection(c.line, spoiled, c.passwordFile,
                          [&](const QString& line) { warnings.append(line); });
        EXPECT_EQ(warnings, c.warned
                                ? QStringList{QStringLiteral("vm201ctl: the saved password was not "
                                                             "used: the key file 'k' is missing")}
                                : QStringList{});
    }
    QStringList warnings;
    ResolveConnection(CommandLine{}, Saved(QStringLiteral("pw")), std::nullopt,
                      [&](const QString& line) { warnings.append(line); });
    EXPECT_TRUE(warnings.isEmpty()) << "nothing to say about a password that opened";
}

TEST(ResolveConnection, TheStoreIsReadOnlyWhenTheCommandLineLeavesSomethingOut) {
    CommandLine line;
    EXPECT_TRUE(NeedsStoredSettings(line));
    line.Host = QStringLiteral("h");
    line.Port = 1;
    EXPECT_TRUE(NeedsStoredSettings(line));
    // An empty user name still counts as given, unlike an unset one. No password is set either, so
    // its absence alone does not call for the store.
    line.UserName = QString();
    EXPECT_FALSE(NeedsStoredSettings(line));
}

} // namespace
