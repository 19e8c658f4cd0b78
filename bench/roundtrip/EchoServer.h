#pragma once

#include <cstdint>
#include <thread>

// The plainest card there is: a thread on a loopback port that takes one connection and
// answers every 6 bytes it reads with the same 8-byte status frame. No greeting, no parser,
// no event loop: blocking reads and writes. Stopped by its destructor.
class EchoServer {
public:
    static constexpr int CommandSize = 6;
    static constexpr int AnswerSize = 8;

    // Throws std::runtime_error when it cannot listen.
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    uint16_t Port() const { return FPort; }

private:
    void Serve();

    int FListener = -1;
    int FStop = -1; // an eventfd that ends Serve
    uint16_t FPort = 0;
    std::thread FThread;
};

// A relay command (toggle relay 1) and a status answer, as on the wire.
extern const uint8_t EchoCommand[EchoServer::CommandSize];
extern const uint8_t EchoAnswer[EchoServer::AnswerSize];
