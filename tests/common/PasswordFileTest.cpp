/*
 * Checks how a password is taken from a file, a FIFO or standard input, and how each failure is
 * reported. The contents lose one line end and must then be neither empty nor longer than 4096
 * bytes. ReadPasswordFile may wait, so it takes a deadline and accepts FIFOs and devices;
 * ReadRegularPasswordFile takes none and refuses whatever is not a regular file. Failures arrive
 * as PasswordFileError, whose kind and exact message are both compared. The fixture supplies real
 * files and FIFOs in a temporary folder of its own for each test.
 */
#include "PasswordFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(PasswordFile, DropsOneTrailingLineEndOnly) {
    struct Case {
        QByteArray Contents;
        QString Password;
    };
    // "\r\n" counts as a single line end, while "secret\n\n" keeps its first newline as part of
    // the password. Spaces are kept too, and the bytes C3 A4 are decoded as UTF-8 into one
    // character.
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
    // Each call makes a new file, so earlier paths in the same test stay valid. Permissions are
    // set after writing, which lets a row ask for a file its owner can only read, and makes the
    // mode independent of the umask. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    QString Write(const QByteArray& contents,
                  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
        const QString name = Folder.filePath(QStringLiteral("password%1").arg(FFiles++));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        EXPECT_TRUE(QFile::setPermissions(name, permissions));
        return name;
    }
    // The name is fixed, so call this once per test: a second mkfifo in the same folder would fail
    // because the file exists.
    QString MakeFifo() {
        const QString name = Folder.filePath(QStringLiteral("fifo"));
        EXPECT_EQ(::mkfifo(name.toLocal8Bit().constData(), 0600), 0);
        return name;
    }
    // What reading the file throws, or "" when it gives a password.
    static std::string FailureOf(const QString& name, PasswordFileError::Kind* kind = nullptr) {
        try {
            // The deadline keeps a read that wrongly waits from hanging the test. Exceptions of
            // another type are not caught here and fail the test.
            ReadPasswordFile(name, QDeadlineTimer(5000));
        } catch (const PasswordFileError& error) {
            if (kind)
                *kind = error.What();
            return error.Message();
        }
        // No expected message is empty, so a read that wrongly succeeds shows up as a mismatch in
        // the caller.
        return {};
    }

    QTemporaryDir Folder;
    int FFiles = 0;
};

TEST_F(PasswordFileOnDisk, ReadsTheFile) {
    EXPECT_EQ(ReadPasswordFile(Write("hunter2\n"), QDeadlineTimer(5000)),
              QStringLiteral("hunter2"));
    // 4096 bytes is the longest accepted content; the next test refuses 4097.
    EXPECT_EQ(ReadPasswordFile(Write(QByteArray(4096, 'x')), QDeadlineTimer(5000)).size(), 4096);
}

// Each is the caller's to fix and is told as such, naming the file and never its contents.
TEST_F(PasswordFileOnDisk, RefusesWhatGivesNoPassword) {
    const QString missing = Folder.filePath(QStringLiteral("missing"));
    const QString empty = Write("");
    const QString lineEndOnly = Write("\r\n");
    const QString tooLong = Write(QByteArray(4097, 'x'));
    // The line end is dropped before the check for emptiness, so a file holding only "\r\n" is
    // reported as empty. /dev/null is readable and ends at once, which gives the same message.
    const struct {
        QString File;
        std::string Message;
    } cases[] = {
        {missing, "cannot read the password file '" + missing.toStdString() +
                      "': No such file or directory"},
        {Folder.path(),
         "cannot read the password file '" + Folder.path().toStdString() + "': Is a directory"},
        {empty, "the password file '" + empty.toStdString() + "' is empty"},
        {lineEndOnly, "the password file '" + lineEndOnly.toStdString() + "' is empty"},
        {tooLong,
         "the password file '" + tooLong.toStdString() + "' is too long (more than 4096 bytes)"},
        {QStringLiteral("/dev/null"), "the password file '/dev/null' is empty"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.File.toStdString());
        // Starts as a kind no row expects, so the check below cannot pass unless the exception
        // really set it.
        PasswordFileError::Kind kind = PasswordFileError::Kind::TimedOut;
        EXPECT_EQ(FailureOf(row.File, &kind), row.Message);
        EXPECT_EQ(kind, PasswordFileError::Kind::Unusable);
    }
}

TEST_F(PasswordFileOnDisk, WarnsOnceWhenOthersCanReadTheFileAndReadsItAllTheSame) {
    // A null Mode means that no warning is expected. The 0404 row has no group access, so it shows
    // that reading by others alone is enough to warn.
    const struct {
        QFile::Permissions Permissions;
        const char* Mode;
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner, nullptr},
        {QFile::ReadOwner, nullptr},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, "0640"},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther, "0644"},
        {QFile::ReadOwner | QFile::ReadOther, "0404"},
    };
    for (const auto& row : cases) {
        const QString file = Write("secret\n", row.Permissions);
        SCOPED_TRACE(row.Mode ? row.Mode : "private");
        QStringList warnings;
        EXPECT_EQ(ReadPasswordFile(file, QDeadlineTimer(5000),
                                   [&warnings](const QString& line) { warnings << line; }),
                  QStringLiteral("secret"));
        if (!row.Mode) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
            continue;
        }
        // Must stop the test on failure, because front() on an empty list is undefined.
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings.front(),
                  QStringLiteral("warning: the password file '%1' can be read by other users "
                                 "(mode %2); make it readable only by you: chmod 600 FILE")
                      .arg(file, QLatin1String(row.Mode)));
    }
}

// Opened without blocking and polled: a FIFO nobody writes ends at the deadline.
TEST_F(PasswordFileOnDisk, AFifoNobodyWritesEndsAtTheDeadline) {
    const QString fifo = MakeFifo();
    try {
        ReadPasswordFile(fifo, QDeadlineTimer(100));
        // FAIL returns from the test and throws nothing by default, so the handler below sees only
        // what the read threw.
        FAIL() << "no exception";
    } catch (const PasswordFileError& error) {
        EXPECT_EQ(error.What(), PasswordFileError::Kind::TimedOut);
        EXPECT_EQ(error.Message(), "no password came from '" + fifo.toStdString() + "'");
    }
}

// The writer is a child process that blocks opening the FIFO until the reader has it open.
TEST_F(PasswordFileOnDisk, AFifoGivesWhatItsWriterWrites) {
    const QString fifo = MakeFifo();
    QProcess writer;
    // With sh -c, the argument after the script becomes $0 and the next one $1, so "writer" is
    // only a name and the FIFO's path reaches the redirection without being pasted into the
    // script.
    writer.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf 'from a fifo\\n' > \"$1\""),
                  QStringLiteral("writer"), fifo});
    ASSERT_TRUE(writer.waitForStarted());
    // A FIFO opened without blocking reads as ended while no writer has it open, so the reader
    // must not take that for an empty password if the shell is slow to open it.
    EXPECT_EQ(ReadPasswordFile(fifo, QDeadlineTimer(10000)), QStringLiteral("from a fifo"));
    EXPECT_TRUE(writer.waitForFinished());
}

// For a running program: a regular file is read, anything that could make it wait is refused
// unread (a FIFO nobody writes returns at once rather than at a deadline).
TEST_F(PasswordFileOnDisk, OnlyARegularFileIsReadWhileTheProgramRuns) {
    EXPECT_EQ(ReadRegularPasswordFile(Write("hunter2\n")), QStringLiteral("hunter2"));
    const QString fifo = MakeFifo();
    const QString emptyFile = Write("");
    // The file type is checked before the contents: /dev/null is refused as not regular here,
    // though ReadPasswordFile calls it empty, while an empty regular file passes that check and is
    // Unusable. "-" stands for standard input, not for a file of that name.
    const struct {
        QString File;
        PasswordFileError::Kind Kind;
        std::string Message;
    } cases[] = {
        {fifo, PasswordFileError::Kind::NotRegular,
         "the password file '" + fifo.toStdString() + "' is not a regular file"},
        {QStringLiteral("/dev/null"), PasswordFileError::Kind::NotRegular,
         "the password file '/dev/null' is not a regular file"},
        {Folder.path(), PasswordFileError::Kind::NotRegular,
         "the password file '" + Folder.path().toStdString() + "' is not a regular file"},
        {QStringLiteral("-"), PasswordFileError::Kind::NotRegular,
         "the password cannot come from standard input here"},
        {emptyFile, PasswordFileError::Kind::Unusable,
         "the password file '" + emptyFile.toStdString() + "' is empty"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.File.toStdString());
        try {
            ReadRegularPasswordFile(row.File);
            // ADD_FAILURE records the miss without returning, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const PasswordFileError& error) {
            EXPECT_EQ(error.What(), row.Kind);
            EXPECT_EQ(error.Message(), row.Message);
        }
    }
}

TEST(PasswordFromSource, RefusesAnEmptyPasswordNamingItsSource) {
    EXPECT_EQ(PasswordFromSource("typed\n", QStringLiteral("-")), QStringLiteral("typed"));
    try {
        // A lone line end is dropped first, leaving nothing, and the message says "standard input"
        // in place of "-".
        PasswordFromSource("\n", QStringLiteral("-"));
        FAIL() << "no exception";
    } catch (const PasswordFileError& error) {
        EXPECT_EQ(error.Message(), "the password from standard input is empty");
    }
    // The 4096-byte limit holds for standard input as well as for files.
    EXPECT_THROW(PasswordFromSource(QByteArray(4097, 'x'), QStringLiteral("-")), PasswordFileError);
}

} // namespace
