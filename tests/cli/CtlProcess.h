#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real vm201ctl as a child process. It gets a home of its own (HOME, XDG_CONFIG_HOME and
// XDG_DATA_HOME in a temporary folder, or in the folder given), so the machine's stored
// settings never reach it. Waits run the test's event loop, so a fake card in the test keeps
// answering. The destructor kills the child if it still runs.
class CtlProcess {
public:
    explicit CtlProcess(const QString& home = QString());
    ~CtlProcess();
    CtlProcess(const CtlProcess&) = delete;
    CtlProcess& operator=(const CtlProcess&) = delete;

    // Where standard output goes instead of the test: a file ("/dev/full"), or the standard
    // input of another process that the test starts after this one. Before Start.
    void SetStandardOutputFile(const QString& fileName);
    void PipeOutputTo(QProcess& reader);

    // Starts the program; standard input gets the bytes and is then closed.
    void Start(const QStringList& arguments, const QByteArray& standardInput = QByteArray());
    bool WaitForExit(int timeoutMs = 20000);
    // Starts, waits for the end and returns the exit status (-1 when it did not end normally).
    int Run(const QStringList& arguments, const QByteArray& standardInput = QByteArray());

    int ExitStatus() const;
    QByteArray StandardOutput();
    QByteArray StandardError();
    // The output's complete lines so far.
    QStringList OutputLines();
    bool WaitForOutputLines(int count, int timeoutMs = 10000);
    void Signal(int signalNumber);

    QString Home() const { return FHome; }

private:
    QTemporaryDir FTemporaryHome;
    QString FHome;
    QProcess FProcess;
    QByteArray FStandardOutput;
    QByteArray FStandardError;
};

// "02 06 4F 01 A8 03 ", one entry per frame that the card received, in order.
QStringList FramesIn(const QByteArray& bytes);
