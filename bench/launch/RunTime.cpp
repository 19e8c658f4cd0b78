// Wall time of commands from their start to their exit. With several commands the runs take
// turns (A B A B ...), so a busy moment of the machine falls on all of them alike. Standard
// output of the commands is discarded; a run that does not exit with 0 is an error.
//
//   bench_run_time [--runs N] [--warmup N] -- COMMAND [ARGUMENTS...] [-- COMMAND ...]
//
// Prints, for the n-th command (from 1): n.median_ms, n.min_ms, n.max_ms.
#include "ChildProcess.h"
#include "CommandOptions.h"
#include "Statistics.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

double TimeOneRun(const CommandOptions::Command& command) {
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(command, ChildProcess::Output::Discard);
    const int status = child.WaitForExit();
    const auto end = std::chrono::steady_clock::now();
    if (status != 0)
        throw std::runtime_error(command[0] + " ended with status " + std::to_string(status));
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main(int argc, char** argv) {
    try {
        const CommandOptions options = CommandOptions::Parse(argc, argv, {"runs", "warmup"});
        if (options.Commands.empty())
            throw std::runtime_error(
                "usage: bench_run_time [--runs N] [--warmup N] -- COMMAND [-- COMMAND ...]");
        const int runs = options.Integer("runs", 10);
        const int warmup = options.Integer("warmup", 1, 0);
        std::vector<std::vector<double>> milliseconds(options.Commands.size());
        for (int run = 0; run < warmup + runs; ++run)
            for (size_t index = 0; index < options.Commands.size(); ++index) {
                const double time = TimeOneRun(options.Commands[index]);
                if (run >= warmup)
                    milliseconds[index].push_back(time);
            }
        PrintResult("runs", runs);
        for (size_t index = 0; index < options.Commands.size(); ++index) {
            const Summary summary = Summarize(milliseconds[index]);
            const std::string prefix = std::to_string(index + 1) + ".";
            PrintResult(prefix + "median_ms", summary.Median);
            PrintResult(prefix + "min_ms", summary.Minimum);
            PrintResult(prefix + "max_ms", summary.Maximum);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_run_time: %s\n", error.what());
        return 1;
    }
}
