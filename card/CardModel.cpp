/*
 * Each relay passes its switching calls to the card with its own one-byte mask, going through the
 * list that owns it, and leaves its own state untouched. The list finds relays by position,
 * pointer or id, and a miss differs: a bad index throws, an unknown pointer gives -1, an unknown
 * id gives null.
 */
#include "CardModel.h"

#include "Exceptions.h"
#include "VM201.h"

#include <utility>

TVM201Relay::TVM201Relay(TVM201Relays* owner, int32_t id) : FOwner(owner), FId(id) {}

TVM201* TVM201Relay::Card() {
    return FOwner ? FOwner->Owner() : nullptr;
}

const TVM201* TVM201Relay::Card() const {
    // FOwner points to a non-const list even in a const method, so as_const is what picks the
    // const Owner().
    return FOwner ? std::as_const(*FOwner).Owner() : nullptr;
}

void TVM201Relay::SwitchOn() {
    Card()->SwitchOn(Mask());
}

void TVM201Relay::SwitchOff() {
    Card()->SwitchOff(Mask());
}

void TVM201Relay::Toggle() {
    Card()->Toggle(Mask());
}

void TVM201Relay::EnableTimer() {
    Card()->EnableTimer(Mask());
}

void TVM201Relay::DisableTimer() {
    Card()->DisableTimer(Mask());
}

void TVM201Relay::Pulse(int32_t length, TVM201PulseUnit lengthUnit) {
    Card()->Pulse(Mask(), length, lengthUnit);
}

TVM201Relay* TVM201Relays::Add(int32_t id) {
    // Each relay has its own allocation, so pointers handed out earlier stay valid when the vector
    // grows.
    FRelays.push_back(std::make_unique<TVM201Relay>(this, id));
    return FRelays.back().get();
}

TVM201Relay* TVM201Relays::GetRelay(int index) {
    return const_cast<TVM201Relay*>(std::as_const(*this).GetRelay(index));
}

const TVM201Relay* TVM201Relays::GetRelay(int index) const {
    if (index < 0 || index >= Count())
        throw Exception(Format("List index out of bounds (%d)", index));
    return FRelays[static_cast<size_t>(index)].get();
}

int TVM201Relays::IndexOf(const TVM201Relay* relay) const {
    for (int index = 0; index < Count(); ++index)
        if (FRelays[static_cast<size_t>(index)].get() == relay)
            return index;
    return -1;
}

TVM201Relay* TVM201Relays::GetRelayById(int32_t id) {
    return const_cast<TVM201Relay*>(std::as_const(*this).GetRelayById(id));
}

const TVM201Relay* TVM201Relays::GetRelayById(int32_t id) const {
    // If an id was added twice, the relay added first is found.
    for (const auto& relay : FRelays)
        if (relay->Id() == id)
            return relay.get();
    return nullptr;
}
