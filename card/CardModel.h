#pragma once

#include "PulseUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TVM201;
class TVM201Relays;

// One relay as the card last reported it. Switching only asks the card; Powered and Timer
// change when the card's next status frame arrives.
class TVM201Relay {
public:
    TVM201Relay(TVM201Relays* owner, int32_t id);

    TVM201* Card();
    const TVM201* Card() const;
    TVM201Relays* Owner() { return FOwner; }
    const TVM201Relays* Owner() const { return FOwner; }
    int32_t Id() const { return FId; } // the relay's mask, 1 << index
    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }
    bool Powered() const { return FPowered; }
    void SetPowered(bool powered) { FPowered = powered; }
    bool Timer() const { return FTimer; }
    void SetTimer(bool timer) { FTimer = timer; }

    void SwitchOn();
    void SwitchOff();
    void Toggle();
    void EnableTimer();
    void DisableTimer();
    void Pulse(int32_t length, TVM201PulseUnit lengthUnit);

private:
    uint8_t Mask() const { return static_cast<uint8_t>(FId); }

    TVM201Relays* FOwner;
    int32_t FId;
    QString FName;
    bool FPowered = false;
    bool FTimer = false;
};

// The card's digital input.
class TVM201Input {
public:
    explicit TVM201Input(TVM201* owner) : FOwner(owner) {}

    TVM201* Card() { return FOwner; }
    const TVM201* Card() const { return FOwner; }
    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }
    bool Powered() const { return FPowered; }
    void SetPowered(bool powered) { FPowered = powered; }

private:
    TVM201* FOwner;
    QString FName;
    bool FPowered = false;
};

// The relays in index order; owns them.
class TVM201Relays {
public:
    explicit TVM201Relays(TVM201* owner) : FOwner(owner) {}
    virtual ~TVM201Relays() = default;

    TVM201* Owner() { return FOwner; }
    const TVM201* Owner() const { return FOwner; }

    TVM201Relay* Add(int32_t id);
    int Count() const { return static_cast<int>(FRelays.size()); }
    // Throws Exception "List index out of bounds (n)" outside 0 to Count-1.
    TVM201Relay* GetRelay(int index);
    const TVM201Relay* GetRelay(int index) const;
    int IndexOf(const TVM201Relay* relay) const;
    TVM201Relay* GetRelayById(int32_t id);
    const TVM201Relay* GetRelayById(int32_t id) const;

private:
    TVM201* FOwner;
    std::vector<std::unique_ptr<TVM201Relay>> FRelays;
};
