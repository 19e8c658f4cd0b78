/*
 * Runs a scripted TCP peer for one client. The constructor listens on a loopback port chosen by
 * the system, then starts a thread that waits for the client, runs the script and closes the
 * connection. Send, Close and WaitForClientClose work on the accepted socket and belong to that
 * thread; other threads use the port and the finished flag. The destructor waits for the script to
 * end.
 */
#include "RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

RawPeer::RawPeer(Script script) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(FListener, 1);
    // The port was left at 0 for bind, so the number actually assigned has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    // Started last, when the listener and port are already set.
    FThread = std::thread([this, script = std::move(script)] {
        pollfd waiting{FListener, POLLIN, 0};
        // The 10 s limit lets the destructor's join return even if nobody connects.
        if (::poll(&waiting, 1, 10000) == 1) {
            FClient = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (FClient >= 0)
                script(*this);
        }
        Close();
        // Set after Close, so a finished peer has already closed its connection.
        FFinished = true;
    });
}

RawPeer::~RawPeer() {
    // Joined before the listener is closed, because the thread may still be polling it.
    if (FThread.joinable())
        FThread.join();
    if (FListener >= 0)
        ::close(FListener);
}

bool RawPeer::Send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the test program.
        const ssize_t count = ::send(FClient, bytes.constData() + sent,
                                     static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += count;
    }
    return true;
}

void RawPeer::Close() {
    if (FClient >= 0) {
        ::close(FClient);
        FClient = -1;
    }
}

void RawPeer::WaitForClientClose(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[512];
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits in steps of 50 ms so the deadline is checked even when nothing arrives; recv
        // returns 0 once the client has closed.
        pollfd readable{FClient, POLLIN, 0};
        if (::poll(&readable, 1, 50) == 1 && ::recv(FClient, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}
