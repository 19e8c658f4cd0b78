#include "MosquittoClient.h"

#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <QSocketNotifier>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

namespace {

// The library wants one initialisation for the process; clients count themselves.
int LiveClients = 0;

// systemError: errno as the failing call left it, for MOSQ_ERR_ERRNO. It must be read right
// after that call: whatever runs next (a socket notifier, a Qt allocation) may overwrite it.
QString Reason(int code, int systemError) {
    QString text = code == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(systemError))
                                          : QString::fromUtf8(mosquitto_strerror(code));
    // The library's texts end with a full stop; ours go into the middle of a line.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

[[noreturn]] void Throw(const char* what, int code) {
    throw Exception(std::string(what) + ": " + Reason(code, errno).toStdString());
}

} // namespace

MosquittoClient::MosquittoClient(const QString& clientId, QObject* parent) : QObject(parent) {
    if (LiveClients++ == 0)
        mosquitto_lib_init();
    FClient = mosquitto_new(clientId.toUtf8().constData(), true, this);
    if (!FClient) {
        if (--LiveClients == 0)
            mosquitto_lib_cleanup();
        throw Exception("cannot create the MQTT client: " + std::string(std::strerror(errno)));
    }
    mosquitto_connect_callback_set(FClient, &MosquittoClient::OnConnect);
    mosquitto_disconnect_callback_set(FClient, &MosquittoClient::OnDisconnect);
    mosquitto_message_callback_set(FClient, &MosquittoClient::OnMessage);
    mosquitto_publish_callback_set(FClient, &MosquittoClient::OnPublish);
    // Small messages that answer a card's report must go out at once, not wait for the
    // broker's delayed acknowledgement of the previous one (Nagle's algorithm).
    mosquitto_int_option(FClient, MOSQ_OPT_TCP_NODELAY, 1);

    FMiscTimer.setInterval(MiscIntervalMs);
    connect(&FMiscTimer, &QTimer::timeout, this,
            [this] { platform::Guarded([this] { Housekeeping(); }); });
}

MosquittoClient::~MosquittoClient() {
    FMiscTimer.stop();
    delete FReadNotifier;
    delete FWriteNotifier;
    // Closes the socket without calling back.
    mosquitto_destroy(FClient);
    if (--LiveClients == 0)
        mosquitto_lib_cleanup();
}

void MosquittoClient::SetCredentials(const QString& user, const QString& password) {
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    const int code =
        mosquitto_username_pw_set(FClient, user.isEmpty() ? nullptr : userBytes.constData(),
                                  user.isEmpty() ? nullptr : passwordBytes.constData());
    if (code != MOSQ_ERR_SUCCESS)
        Throw("cannot set the broker user", code);
}

void MosquittoClient::SetTls(const QString& caFile) {
    const int code = mosquitto_tls_set(FClient, caFile.toLocal8Bit().constData(), nullptr, nullptr,
                                       nullptr, nullptr);
    if (code != MOSQ_ERR_SUCCESS)
        Throw("cannot use the CA file", code);
}

void MosquittoClient::SetWill(const QString& topic, const QByteArray& payload, bool retain) {
    const int code =
        mosquitto_will_set(FClient, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                           payload.constData(), 1, retain);
    if (code != MOSQ_ERR_SUCCESS)
        Throw("cannot set the last will", code);
}

template <typename Call> int MosquittoClient::Library(Call&& call) {
    ++FLibraryDepth;
    const int code = call();
    --FLibraryDepth;
    Sync();
    return code;
}

QString MosquittoClient::ConnectToBroker(const QString& host, int port, int keepAliveSeconds) {
    // The library closes the old socket and may get the same number back for the new one:
    // the old notifiers must not outlive the old socket.
    DropNotifiers();
    FConnected = false;
    FConnectPending = false;
    FDisconnectRequested = false;
    FDisconnectReason.clear();
    const QByteArray hostBytes = host.toUtf8();
    errno = 0;
    const int code =
        mosquitto_connect_async(FClient, hostBytes.constData(), port, keepAliveSeconds);
    const int systemError = errno;
    if (code != MOSQ_ERR_SUCCESS) {
        const QString reason = Reason(code, systemError);
        FActive = false;
        Sync();
        return reason.isEmpty() ? QStringLiteral("cannot connect") : reason;
    }
    FActive = true;
    Sync();
    return {};
}

void MosquittoClient::Disconnect() {
    if (!FActive)
        return;
    FDisconnectRequested = true;
    Library([this] { return mosquitto_disconnect(FClient); });
}

int MosquittoClient::Publish(const QString& topic, const QByteArray& payload, bool retain,
                             int qos) {
    if (!FConnected)
        return -1;
    int messageId = -1;
    const QByteArray topicBytes = topic.toUtf8();
    const int code = Library([&] {
        return mosquitto_publish(FClient, &messageId, topicBytes.constData(),
                                 static_cast<int>(payload.size()), payload.constData(), qos,
                                 retain);
    });
    return code == MOSQ_ERR_SUCCESS ? messageId : -1;
}

bool MosquittoClient::Subscribe(const QString& pattern, int qos) {
    if (!FConnected)
        return false;
    const QByteArray patternBytes = pattern.toUtf8();
    return Library([&] {
               return mosquitto_subscribe(FClient, nullptr, patternBytes.constData(), qos);
           }) == MOSQ_ERR_SUCCESS;
}

bool MosquittoClient::Unsubscribe(const QString& pattern) {
    if (!FConnected)
        return false;
    const QByteArray patternBytes = pattern.toUtf8();
    return Library([&] {
               return mosquitto_unsubscribe(FClient, nullptr, patternBytes.constData());
           }) == MOSQ_ERR_SUCCESS;
}

void MosquittoClient::ReadReady() {
    Library([this] { return mosquitto_loop_read(FClient, 1); });
}

void MosquittoClient::WriteReady() {
    Library([this] { return mosquitto_loop_write(FClient, 1); });
}

void MosquittoClient::Housekeeping() {
    Library([this] { return mosquitto_loop_misc(FClient); });
}

void MosquittoClient::DropNotifiers() {
    for (QSocketNotifier** notifier : {&FReadNotifier, &FWriteNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    FSocket = -1;
    FMiscTimer.stop();
}

void MosquittoClient::Sync() {
    if (FLibraryDepth > 0)
        return;
    const int socket = mosquitto_socket(FClient);

    if (socket != FSocket) {
        DropNotifiers();
        if (socket >= 0) {
            FSocket = socket;
            FReadNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
            connect(FReadNotifier, &QSocketNotifier::activated, this,
                    [this] { platform::Guarded([this] { ReadReady(); }); });
            FWriteNotifier = new QSocketNotifier(socket, QSocketNotifier::Write, this);
            connect(FWriteNotifier, &QSocketNotifier::activated, this,
                    [this] { platform::Guarded([this] { WriteReady(); }); });
            FMiscTimer.start();
        }
    }
    if (FWriteNotifier)
        FWriteNotifier->setEnabled(mosquitto_want_write(FClient));

    // The deferred signals, now that the library is no longer on the stack.
    if (FConnectPending) {
        FConnectPending = false;
        if (FActive && socket >= 0) {
            FConnected = true;
            emit Connected();
            return;
        }
    }
    if (FActive && socket < 0) {
        FActive = false;
        FConnected = false;
        const bool requested = FDisconnectRequested;
        emit Disconnected(requested, FDisconnectReason);
    }
}

void MosquittoClient::OnConnect(mosquitto*, void* self, int code) {
    auto* client = static_cast<MosquittoClient*>(self);
    platform::Guarded([client, code] {
        if (code == 0) {
            client->FConnectPending = true;
            return;
        }
        emit client->ConnectionRefused(QString::fromUtf8(mosquitto_connack_string(code)));
    });
}

void MosquittoClient::OnDisconnect(mosquitto*, void* self, int code) {
    // errno still tells why the socket failed: the library calls back straight after closing
    // it. By the time Sync reports the disconnect, Qt may have made system calls of its own.
    const int systemError = errno;
    auto* client = static_cast<MosquittoClient*>(self);
    // Reported by Sync once the library has closed the socket and returned.
    platform::Guarded([client, code, systemError] {
        client->FDisconnectReason = code == 0 ? QString() : Reason(code, systemError);
    });
}

void MosquittoClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<MosquittoClient*>(self);
    platform::Guarded([client, message] {
        if (client->FMaximumPayload >= 0 && message->payloadlen > client->FMaximumPayload) {
            emit client->OversizedMessage(QString::fromUtf8(message->topic), message->payloadlen);
            return;
        }
        const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
        emit client->MessageReceived(QString::fromUtf8(message->topic), payload, message->retain);
    });
}

void MosquittoClient::OnPublish(mosquitto*, void* self, int messageId) {
    auto* client = static_cast<MosquittoClient*>(self);
    platform::Guarded([client, messageId] { emit client->Published(messageId); });
}
