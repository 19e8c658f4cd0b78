/*
 * Looks up a host without blocking the event loop: digits are parsed at once and answered through
 * a zero timer, while a name goes to a detached thread that runs the resolver. Thread and caller
 * share a Request; the thread stores its answer, sets Done and writes to the eventfd, whose
 * notifier brings OnAnswerReady onto the loop. Abandon gives up the caller's share and raises
 * FGeneration, so neither path can reach the callback of an earlier Start.
 */
#include "HostLookup.h"

#include "DropNotifier.h"

#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <netdb.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Empty until SetResolver installs something; Start takes an empty function to mean Resolve. Start
// copies it into the request, so the lookup thread never reads this variable.
HostLookup::Resolver& CurrentResolver() {
    static HostLookup::Resolver resolver;
    return resolver;
}

std::atomic<int> LookupThreads{0};

HostLookup::Result AddressesOf(const std::string& host, uint16_t port, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is passed as decimal text, and AI_NUMERICSERV keeps getaddrinfo from looking it up
    // as a service name.
    hints.ai_flags = flags | AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    addrinfo* found = nullptr;
    HostLookup::Result result;
    result.Status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (result.Status == EAI_SYSTEM)
        result.SystemError = errno;
    if (result.Status != 0)
        return result;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddress address;
        std::memcpy(&address.Storage, entry->ai_addr, entry->ai_addrlen);
        address.Length = entry->ai_addrlen;
        result.Addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    // Success without a usable address becomes a failure, so Status 0 from here comes with at
    // least one address.
    if (result.Addresses.empty())
        result.Status = EAI_NONAME;
    return result;
}

} // namespace

// Shared by the caller and the lookup's thread: whichever lets go last closes the eventfd.
// The thread writes Answer, then sets Done (release) and signals the eventfd; the caller reads
// Answer only after seeing Done (acquire).
struct HostLookup::Request {
    std::string Host;
    uint16_t Port = 0;
    Resolver Resolve;
    Result Answer;
    std::atomic<bool> Done{false};
    int Wake = -1;
    std::unique_ptr<QSocketNotifier> Notifier;

    ~Request() {
        if (Wake >= 0)
            ::close(Wake);
    }
};

HostLookup::HostLookup(QObject* parent) : QObject(parent) {}

HostLookup::~HostLookup() {
    Abandon();
}

HostLookup::Result HostLookup::Resolve(const std::string& host, uint16_t port) {
    // Without AI_ADDRCONFIG where it is refused (a machine with no address configured at all).
    Result result = AddressesOf(host, port, AI_ADDRCONFIG);
    if (result.Status == EAI_BADFLAGS)
        result = AddressesOf(host, port, 0);
    return result;
}

HostLookup::Resolver HostLookup::SetResolver(Resolver resolver) {
    Resolver previous = std::move(CurrentResolver());
    CurrentResolver() = std::move(resolver);
    return previous;
}

int HostLookup::ThreadsRunning() {
    return LookupThreads.load();
}

void HostLookup::Abandon() {
    ++FGeneration;
    FRunning = false;
    FWhenDone = nullptr;
    if (FRequest) {
        // The notifier belongs to this thread; the request itself may outlive us in its thread.
        DropNotifier(FRequest->Notifier);
        // Drops only this side's share. A running thread keeps the eventfd open through its own,
        // so its late write cannot land on a reused descriptor number.
        FRequest.reset();
    }
}

void HostLookup::Start(const QString& host, uint16_t port, Finished whenDone) {
    Abandon();
    FRunning = true;
    FWhenDone = std::move(whenDone);
    const std::string name = host.toStdString();

    // Digits need no resolver; answered on the next turn all the same, so that a caller sees
    // the same order of events for "10.0.0.7" as for a name.
    Result numeric =
        CurrentResolver() ? Result{{}, EAI_NONAME, 0} : AddressesOf(name, port, AI_NUMERICHOST);
    // With a resolver installed, digits were not parsed above and go to that resolver like a name.
    if (numeric.Status == 0) {
        AnswerLater(std::move(numeric));
        return;
    }

    auto request = std::make_shared<Request>();
    request->Host = name;
    request->Port = port;
    request->Resolve = CurrentResolver() ? CurrentResolver() : Resolver(&HostLookup::Resolve);
    request->Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (request->Wake < 0) {
        AnswerLater(Result{{}, EAI_SYSTEM, errno});
        return;
    }
    request->Notifier =
        std::make_unique<QSocketNotifier>(request->Wake, QSocketNotifier::Read, this);
    connect(request->Notifier.get(), &QSocketNotifier::activated, this, &HostLookup::OnAnswerReady);
    FRequest = request;
    try {
        // Counted before the thread exists, because the thread's own decrement could otherwise
        // come first; the catch below takes it back when no thread starts.
        ++LookupThreads;
        // The lambda captures the request and not this, so the HostLookup may be destroyed while
        // the resolver still blocks.
        std::thread([request] {
            request->Answer = request->Resolve(request->Host, request->Port);
            request->Done.store(true, std::memory_order_release);
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(request->Wake, &one, sizeof one);
            --LookupThreads;
        }).detach();
    } catch (const std::system_error& error) {
        --LookupThreads;
        DropNotifier(FRequest->Notifier);
        FRequest.reset();
        AnswerLater(Result{{}, EAI_SYSTEM, error.code().value()});
    }
}

void HostLookup::AnswerLater(Result answer) {
    // The timer remembers the generation it was set in: set at 5, it finds 6 after an Abandon and
    // returns without calling anyone.
    const int generation = FGeneration;
    QTimer::singleShot(0, this, [this, generation, answer = std::move(answer)] {
        if (generation != FGeneration)
            return;
        FRunning = false;
        // Taken out before the call, so that done may itself call Start without its new callback
        // being lost.
        Finished done = std::move(FWhenDone);
        if (done)
            done(answer);
    });
}

void HostLookup::OnAnswerReady() {
    if (!FRequest || !FRequest->Done.load(std::memory_order_acquire))
        return;
    // This local share keeps Answer alive while done reads it, even if done starts another lookup
    // and replaces FRequest.
    std::shared_ptr<Request> request = std::move(FRequest);
    // The eventfd is not read and so stays readable; dropping the notifier is what stops it from
    // firing again.
    DropNotifier(request->Notifier);
    FRunning = false;
    Finished done = std::move(FWhenDone);
    if (done)
        done(request->Answer);
}
