// The least a status query costs: connect, send the 'R' frame, read until the card's answer,
// print it. A plain blocking socket, no event loop, no waiting for the card to fall quiet.
//
// The card greets a new connection with its names and a status frame and answers 'R' with a
// second status frame; reading stops at that second one, which is the answer to our 'R'.
//
//   bench_status_client HOST-ADDRESS PORT
#include "Parser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

constexpr uint8_t StatusRequest[] = {0x02, 0x05, 'R', 0xA7, 0x03};
constexpr int StatusFramesToRead = 2; // the greeting's and the answer's

class Socket {
public:
    Socket() : FDescriptor(socket(AF_INET, SOCK_STREAM, 0)) {
        if (FDescriptor < 0)
            throw std::runtime_error("cannot create a socket");
        const timeval timeout{5, 0};
        setsockopt(FDescriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Socket() { close(FDescriptor); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Descriptor() const { return FDescriptor; }

private:
    int FDescriptor;
};

TVM201Packet QueryStatus(const std::string& address, int port) {
    sockaddr_in card{};
    card.sin_family = AF_INET;
    card.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &card.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);
    Socket socket;
    if (connect(socket.Descriptor(), reinterpret_cast<const sockaddr*>(&card), sizeof card) != 0)
        throw std::runtime_error("cannot connect");
    if (write(socket.Descriptor(), StatusRequest, sizeof StatusRequest) !=
        static_cast<ssize_t>(sizeof StatusRequest))
        throw std::runtime_error("cannot send");

    TVM201Parser parser;
    int statusFrames = 0;
    for (;;) {
        uint8_t buffer[1024];
        const ssize_t count = read(socket.Descriptor(), buffer, sizeof buffer);
        if (count <= 0)
            throw std::runtime_error("no status from the card");
        parser.Feed(buffer, static_cast<int>(count));
        while (auto packet = parser.Next())
            if (packet->Command() == 'S' && ++statusFrames == StatusFramesToRead)
                return *packet;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_status_client HOST-ADDRESS PORT\n");
        return 2;
    }
    try {
        const TVM201Packet status = QueryStatus(argv[1], std::atoi(argv[2]));
        std::printf("relays %02X timers %02X input %d\n", status.GetData(0), status.GetData(1),
                    status.GetData(2));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_status_client: %s\n", error.what());
        return 3;
    }
}
