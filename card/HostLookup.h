#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <sys/socket.h>

// One address a name stands for, ready for connect().
struct SocketAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    int Family() const { return Storage.ss_family; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&Storage); }
};

// A host name looked up by the C library's resolver (getaddrinfo), which reads /etc/hosts,
// nsswitch and the DNS as every other program on the machine does. A name asks the resolver on
// a thread of its own, so a slow or silent DNS server never stalls the event loop; the answer
// comes back on the loop's thread through an eventfd. An address given as digits ("10.0.0.7",
// "::1") needs no resolver and is answered on the next turn of the loop, as a name would be.
//
// Abandon (or the destructor) lets a lookup go at once: its thread ends on its own whenever the
// resolver returns, and its answer is dropped, so nobody ever waits for a resolver to give up.
class HostLookup : public QObject {
public:
    struct Result {
        // In the resolver's order (RFC 6724), empty on failure.
        std::vector<SocketAddress> Addresses;
        // getaddrinfo's status: 0, EAI_NONAME, ...; with EAI_SYSTEM, SystemError says why.
        int Status = 0;
        int SystemError = 0;
    };
    using Finished = std::function<void(const Result& result)>;
    // What getaddrinfo does, replaceable so that a test can hold a lookup as long as it likes.
    // Runs on the lookup's thread: it must not touch the caller's objects.
    using Resolver = std::function<Result(const std::string& host, uint16_t port)>;

    explicit HostLookup(QObject* parent = nullptr);
    ~HostLookup() override;

    // Abandons any lookup under way and starts this one; whenDone runs on this object's thread
    // (never from inside Start), unless the lookup is abandoned first.
    void Start(const QString& host, uint16_t port, Finished whenDone);
    void Abandon();
    bool Running() const { return FRunning; }

    // The C library's getaddrinfo, any family, stream sockets, only families the machine has
    // an address of (AI_ADDRCONFIG).
    static Result Resolve(const std::string& host, uint16_t port);
    // nullptr restores Resolve; returns the previous one.
    static Resolver SetResolver(Resolver resolver);
    // Lookup threads still running, abandoned ones included.
    static int ThreadsRunning();

private:
    struct Request;
    void OnAnswerReady();
    // Hands the answer over on the next turn of the event loop, unless abandoned by then.
    void AnswerLater(Result answer);

    std::shared_ptr<Request> FRequest;
    Finished FWhenDone;
    bool FRunning = false;
    int FGeneration = 0;
};
