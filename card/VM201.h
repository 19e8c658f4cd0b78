#pragma once

#include "CardModel.h"
#include "ClientSocket.h"
#include "Packet.h"
#include "Parser.h"
#include "VM201Command.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TVM201;

// Events are single assignable handlers, not multicast signals: an unassigned one is skipped
// and the sender is always the component.
using TNotifyEvent = std::function<void(TVM201& sender)>;
// The packet belongs to the component and is valid only during the call.
using TVM201PacketEvent = std::function<void(TVM201& sender, const TVM201Packet& packet)>;
// A socket error, worded as the exception it replaces.
using TVM201ErrorEvent = std::function<void(TVM201& sender, const std::string& message)>;

// The program's one link to a VM201 card: opens the TCP connection, sends relay and sign-in
// frames, turns the card's frames into the model's names and states, and reports through its
// events. It sends nothing on its own: no status polling, no automatic sign-in.
class TVM201 : public QObject {
    Q_OBJECT
public:
    static constexpr int32_t DefaultPort = 9760;
    static constexpr int ReadChunk = 1023;

    explicit TVM201(QObject* owner = nullptr);
    ~TVM201() override;

    const QString& Host() const { return FHost; }
    void SetHost(const QString& host) { FHost = host; }
    int32_t Port() const { return FPort; }
    void SetPort(int32_t port) { FPort = port; }

    // Through a const card the model is read-only too: no relay command goes out through it.
    TVM201Relays& Relays() { return *FRelays; }
    const TVM201Relays& Relays() const { return *FRelays; }
    TVM201Input& Input() { return *FInput; }
    const TVM201Input& Input() const { return *FInput; }

    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    TVM201PacketEvent OnReceive;
    TVM201PacketEvent OnSend;
    TNotifyEvent OnStatusChanged;
    TNotifyEvent OnAuthRequired;
    TNotifyEvent OnAuthFailed;
    TNotifyEvent OnClosing;
    // A name frame changed a relay's or the input's name.
    TNotifyEvent OnNamesChanged;
    // Bytes came from the card, before the frames they complete are handled: a frame that
    // trickles in a byte at a time shows the card at work before it is whole.
    TNotifyEvent OnBytesReceived;
    // Socket errors go to the application's exception display as EVM201, unless this is
    // assigned: then they come here instead, so that a program with many cards can tell whose
    // connection failed.
    TVM201ErrorEvent OnError;

    // Starts connecting and returns; the outcome arrives as OnConnect or an error.
    // Throws Exception "Port %d is out of range" for a port outside 1 to 65535 and
    // "Failed to connect." when the attempt cannot start.
    void Open();
    // Ends an established connection, OnDisconnect firing before it returns.
    void Close();
    bool Connected() const;
    // Keep-alive for every connection from the next one on.
    void SetKeepAlive(const ClientSocket::KeepAlive& keepAlive);
    // The connected socket's descriptor, or -1.
    qintptr SocketDescriptor() const;

    // Sends the finalised packet while connected; otherwise does nothing at all.
    void Send(TVM201Packet& packet);
    // Sends the command's frame while connected; otherwise does nothing at all.
    void Send(const TVM201Command& command);

    void SwitchOn(uint8_t mask);
    void SwitchOff(uint8_t mask);
    void Toggle(uint8_t mask);
    void Force(uint8_t mask);
    void EnableTimer(uint8_t mask);
    void DisableTimer(uint8_t mask);
    void Pulse(uint8_t mask, int32_t length, TVM201PulseUnit lengthUnit);
    void RequestStatus();
    // The card's 'U' and 'W' frames: nine bytes each, the low byte of each UTF-16 unit.
    void Authenticate(const QString& username, const QString& password);

protected:
    virtual void InitializeChannels();
    // Reads at most ReadChunk bytes and handles every complete frame.
    virtual void ClientRead();

private:
    void ClientConnect();
    void ClientDisconnect();
    void ClientError(ClientSocket::ErrorEvent event, int code);
    void ProcessPacket(const TVM201Packet& packet);
    void ProcessName(const TVM201Packet& packet);
    void ProcessStatus(const TVM201Packet& packet);
    void Fire(const TNotifyEvent& event);

    std::unique_ptr<TVM201Parser> FParser;
    std::unique_ptr<ClientSocket> FClient;
    std::unique_ptr<TVM201Relays> FRelays;
    std::unique_ptr<TVM201Input> FInput;
    QString FHost;
    int32_t FPort = DefaultPort;
};
