/*
 * Runs one program under a QProcess with its home folders redirected, and gathers its output.
 * Settings collect in FEnvironment and take effect in Start, so later changes reach only a later
 * start. The waits for exit and for output poll through WaitUntil, which keeps the test's event
 * loop turning.
 */
#include "ChildProcess.h"

#include "FakeCard.h"

#include <csignal>

ChildProcess::ChildProcess(const QString& program, const QString& home)
    : FHome(home.isEmpty() ? FTemporaryHome.path() : home),
      FEnvironment(QProcessEnvironment::systemEnvironment()) {
    FEnvironment.insert(QStringLiteral("HOME"), FHome);
    FEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigHome());
    FEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), DataHome());
    FProcess.setProgram(program);
}

// The wait lets the child end before the members go, among them the temporary home it may be
// using.
ChildProcess::~ChildProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

void ChildProcess::SetEnvironment(const QString& name, const QString& value) {
    FEnvironment.insert(name, value);
}

void ChildProcess::Start(const QStringList& arguments, const QByteArray& standardInput,
                         Input afterwards) {
    FProcess.setProcessEnvironment(FEnvironment);
    FProcess.setArguments(arguments);
    FProcess.start();
    FProcess.waitForStarted(10000);
    if (!standardInput.isEmpty())
        FProcess.write(standardInput);
    if (afterwards == Input::Close)
        FProcess.closeWriteChannel();
}

bool ChildProcess::WaitForExit(int timeoutMs) {
    return WaitUntil([this] { return FProcess.state() == QProcess::NotRunning; }, timeoutMs);
}

int ChildProcess::Run(const QStringList& arguments, const QByteArray& standardInput) {
    Start(arguments, standardInput);
    if (!WaitForExit())
        return -1;
    return ExitStatus();
}

int ChildProcess::ExitStatus() const {
    if (FProcess.state() != QProcess::NotRunning || FProcess.exitStatus() != QProcess::NormalExit)
        return -1;
    return FProcess.exitCode();
}

// Reading empties QProcess's buffer, so the pieces are kept and each call returns the output from
// the start.
QByteArray ChildProcess::StandardOutput() {
    return FStandardOutput += FProcess.readAllStandardOutput();
}

QByteArray ChildProcess::StandardError() {
    return FStandardError += FProcess.readAllStandardError();
}

// An unfinished line is left out until its line end arrives, and empty output gives an empty list.
QStringList ChildProcess::OutputLines() {
    QStringList lines = QString::fromUtf8(StandardOutput()).split(QLatin1Char('\n'));
    lines.removeLast(); // the part after the last line end
    return lines;
}

bool ChildProcess::WaitForOutputLines(int count, int timeoutMs) {
    return WaitUntil([this, count] { return OutputLines().size() >= count; }, timeoutMs);
}

void ChildProcess::Signal(int signalNumber) {
    // Without a running process the id is 0, and kill with 0 would signal the test's own process
    // group.
    if (FProcess.processId() > 0)
        ::kill(static_cast<pid_t>(FProcess.processId()), signalNumber);
}
