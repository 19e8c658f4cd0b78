#include "CtlProcess.h"

#include "FakeCard.h"
#include "Parser.h"

#include <QProcessEnvironment>

#include <csignal>

CtlProcess::CtlProcess(const QString& home) : FHome(home.isEmpty() ? FTemporaryHome.path() : home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), FHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), FHome + QStringLiteral("/.local/share"));
    FProcess.setProcessEnvironment(environment);
    FProcess.setProgram(QStringLiteral(VM201CTL_PATH));
}

CtlProcess::~CtlProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

void CtlProcess::SetStandardOutputFile(const QString& fileName) {
    FProcess.setStandardOutputFile(fileName);
}

void CtlProcess::PipeOutputTo(QProcess& reader) {
    FProcess.setStandardOutputProcess(&reader);
}

void CtlProcess::Start(const QStringList& arguments, const QByteArray& standardInput) {
    FProcess.setArguments(arguments);
    FProcess.start();
    FProcess.waitForStarted(10000);
    if (!standardInput.isEmpty())
        FProcess.write(standardInput);
    FProcess.closeWriteChannel();
}

bool CtlProcess::WaitForExit(int timeoutMs) {
    return WaitUntil([this] { return FProcess.state() == QProcess::NotRunning; }, timeoutMs);
}

int CtlProcess::Run(const QStringList& arguments, const QByteArray& standardInput) {
    Start(arguments, standardInput);
    if (!WaitForExit())
        return -1;
    return ExitStatus();
}

int CtlProcess::ExitStatus() const {
    if (FProcess.state() != QProcess::NotRunning || FProcess.exitStatus() != QProcess::NormalExit)
        return -1;
    return FProcess.exitCode();
}

QByteArray CtlProcess::StandardOutput() {
    return FStandardOutput += FProcess.readAllStandardOutput();
}

QByteArray CtlProcess::StandardError() {
    return FStandardError += FProcess.readAllStandardError();
}

QStringList CtlProcess::OutputLines() {
    QStringList lines = QString::fromUtf8(StandardOutput()).split(QLatin1Char('\n'));
    lines.removeLast(); // the part after the last line end
    return lines;
}

bool CtlProcess::WaitForOutputLines(int count, int timeoutMs) {
    return WaitUntil([this, count] { return OutputLines().size() >= count; }, timeoutMs);
}

void CtlProcess::Signal(int signalNumber) {
    if (FProcess.processId() > 0)
        ::kill(static_cast<pid_t>(FProcess.processId()), signalNumber);
}

QStringList FramesIn(const QByteArray& bytes) {
    TVM201Parser parser;
    QStringList frames;
    for (qsizetype offset = 0; offset < bytes.size(); offset += 1000) {
        const QByteArray chunk = bytes.mid(offset, 1000);
        parser.Feed(reinterpret_cast<const uint8_t*>(chunk.constData()),
                    static_cast<int>(chunk.size()));
        while (auto packet = parser.Next())
            frames.append(QString::fromStdString(packet->ToString()));
    }
    return frames;
}
