/*
 * Answers fixed-size commands on a background thread, with an eventfd as its stop signal. The
 * constructor sets up the listener and port before starting the thread; the destructor signals,
 * joins, and only then closes the descriptors the thread was using.
 */
#include "EchoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// The byte before the closing 0x03 brings the sum to zero modulo 256: 0x02 + 0x06 + 0x54 + 0x01 is
// 0x5D, and 0xA3 more makes 0x100.
const uint8_t EchoCommand[EchoServer::CommandSize] = {0x02, 0x06, 'T', 0x01, 0xA3, 0x03};
const uint8_t EchoAnswer[EchoServer::AnswerSize] = {0x02, 0x08, 'S', 0x01, 0x00, 0x00, 0xA2, 0x03};

namespace {

// Waits until descriptor is readable; false once stop is signalled.
bool WaitReadable(int descriptor, int stop) {
    pollfd descriptors[2] = {{descriptor, POLLIN, 0}, {stop, POLLIN, 0}};
    while (poll(descriptors, 2, -1) < 0) {
    }
    // Stop wins when both are readable. Nobody reads the eventfd, so it stays signalled for later
    // waits too.
    return (descriptors[1].revents & POLLIN) == 0;
}

} // namespace

EchoServer::EchoServer() {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    FStop = eventfd(0, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the address lets the kernel choose one, which getsockname then reports.
    if (FListener < 0 || FStop < 0 ||
        bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FListener, 1) != 0 ||
        getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(FListener);
        close(FStop);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
}

EchoServer::~EchoServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(FStop, &one, sizeof one);
    FThread.join();
    close(FListener);
    close(FStop);
}

void EchoServer::Serve() {
    if (!WaitReadable(FListener, FStop))
        return;
    const int connection = accept(FListener, nullptr, nullptr);
    if (connection < 0)
        return;
    uint8_t command[CommandSize];
    int filled = 0;
    // The poll also watches for the stop; the wake-up it waits for is the one a blocking read
    // would wait for.
    while (WaitReadable(connection, FStop)) {
        // Asking only for the missing bytes keeps the next command out of this one: after 4 bytes,
        // at most 2 are read.
        const ssize_t got = read(connection, command + filled, CommandSize - filled);
        if (got <= 0)
            break;
        filled += static_cast<int>(got);
        if (filled < CommandSize)
            continue;
        filled = 0;
        if (write(connection, EchoAnswer, AnswerSize) != AnswerSize)
            break;
    }
    close(connection);
}
