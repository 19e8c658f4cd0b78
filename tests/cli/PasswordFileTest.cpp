/*
 * Tests how file contents become a password, first on bytes in memory, then on real files,
 * including failures and the size limit. The tests on disk write into a temporary folder that each
 * test gets afresh.
 */
#include "PasswordFile.h"

#include "Exceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PasswordFile, DropsOneTrailingLineEndOnly) {
    struct Case {
        QByteArray Contents;
        QString Password;
    };
    // A "\r\n" goes as one line end, while of "\n\n" only the last is dropped; spaces stay, and
    // bytes are read as UTF-8.
    const Case cases[] = {
        {"secret", QStringLiteral("secret")},
        {"secret\n", QStringLiteral("secret")},
        {"secret\r\n", QStringLiteral("secret")},
        {"secret\n\n", QStringLiteral("secret\n")},
        {" secret \n", QStringLiteral(" secret ")},
        {"\n", QString()},
        {"", QString()},
        {"p\xC3\xA4ss\n", QStringLiteral("p\u00E4ss")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Contents.toStdString());
        EXPECT_EQ(PasswordFromFileContents(c.Contents), c.Password);
    }
}

class PasswordFileOnDisk : public ::testing::Test {
protected:
    // Each call overwrites the same file. The QFile closes when it goes out of scope, so the
    // contents are on disk before the caller reads them.
    QString Write(const QByteArray& contents) {
        const QString name = Folder.filePath(QStringLiteral("password"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return name;
    }
    QTemporaryDir Folder;
};

TEST_F(PasswordFileOnDisk, ReadsTheFile) {
    EXPECT_EQ(ReadPasswordFile(Write("hunter2\n")), QStringLiteral("hunter2"));
}

TEST_F(PasswordFileOnDisk, ReportsWhatCannotBeRead) {
    const QString missing = Folder.filePath(QStringLiteral("missing"));
    try {
        ReadPasswordFile(missing);
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_NE(
            error.Message().find("cannot read the password from '" + missing.toStdString() + "'"),
            std::string::npos)
            << error.Message();
    }
    EXPECT_THROW(ReadPasswordFile(Folder.path()), Exception);
    // The limit is inclusive: 4096 bytes are accepted, one more throws.
    EXPECT_NO_THROW(ReadPasswordFile(Write(QByteArray(4096, 'x'))));
    EXPECT_THROW(ReadPasswordFile(Write(QByteArray(4097, 'x'))), Exception);
}

} // namespace
