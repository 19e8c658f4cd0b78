#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

// libmosquitto driven from the Qt event loop, on the thread that owns this object: a read
// notifier on the library's socket calls mosquitto_loop_read, a write notifier (enabled only
// while mosquitto_want_write says there is something to send) calls mosquitto_loop_write,
// and a timer calls mosquitto_loop_misc for the keep-alive. The library never starts a
// thread of its own, so its callbacks, and with them every signal here, run on this thread
// and need no lock.
//
// After every call into the library the socket is looked at again: when the library has
// closed it or opened a new one (a reconnection), the notifiers are made anew for it.
// Connected and Disconnected are emitted only once the library call has returned, so their
// slots may connect again, publish or destroy nothing but what is theirs.
class MosquittoClient : public QObject {
    Q_OBJECT
public:
    static constexpr int MiscIntervalMs = 1000;

    // Throws Exception when the library cannot make a client.
    explicit MosquittoClient(const QString& clientId, QObject* parent = nullptr);
    ~MosquittoClient() override;
    MosquittoClient(const MosquittoClient&) = delete;
    MosquittoClient& operator=(const MosquittoClient&) = delete;

    // Set before connecting; each throws Exception with the library's reason.
    void SetCredentials(const QString& user, const QString& password);
    void SetTls(const QString& caFile);
    void SetWill(const QString& topic, const QByteArray& payload, bool retain);
    // Messages with a longer payload are reported by OversizedMessage alone, never copied.
    void SetMaximumPayload(int bytes) { FMaximumPayload = bytes; }

    // Starts an attempt and returns; Connected or Disconnected tells how it ended. Returns an
    // empty text when the attempt is under way, otherwise why it could not start (the name
    // cannot be looked up, nothing listens on a local port), and nothing follows.
    QString ConnectToBroker(const QString& host, int port, int keepAliveSeconds);
    // Sends the broker a disconnect (the will is then not published); Disconnected follows
    // with requested set once it is written.
    void Disconnect();

    // Connected: the broker has accepted the connection and it has not ended since.
    bool IsConnected() const { return FConnected; }
    // The message id, or -1 when not connected or the library refused.
    int Publish(const QString& topic, const QByteArray& payload, bool retain, int qos = 0);
    bool Subscribe(const QString& pattern, int qos = 0);
    bool Unsubscribe(const QString& pattern);

signals:
    void Connected();
    // The broker answered the connection with a refusal; Disconnected follows.
    void ConnectionRefused(const QString& reason);
    // An attempt or a connection ended. requested: after Disconnect.
    void Disconnected(bool requested, const QString& reason);
    void MessageReceived(const QString& topic, const QByteArray& payload, bool retained);
    void OversizedMessage(const QString& topic, qsizetype size);
    // A QoS 0 message has been written to the socket (QoS 1: the broker acknowledged it).
    void Published(int messageId);

private:
    static void OnConnect(mosquitto* client, void* self, int code);
    static void OnDisconnect(mosquitto* client, void* self, int code);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void OnPublish(mosquitto* client, void* self, int messageId);

    template <typename Call> int Library(Call&& call);
    void ReadReady();
    void WriteReady();
    void Housekeeping();
    // Notifiers and timer to match the library's socket; then the deferred signals.
    void Sync();
    void DropNotifiers();

    mosquitto* FClient = nullptr;
    // Children of this object: one being dropped from inside its own signal is deleted later.
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
    QTimer FMiscTimer;
    int FSocket = -1;
    int FLibraryDepth = 0;
    // An attempt is under way or a connection stands: its end is still to be reported.
    bool FActive = false;
    bool FConnected = false;
    bool FConnectPending = false;
    bool FDisconnectRequested = false;
    // Why the library dropped the connection, worded when it called back; empty when asked.
    QString FDisconnectReason;
    // -1: no limit.
    int FMaximumPayload = -1;
};
