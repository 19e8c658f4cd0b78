#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// A card played by plain blocking sockets on a thread of its own, so it can flood or dribble
// bytes without waiting for the event loop it is testing. It listens on 127.0.0.1, accepts
// one client and runs the script with the connected socket.
class RawPeer {
public:
    using Script = std::function<void(RawPeer& peer)>;

    explicit RawPeer(Script script);
    ~RawPeer();

    uint16_t Port() const { return FPort; }
    bool Finished() const { return FFinished; }

    // For the script: send all bytes (false once the client is gone) and close.
    bool Send(const QByteArray& bytes);
    void Close();
    // Waits until the client closes its side (or the wait runs out), reading what it sends.
    void WaitForClientClose(int timeoutMs);

private:
    int FListener = -1;
    int FClient = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};
