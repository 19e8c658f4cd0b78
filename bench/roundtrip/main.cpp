// A relay command's round trip: Toggle through the card component to vm201-sim and its
// status answer back, beside a plain loopback socket ping-pong of the same frame sizes, in
// the same run. Between the two, the card component against the plain echo server shows how
// the cost divides between our side and the simulator's.
//
//   bench_roundtrip [--count N] [--warmup N] [--rounds N] [--sim PATH-TO-vm201-sim]
#include "CardRoundTrip.h"
#include "CommandOptions.h"
#include "EchoServer.h"
#include "SimulatorProcess.h"
#include "SocketPingPong.h"
#include "Statistics.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <string>

namespace {

void Print(const std::string& name, const Summary& summary) {
    PrintResult(name + "_median_us", summary.Median);
    PrintResult(name + "_p99_us", summary.Percentile99);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        const CommandOptions options =
            CommandOptions::Parse(argc, argv, {"count", "warmup", "rounds", "sim"});
        const int count = options.Integer("count", 5000);
        const int warmup = options.Integer("warmup", 100, 0);
        const int rounds = options.Integer("rounds", 5);
        const QString simulator = QString::fromStdString(options.Text(
            "sim", (QCoreApplication::applicationDirPath() + "/vm201-sim").toStdString()));

        // The three take turns in rounds, so a busy moment of the machine falls on all alike.
        SimulatorProcess process(simulator);
        std::vector<double> card;
        std::vector<double> componentToEcho;
        std::vector<double> socket;
        const auto append = [](std::vector<double>& all, const std::vector<double>& more) {
            all.insert(all.end(), more.begin(), more.end());
        };
        for (int round = 0; round < rounds; ++round) {
            const int share = count / rounds + (round < count % rounds ? 1 : 0);
            append(card,
                   CardRoundTrip(process.Port(), CardRoundTrip::Greeting::Expected, warmup, share)
                       .Run());
            {
                EchoServer echo;
                append(
                    componentToEcho,
                    CardRoundTrip(echo.Port(), CardRoundTrip::Greeting::None, warmup, share).Run());
            }
            {
                EchoServer echo;
                append(socket, TimeSocketPingPong(echo.Port(), warmup, share));
            }
        }

        const Summary cardSummary = Summarize(card);
        const Summary socketSummary = Summarize(socket);
        PrintResult("count", count);
        Print("card", cardSummary);
        Print("component_echo", Summarize(componentToEcho));
        Print("socket", socketSummary);
        PrintResult("ratio_median", cardSummary.Median / socketSummary.Median);
        PrintResult("ratio_p99", cardSummary.Percentile99 / socketSummary.Percentile99);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", error.what());
        return 1;
    }
}
