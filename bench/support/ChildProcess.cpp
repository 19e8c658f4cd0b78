/*
 * Starts a program with posix_spawnp and follows it until it has been reaped. The polling, waiting
 * and terminating methods share one stored exit status: once it is set, none of them touches the
 * pid again. A separate helper reads a process's memory use from /proc.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// A child ended by SIGTERM, signal 15, gives 128 + 15 = 143.
int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, Output output) {
    if (command.empty())
        throw std::runtime_error("no program to start");
    // The pointers refer to the strings in command, which outlive the spawn call; the list must
    // end with a null pointer.
    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output == Output::Discard)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int result =
        posix_spawnp(&FPid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so strerror gets result and not errno.
    if (result != 0)
        throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(result));
}

ChildProcess::~ChildProcess() {
    if (!FExitStatus)
        Terminate();
}

std::optional<int> ChildProcess::PollExit() {
    if (FExitStatus)
        return FExitStatus;
    int waitStatus = 0;
    // With WNOHANG waitpid returns 0 while the child runs, which leaves the status empty.
    const pid_t ended = waitpid(FPid, &waitStatus, WNOHANG);
    if (ended == FPid)
        FExitStatus = StatusOf(waitStatus);
    return FExitStatus;
}

int ChildProcess::WaitForExit() {
    while (!FExitStatus) {
        int waitStatus = 0;
        const pid_t ended = waitpid(FPid, &waitStatus, 0);
        // An interrupted wait is repeated; any other error is stored as -1 so that the loop ends.
        if (ended == FPid)
            FExitStatus = StatusOf(waitStatus);
        else if (ended < 0 && errno != EINTR)
            FExitStatus = -1;
    }
    return *FExitStatus;
}

int ChildProcess::Terminate() {
    if (PollExit())
        return *FExitStatus;
    kill(FPid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!PollExit() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // With no stored status the child has not been reaped here, so its pid still belongs to it.
    if (!FExitStatus)
        kill(FPid, SIGKILL);
    return WaitForExit();
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        // Drops the rest of the line, so the next word read is a key again.
        status.ignore(4096, '\n');
    }
    return -1;
}
