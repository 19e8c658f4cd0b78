#include "VM201.h"

#include "CardVocabulary.h"
#include "CredentialText.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"
#include "SocketErrors.h"

namespace {

// The name text of a frame: printable characters up to the first zero byte.
QString PrintableText(const uint8_t* bytes, int count) {
    QString text;
    for (int index = 0; index < count && bytes[index] != 0; ++index)
        text += QLatin1Char(PrintableChar(bytes[index]));
    return text;
}

} // namespace

TVM201::TVM201(QObject* owner) : QObject(owner) {
    InitializeChannels();
    FParser = std::make_unique<TVM201Parser>();
    FClient = std::make_unique<ClientSocket>();
    connect(FClient.get(), &ClientSocket::Connected, this,
            [this] { platform::Guarded([this] { ClientConnect(); }); });
    connect(FClient.get(), &ClientSocket::Disconnected, this,
            [this] { platform::Guarded([this] { ClientDisconnect(); }); });
    connect(FClient.get(), &ClientSocket::DataWaiting, this,
            [this] { platform::Guarded([this] { ClientRead(); }); });
    connect(FClient.get(), &ClientSocket::Error, this,
            [this](ClientSocket::ErrorEvent event, int code) {
                platform::Guarded([&] { ClientError(event, code); });
            });
    FPort = DefaultPort;
}

TVM201::~TVM201() {
    // The socket stops reporting before it closes: no event fires from here on.
    FClient->Detach();
    FClient.reset();
    FParser.reset();
    FInput.reset();
    FRelays.reset();
}

void TVM201::InitializeChannels() {
    FRelays = std::make_unique<TVM201Relays>(this);
    for (int index = 0; index < RelayCount; ++index) {
        TVM201Relay* relay = FRelays->Add(1 << index);
        relay->SetName(QStringLiteral("Relay %1").arg(FRelays->IndexOf(relay) + 1));
    }
    FInput = std::make_unique<TVM201Input>(this);
    FInput->SetName(QStringLiteral("Input"));
}

void TVM201::Open() {
    if (FPort < 1 || FPort > 65535)
        throw Exception(Format("Port %d is out of range", FPort));
    FClient->SetHost(FHost);
    FClient->SetPort(static_cast<uint16_t>(FPort));
    try {
        FClient->Open();
    } catch (const std::exception&) {
        throw Exception("Failed to connect.");
    }
}

void TVM201::Close() {
    FClient->Close();
}

bool TVM201::Connected() const {
    return FClient->Active();
}

void TVM201::SetKeepAlive(const ClientSocket::KeepAlive& keepAlive) {
    FClient->SetKeepAlive(keepAlive);
}

qintptr TVM201::SocketDescriptor() const {
    return FClient->Descriptor();
}

void TVM201::Send(TVM201Packet& packet) {
    if (!Connected())
        return;
    packet.Finalize();
    // A send that fails takes the connection down inside SendBuf (OnDisconnect has fired by
    // then): the frame never went out, so it is not reported as sent.
    if (FClient->SendBuf(packet.RawData.data(), packet.Size()) != packet.Size() || !Connected())
        return;
    if (OnSend)
        OnSend(*this, packet);
}

void TVM201::Send(const TVM201Command& command) {
    TVM201Packet packet = command.Frame();
    Send(packet);
}

void TVM201::SwitchOn(uint8_t mask) {
    Send({TVM201Command::Action::SwitchOn, mask});
}

void TVM201::SwitchOff(uint8_t mask) {
    Send({TVM201Command::Action::SwitchOff, mask});
}

void TVM201::Toggle(uint8_t mask) {
    Send({TVM201Command::Action::Toggle, mask});
}

void TVM201::Force(uint8_t mask) {
    Send({TVM201Command::Action::Force, mask});
}

void TVM201::EnableTimer(uint8_t mask) {
    Send({TVM201Command::Action::EnableTimer, mask});
}

void TVM201::DisableTimer(uint8_t mask) {
    Send({TVM201Command::Action::DisableTimer, mask});
}

void TVM201::Pulse(uint8_t mask, int32_t length, TVM201PulseUnit lengthUnit) {
    Send({TVM201Command::Action::Pulse, mask, length, lengthUnit});
}

void TVM201::RequestStatus() {
    Send({TVM201Command::Action::RequestStatus});
}

void TVM201::Authenticate(const QString& username, const QString& password) {
    TVM201Packet userFrame = CredentialFrame(CommandUsername, ToCredentialField(username));
    Send(userFrame);
    TVM201Packet passwordFrame = CredentialFrame(CommandPassword, ToCredentialField(password));
    Send(passwordFrame);
}

void TVM201::ClientConnect() {
    // Whatever an earlier connection left half-received (a card reset in the middle of a
    // frame) would hold this connection's frames back behind a frame that never completes.
    FParser->Reset();
    Fire(OnConnect);
}

void TVM201::ClientDisconnect() {
    Fire(OnDisconnect);
}

void TVM201::ClientRead() {
    // Each frame is out of the parser before it is handled, so a handler that runs a nested
    // event loop (and with it a nested ClientRead) never sees the same bytes twice. A handler
    // that throws costs only its own frame: the ones behind it are still handled.
    const auto handleWaitingFrames = [this] {
        TVM201Packet packet;
        while (FParser->Next(packet))
            platform::Guarded([&] { ProcessPacket(packet); });
    };
    // A nested read (from a modal loop that a handler opened) first handles the frames an
    // outer read has not reached yet, and only then feeds the parser. So the parser holds at
    // most one read's bytes and a partial frame whenever it is fed, however deep the nesting,
    // and can never overflow; the frames still come out in the order the card sent them.
    handleWaitingFrames();
    uint8_t buffer[ReadChunk + 1];
    const int count = FClient->ReceiveBuf(buffer, ReadChunk);
    if (count >= 1) {
        FParser->Feed(buffer, count);
        Fire(OnBytesReceived);
    }
    handleWaitingFrames();
}

void TVM201::ProcessPacket(const TVM201Packet& packet) {
    if (OnReceive)
        OnReceive(*this, packet);
    switch (packet.Command()) {
    case ReplyAuthRequired:
        Fire(OnAuthRequired);
        break;
    case ReplyClosing:
        Fire(OnClosing);
        break;
    case ReplyName:
        ProcessName(packet);
        break;
    case ReplyStatus:
        ProcessStatus(packet);
        break;
    case ReplyAuthFailed:
        Fire(OnAuthFailed);
        break;
    default:
        break;
    }
}

void TVM201::ProcessName(const TVM201Packet& packet) {
    const int number = packet.GetData(0);
    const QString name = PrintableText(packet.RawData.data() + 4, packet.Size() - 6);
    bool changed = false;
    if (number >= 1 && number <= FRelays->Count()) {
        TVM201Relay* relay = FRelays->GetRelay(number - 1);
        changed = relay->Name() != name;
        relay->SetName(name);
    } else if (number == InputNameNumber) {
        changed = FInput->Name() != name;
        FInput->SetName(name);
    }
    if (changed)
        Fire(OnNamesChanged);
}

void TVM201::ProcessStatus(const TVM201Packet& packet) {
    // Data bytes the frame does not carry count as zero: a short frame's checksum and end
    // byte are not relay states.
    const int dataCount = packet.Size() - FrameOverhead;
    const auto dataByte = [&](int index) -> uint8_t {
        return index < dataCount ? packet.GetData(index) : 0;
    };
    const uint8_t powered = dataByte(0);
    const uint8_t timers = dataByte(1);
    for (int index = 0; index < FRelays->Count(); ++index) {
        TVM201Relay* relay = FRelays->GetRelay(index);
        relay->SetPowered((powered & relay->Id()) != 0);
        relay->SetTimer((timers & relay->Id()) != 0);
    }
    FInput->SetPowered(dataByte(2) != 0);
    Fire(OnStatusChanged);
}

void TVM201::ClientError(ClientSocket::ErrorEvent event, int code) {
    std::string message;
    if (event != ClientSocket::ErrorEvent::Connect)
        message = Format("Socket error %d", code);
    else if (code == SocketErrors::ConnectionRefused)
        message = "Connection failed. The attempt to connect was forcefully rejected.";
    else
        message = Format("Connection failed with error %d", code);
    if (!OnError)
        throw EVM201(message);
    OnError(*this, message);
}

void TVM201::Fire(const TNotifyEvent& event) {
    if (event)
        event(*this);
}
