// The MQTT bridge's cost, in one run:
//  1. latency: publishing P/NAME/relay/N/set until the card's new state arrives on P/NAME/relay/N,
//     through Mosquitto, vm201-mqtt and vm201-sim, beside its floor: two broker hops (the
//     command in, the state out, each Mosquitto's own publish-to-subscribe time) plus the card
//     round trip alone (the card component against another vm201-sim), taking turns in rounds;
//  2. load, for each number of cards given: that many simulated cards (bench_card_farm, up to 128
//     a process) behind one bridge: the bridge's CPU share while they are idle and while each
//     card's input changes RATE times a second, its resident memory, how many of the changes
//     came out as states, and the time from a new bridge's start until every card is ready
//     (all sessions connecting at once). Keys are prefixed "cardsN_".
//
//   bench_mqtt [--count N] [--warmup N] [--rounds N] [--cards N[,N...]] [--rate N] [--seconds N]
//              [--mosquitto PATH] [--bridge PATH]
// --count 0 leaves the round trip out; --bridge runs another vm201-mqtt (an earlier build).
#include "CardRoundTrip.h"
#include "ChildProcess.h"
#include "Children.h"
#include "CommandOptions.h"
#include "MqttTiming.h"
#include "Statistics.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

void Print(const std::string& name, const Summary& summary) {
    PrintResult(name + "_median_us", summary.Median);
    PrintResult(name + "_p99_us", summary.Percentile99);
}

// utime + stime of a process, in clock ticks.
long CpuTicks(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // The fields after the command name, which may hold blanks, in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLong() + fields[12].toLong();
}

QStringList BridgeArguments(quint16 brokerPort) {
    return {"--broker", QStringLiteral("127.0.0.1:%1").arg(brokerPort), "--no-discovery"};
}

void Latency(const QString& bin, const QString& bridgeProgram, const QString& mosquitto,
             const CommandOptions& options) {
    const int count = options.Integer("count", 1000);
    const int warmup = options.Integer("warmup", 50, 0);
    const int rounds = options.Integer("rounds", 5);

    Broker broker(mosquitto);
    Simulator card(bin + "/vm201-sim");
    Simulator alone(bin + "/vm201-sim");
    Child bridge(bridgeProgram,
                 BridgeArguments(broker.Port()) +
                     QStringList{"--card", QStringLiteral("bench=127.0.0.1:%1").arg(card.Port())},
                 Child::Log::Discard);
    MqttTiming timing(broker.Port());
    // The state topics only, as Home Assistant subscribes: were the command topic echoed back
    // to this client too, the broker's next small write to it (the state) would wait for the
    // delayed acknowledgement of that echo (Nagle's algorithm on the broker's side).
    timing.Subscribe("relvane/bench/availability");
    timing.Subscribe("relvane/bench/relay/1");
    timing.WaitFor("relvane/bench/availability", "online");

    std::vector<double> throughBridge;
    std::vector<double> echo;
    std::vector<double> cardAlone;
    const auto append = [](std::vector<double>& all, const std::vector<double>& more) {
        all.insert(all.end(), more.begin(), more.end());
    };
    for (int round = 0; round < rounds; ++round) {
        const int share = count / rounds + (round < count % rounds ? 1 : 0);
        append(throughBridge, timing.TimeCommands("relvane/bench/relay/1/set",
                                                  "relvane/bench/relay/1", warmup, share));
        append(echo, timing.TimeEcho("bench/echo", warmup, share));
        append(cardAlone,
               CardRoundTrip(alone.Port(), CardRoundTrip::Greeting::Expected, warmup, share).Run());
    }
    const Summary bridgeSummary = Summarize(throughBridge);
    const Summary echoSummary = Summarize(echo);
    const Summary cardSummary = Summarize(cardAlone);
    PrintResult("count", count);
    Print("bridge", bridgeSummary);
    Print("mqtt", echoSummary);
    Print("card", cardSummary);
    // The command crosses the broker once on its way in and the state once on its way out.
    const double floorMedian = 2 * echoSummary.Median + cardSummary.Median;
    const double floorP99 = 2 * echoSummary.Percentile99 + cardSummary.Percentile99;
    PrintResult("floor_median_us", floorMedian);
    PrintResult("floor_p99_us", floorP99);
    PrintResult("ratio_median", bridgeSummary.Median / floorMedian);
    PrintResult("ratio_p99", bridgeSummary.Percentile99 / floorP99);
}

// The cards served by as many card farms as it takes, at most CardsPerFarm each.
class Cards {
public:
    static constexpr int CardsPerFarm = 128;

    Cards(const QString& bin, int count) {
        for (int first = 0; first < count; first += CardsPerFarm) {
            FFarms.push_back(std::make_unique<CardFarm>(bin + "/bench_card_farm",
                                                        std::min(CardsPerFarm, count - first)));
            for (const quint16 port : FFarms.back()->Ports())
                FPorts.push_back(port);
        }
    }
    const std::vector<quint16>& Ports() const { return FPorts; }
    void SetInput(int card, bool on) {
        FFarms[static_cast<size_t>(card / CardsPerFarm)]->SetInput(card % CardsPerFarm, on);
    }

private:
    std::vector<std::unique_ptr<CardFarm>> FFarms;
    std::vector<quint16> FPorts;
};

// One row of the load: CARDS cards behind one bridge, its keys prefixed "cardsN_".
void Load(const QString& bin, const QString& bridgeProgram, const QString& mosquitto, int cards,
          int rate, int seconds) {
    const std::string key = "cards" + std::to_string(cards) + "_";
    Broker broker(mosquitto);
    Cards simulated(bin, cards);
    QStringList arguments = BridgeArguments(broker.Port());
    for (int index = 0; index < cards; ++index) {
        arguments << "--card"
                  << QStringLiteral("c%1=127.0.0.1:%2")
                         .arg(index)
                         .arg(simulated.Ports()[static_cast<size_t>(index)]);
    }
    QElapsedTimer firstStart;
    firstStart.start();
    auto bridge = std::make_unique<Child>(bridgeProgram, arguments, Child::Log::Discard);
    MqttTiming subscriber(broker.Port());
    subscriber.Subscribe("relvane/+/availability");
    subscriber.Subscribe("relvane/+/input");
    const auto waitForAll = [&](const QByteArray& availability) {
        for (int index = 0; index < cards; ++index)
            subscriber.WaitFor(QStringLiteral("relvane/c%1/availability").arg(index), availability,
                               60000);
    };
    waitForAll("online");
    PrintResult(key + "first_start_all_ready_ms", firstStart.nsecsElapsed() / 1e6);
    // The start's work goes on after the last card is online (the clean-up reads back what the
    // broker retains under the prefix): idle is measured once the bridge has used no CPU for a
    // whole second.
    {
        long ticks = CpuTicks(bridge->Pid());
        for (int second = 0; second < 60; ++second) {
            RunUntil([] { return false; }, 1000);
            const long now = CpuTicks(bridge->Pid());
            if (now == ticks)
                break;
            ticks = now;
        }
        PrintResult(key + "first_start_settled_ms", firstStart.nsecsElapsed() / 1e6);
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const long idleRss = ResidentKiB(static_cast<pid_t>(bridge->Pid()));
    {
        const long idleTicksBefore = CpuTicks(bridge->Pid());
        QElapsedTimer idleWindow;
        idleWindow.start();
        RunUntil([] { return false; }, seconds * 1000);
        PrintResult(key + "idle_bridge_cpu_percent",
                    100.0 * (CpuTicks(bridge->Pid()) - idleTicksBefore) / tick /
                        (idleWindow.elapsed() / 1000.0));
    }

    // The changes spread evenly over time: every 10 ms the cards that are due, by turns.
    std::vector<bool> inputs(static_cast<size_t>(cards), false);
    std::vector<QString> inputTopics;
    for (int index = 0; index < cards; ++index)
        inputTopics.push_back(QStringLiteral("relvane/c%1/input").arg(index));
    long changes = 0;
    long changesAtStart = 0;
    int next = 0;
    QElapsedTimer clock;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const long due = changesAtStart + clock.elapsed() * cards * rate / 1000;
        while (changes < due) {
            const auto card = static_cast<size_t>(next);
            inputs[card] = !inputs[card];
            simulated.SetInput(next, inputs[card]);
            next = (next + 1) % cards;
            ++changes;
        }
    });
    const auto startDriver = [&] {
        changesAtStart = changes;
        clock.start();
        driver.start();
    };
    // Stops the changes and waits until every card's last one has come out as its state.
    const auto settle = [&] {
        driver.stop();
        return RunUntil(
            [&] {
                for (int index = 0; index < cards; ++index) {
                    if (subscriber.Latest(inputTopics[static_cast<size_t>(index)]) !=
                        (inputs[static_cast<size_t>(index)] ? "ON" : "OFF"))
                        return false;
                }
                return true;
            },
            10000);
    };
    startDriver();
    RunUntil([] { return false; }, 2000); // warm up
    // Counting starts with nothing on its way, so that every state counted is of a change
    // counted.
    settle();
    subscriber.Count("relvane/");
    startDriver();
    const long changesBefore = changes;
    const long ticksBefore = CpuTicks(bridge->Pid());
    const long brokerTicksBefore = CpuTicks(broker.Pid());
    QElapsedTimer window;
    window.start();
    RunUntil([] { return false; }, seconds * 1000);
    const double elapsed = window.elapsed() / 1000.0;
    const long ticks = CpuTicks(bridge->Pid()) - ticksBefore;
    const long brokerTicks = CpuTicks(broker.Pid()) - brokerTicksBefore;
    const long receivedInWindow = subscriber.Received("relvane/");
    const long loadRss = ResidentKiB(static_cast<pid_t>(bridge->Pid()));
    const long made = changes - changesBefore;
    settle();
    const long received = subscriber.Received("relvane/");

    // A new bridge: every card's session connects at once.
    bridge.reset();
    waitForAll("offline");
    QElapsedTimer restart;
    restart.start();
    bridge = std::make_unique<Child>(bridgeProgram, arguments, Child::Log::Discard);
    waitForAll("online");
    const double allReadyMs = restart.nsecsElapsed() / 1e6;

    PrintResult(key + "load_changes_per_s", made / elapsed);
    PrintResult(key + "load_published_per_s", receivedInWindow / elapsed);
    PrintResult(key + "load_changes", made);
    PrintResult(key + "load_states", received);
    PrintResult(key + "load_lost", made - received);
    PrintResult(key + "load_bridge_cpu_percent", 100.0 * ticks / tick / elapsed);
    PrintResult(key + "load_broker_cpu_percent", 100.0 * brokerTicks / tick / elapsed);
    PrintResult(key + "load_bridge_rss_kib", loadRss);
    PrintResult(key + "idle_bridge_rss_kib", idleRss);
    PrintResult(key + "start_all_ready_ms", allReadyMs);
}

// "256,1024": each a row of the load.
std::vector<int> CardCounts(const std::string& text) {
    std::vector<int> counts;
    for (const QString& part : QString::fromStdString(text).split(QLatin1Char(','))) {
        bool number = false;
        const int count = part.trimmed().toInt(&number);
        if (!number || count < 1)
            throw std::runtime_error("--cards takes whole numbers of at least 1, by commas");
        counts.push_back(count);
    }
    return counts;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        const CommandOptions options = CommandOptions::Parse(
            argc, argv,
            {"count", "warmup", "rounds", "cards", "rate", "seconds", "mosquitto", "bridge"});
        const QString bin = QCoreApplication::applicationDirPath();
        const QString mosquitto =
            QString::fromStdString(options.Text("mosquitto", "/usr/sbin/mosquitto"));
        const QString bridge =
            QString::fromStdString(options.Text("bridge", (bin + "/vm201-mqtt").toStdString()));
        if (options.Integer("count", 1000, 0) > 0)
            Latency(bin, bridge, mosquitto, options);
        const int rate = options.Integer("rate", 1);
        const int seconds = options.Integer("seconds", 10);
        for (const int cards : CardCounts(options.Text("cards", "256")))
            Load(bin, bridge, mosquitto, cards, rate, seconds);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_mqtt: %s\n", error.what());
        return 1;
    }
}
