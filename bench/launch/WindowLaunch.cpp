// Start-up time of window programs: from starting one until the X server maps its first
// top-level window, and its resident memory at that moment. With several programs the runs
// take turns (A B A B ...), so a busy moment of the machine falls on all of them alike. Each
// run's program is ended with SIGTERM once measured. Needs DISPLAY (scripts/bench starts Xvfb).
//
//   bench_window_launch [--runs N] [--warmup N] [--timeout-ms N]
//                       -- PROGRAM [ARGUMENTS...] [-- PROGRAM ...]
//
// Prints, for the n-th program (from 1): n.map_ms_median, n.map_ms_min, n.map_ms_max,
// n.rss_kib_median, n.rss_kib_min, n.rss_kib_max.
#include "ChildProcess.h"
#include "CommandOptions.h"
#include "Statistics.h"
#include "WindowMapWatcher.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

struct Launch {
    double Milliseconds = 0;
    double ResidentKiB = 0;
};

Launch LaunchOnce(WindowMapWatcher& watcher, const CommandOptions::Command& command,
                  int timeoutMs) {
    const auto start = WindowMapWatcher::Clock::now();
    ChildProcess child(command, ChildProcess::Output::Discard);
    const auto mapped =
        watcher.WaitForMap(child.Pid(), start + std::chrono::milliseconds(timeoutMs),
                           [&child] { return !child.PollExit(); });
    const long residentKiB = mapped ? ResidentKiB(child.Pid()) : -1;
    child.Terminate();
    if (!mapped)
        throw std::runtime_error(command[0] + " showed no window within " +
                                 std::to_string(timeoutMs) + " ms");
    return {std::chrono::duration<double, std::milli>(*mapped - start).count(),
            static_cast<double>(residentKiB)};
}

void PrintSummary(const std::string& prefix, const Summary& summary) {
    PrintResult(prefix + "median", summary.Median);
    PrintResult(prefix + "min", summary.Minimum);
    PrintResult(prefix + "max", summary.Maximum);
}

} // namespace

int main(int argc, char** argv) {
    try {
        const CommandOptions options =
            CommandOptions::Parse(argc, argv, {"runs", "warmup", "timeout-ms"});
        if (options.Commands.empty())
            throw std::runtime_error("usage: bench_window_launch [--runs N] [--warmup N] "
                                     "[--timeout-ms N] -- PROGRAM [-- PROGRAM ...]");
        const int runs = options.Integer("runs", 7);
        const int warmup = options.Integer("warmup", 1, 0);
        const int timeoutMs = options.Integer("timeout-ms", 10000);

        WindowMapWatcher watcher;
        const size_t programs = options.Commands.size();
        std::vector<std::vector<double>> milliseconds(programs);
        std::vector<std::vector<double>> residentKiB(programs);
        for (int run = 0; run < warmup + runs; ++run)
            for (size_t index = 0; index < programs; ++index) {
                const Launch launch = LaunchOnce(watcher, options.Commands[index], timeoutMs);
                if (run < warmup)
                    continue;
                milliseconds[index].push_back(launch.Milliseconds);
                residentKiB[index].push_back(launch.ResidentKiB);
            }
        PrintResult("runs", runs);
        for (size_t index = 0; index < programs; ++index) {
            const std::string prefix = std::to_string(index + 1) + ".";
            PrintSummary(prefix + "map_ms_", Summarize(milliseconds[index]));
            PrintSummary(prefix + "rss_kib_", Summarize(residentKiB[index]));
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_window_launch: %s\n", error.what());
        return 1;
    }
}
