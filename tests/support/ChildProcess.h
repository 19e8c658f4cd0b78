#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One of the project's programs as a child process, with a home of its own: HOME in a
// temporary folder (or the folder given), XDG_CONFIG_HOME and XDG_DATA_HOME below it, so the
// machine's stored settings never reach it. Waits run the test's event loop, so a fake card in
// the test keeps answering. The destructor kills the child if it still runs.
class ChildProcess {
public:
    explicit ChildProcess(const QString& program, const QString& home = QString());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sets a variable of the child's environment; call before Start.
    void SetEnvironment(const QString& name, const QString& value);
    // What becomes of standard input once Start has written the bytes it was given.
    enum class Input { Close, KeepOpen };
    // Starts the program; standard input gets the bytes and is then closed, unless it is kept
    // open for WriteToStandardInput.
    void Start(const QStringList& arguments, const QByteArray& standardInput = QByteArray(),
               Input afterwards = Input::Close);
    void WriteToStandardInput(const QByteArray& bytes) { FProcess.write(bytes); }
    bool WaitForExit(int timeoutMs = 20000);
    // Starts, waits for the end and returns the exit status (-1 when it did not end normally).
    int Run(const QStringList& arguments, const QByteArray& standardInput = QByteArray());

    int ExitStatus() const;
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }
    QByteArray StandardOutput();
    QByteArray StandardError();
    // The output's complete lines so far.
    QStringList OutputLines();
    bool WaitForOutputLines(int count, int timeoutMs = 10000);
    void Signal(int signalNumber);

    QString Home() const { return FHome; }
    QString ConfigHome() const { return FHome + QStringLiteral("/.config"); }
    QString DataHome() const { return FHome + QStringLiteral("/.local/share"); }
    QProcess& Process() { return FProcess; }

private:
    QTemporaryDir FTemporaryHome;
    QString FHome;
    QProcessEnvironment FEnvironment;
    QProcess FProcess;
    QByteArray FStandardOutput;
    QByteArray FStandardError;
};
