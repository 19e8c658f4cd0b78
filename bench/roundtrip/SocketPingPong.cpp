/*
 * Measures bare request and answer times over one blocking loopback connection. Each exchange
 * writes the command and waits for the full answer before the next begins, so the samples never
 * overlap. Any failed call surfaces as an exception, after the socket has been closed.
 */
#include "SocketPingPong.h"

#include "EchoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

// TCP may deliver an answer in pieces, so reading goes on until count bytes are in; end of stream
// or an error gives false.
bool ReadExactly(int descriptor, uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t got = read(descriptor, data, count);
        if (got <= 0)
            return false;
        data += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

std::vector<double> PingPong(int client, int warmup, int count) {
    std::vector<double> microseconds;
    microseconds.reserve(static_cast<size_t>(count));
    uint8_t answer[EchoServer::AnswerSize];
    for (int exchange = 0; exchange < warmup + count; ++exchange) {
        const auto sent = std::chrono::steady_clock::now();
        if (write(client, EchoCommand, sizeof EchoCommand) != sizeof EchoCommand ||
            !ReadExactly(client, answer, sizeof answer))
            throw std::runtime_error("socket ping-pong failed");
        const auto answered = std::chrono::steady_clock::now();
        // A warm-up of 100 and a count of 5000 make 5100 exchanges, of which the last 5000 are
        // kept.
        if (exchange >= warmup)
            microseconds.push_back(
                std::chrono::duration<double, std::micro>(answered - sent).count());
    }
    return microseconds;
}

} // namespace

std::vector<double> TimeSocketPingPong(uint16_t port, int warmup, int count) {
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0)
        throw std::runtime_error("cannot create a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    try {
        if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the echo server");
        std::vector<double> microseconds = PingPong(client, warmup, count);
        close(client);
        return microseconds;
    } catch (...) {
        // The descriptor is a plain int with no destructor, so the error path has to close it
        // before passing the exception on.
        close(client);
        throw;
    }
}
