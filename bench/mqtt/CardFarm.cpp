// bench_card_farm: many simulated cards in one process, so that a benchmark with a thousand
// cards is not limited by the machine's processes. Each card is the simulator's own card
// server on a port of its own (the simulator's parts, not a copy).
//
//   bench_card_farm CARDS
//
// Prints each card's port on a line of its own, in order, then reads lines "INDEX on" or
// "INDEX off" from standard input, each switching that card's input.
#include "CardServer.h"
#include "ConsoleInput.h"
#include "EventDispatcher.h"
#include "ExceptionHandler.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Hundreds of sockets: the event loop must not look at each of them on every pass.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication application(argc, argv);
    platform::SetExceptionDisplay([](const std::string& message) {
        std::fprintf(stderr, "bench_card_farm: %s\n", message.c_str());
    });
    const int count = argc == 2 ? std::atoi(argv[1]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_card_farm CARDS\n");
        return 2;
    }
    std::vector<std::unique_ptr<CardServer>> cards;
    for (int index = 0; index < count; ++index) {
        cards.push_back(std::make_unique<CardServer>(SessionSettings{}));
        if (!cards.back()->Listen(QHostAddress::LocalHost, 0)) {
            std::fprintf(stderr, "bench_card_farm: cannot listen: %s\n",
                         cards.back()->ErrorString().toStdString().c_str());
            return 1;
        }
        std::printf("%u\n", cards.back()->Port());
    }
    std::fflush(stdout);
    ConsoleInput console;
    QObject::connect(
        &console, &ConsoleInput::LineReceived, &application, [&cards](const QString& line) {
            const QStringList words = line.split(QLatin1Char(' '));
            bool number = false;
            const int index = words.value(0).toInt(&number);
            if (number && index >= 0 && index < static_cast<int>(cards.size()))
                cards[static_cast<size_t>(index)]->SetInput(words.value(1) == QLatin1String("on"));
        });
    return QCoreApplication::exec();
}
