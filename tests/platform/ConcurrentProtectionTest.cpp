#include "DataProtection.h"
#include "TemporaryLocation.h"

#include "FakeCard.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Whether the process waits for a file lock, as /proc/locks shows ("->" marks a waiter).
bool WaitsForALock(qint64 processId) {
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = ' ' + QByteArray::number(processId) + ' ';
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.contains("->") && line.contains(pid))
            return true;
    return false;
}

constexpr int Programs = 8;
constexpr int Rounds = 60;

// Programs that protect a password at the same moment on an empty data folder all make a key
// together. Every one must succeed and must have used the key that stays, so that its password
// opens. Each round releases all programs at once on a fresh empty folder.
TEST(ConcurrentProtection, EveryProgramUsesTheKeyThatStays) {
    TemporaryLocation temporary;
    ASSERT_TRUE(temporary.IsValid());
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int index = 0; index < Programs; ++index) {
        auto program = std::make_unique<QProcess>();
        program->start(QStringLiteral(PROTECT_PASSWORD_CHILD),
                       {temporary.Root(), QStringLiteral("program%1").arg(index)});
        programs.push_back(std::move(program));
    }
    for (auto& program : programs)
        ASSERT_TRUE(program->waitForStarted(10000)) << program->errorString().toStdString();

    int failures = 0;
    for (int round = 0; round < Rounds && failures < 10; ++round) {
        const QByteArray number = QByteArray::number(round) + '\n';
        for (auto& program : programs)
            program->write(number);
        const SettingsLocation location{QString(),
                                        temporary.Root() + QStringLiteral("/%1").arg(round)};
        for (int index = 0; index < Programs; ++index) {
            QProcess& program = *programs[static_cast<size_t>(index)];
            while (!program.canReadLine())
                ASSERT_TRUE(program.waitForReadyRead(20000)) << "program " << index << " hangs";
            const QByteArray line = program.readLine().trimmed();
            const QString expected = QStringLiteral("program%1-%2").arg(index).arg(round);
            if (UnprotectPassword(QByteArray::fromHex(line), location) != expected) {
                ++failures;
                ADD_FAILURE() << "round " << round << ", program " << index << ": "
                              << line.left(120).toStdString();
            }
        }
    }
    for (auto& program : programs) {
        program->closeWriteChannel();
        EXPECT_TRUE(program->waitForFinished(10000));
    }
    EXPECT_EQ(failures, 0) << "a password was protected with a key that did not stay";
    EXPECT_EQ(QDir(temporary.Root() + QStringLiteral("/0/relvane"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("key")})
        << "nothing but the key is left behind";
}

// Another program is making the key: it holds the folder's lock and its file is still empty.
// A program that protects meanwhile must wait and use that key, never remove the file and make
// one of its own (the other program's password would then never open again).
TEST(ConcurrentProtection, AKeyBeingMadeByAnotherProgramIsWaitedForAndUsed) {
    if (!QFileInfo(QStringLiteral("/proc/locks")).isReadable())
        GTEST_SKIP() << "/proc/locks shows when the program waits; it cannot be read here";
    TemporaryLocation temporary;
    const SettingsLocation location{QString(), temporary.Root() + QStringLiteral("/0")};
    const QString folder = location.DataDir + QStringLiteral("/relvane");
    ASSERT_TRUE(QDir().mkpath(folder));
    const int folderDescriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(folderDescriptor, 0);
    ASSERT_EQ(::flock(folderDescriptor, LOCK_EX), 0);
    const QString keyFile = ProtectionKeyFileName(location);
    const int keyDescriptor = ::open(QFile::encodeName(keyFile).constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(keyDescriptor, 0);

    QProcess program;
    program.start(QStringLiteral(PROTECT_PASSWORD_CHILD),
                  {temporary.Root(), QStringLiteral("late")});
    ASSERT_TRUE(program.waitForStarted(10000));
    program.write("0\n");
    const bool waited = WaitUntil([&] { return WaitsForALock(program.processId()); });
    EXPECT_TRUE(waited) << "the program did not wait for the key being made";

    const QByteArray key(32, '\x5A');
    ASSERT_EQ(::write(keyDescriptor, key.constData(), 32), 32);
    ::close(keyDescriptor);
    ::close(folderDescriptor);

    while (!program.canReadLine())
        ASSERT_TRUE(program.waitForReadyRead(10000));
    const QByteArray line = program.readLine().trimmed();
    program.closeWriteChannel();
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(ReadFileBytes(keyFile).toHex(), key.toHex()) << "the key being made was replaced";
    EXPECT_EQ(UnprotectPassword(QByteArray::fromHex(line), location), QStringLiteral("late-0"))
        << line.left(120).toStdString();
}

} // namespace
