#pragma once

#include <QByteArray>

// What a client gets once it may talk to the card (at once, or after its sign-in).
enum class GreetingShape {
    NamesAndStatus, // the names of the relays and of the input, then the status
    StatusOnly,     // the status alone
    Nothing,        // nothing until the client asks
};

// Deterministic ways in which the simulated card misbehaves on the wire, for tests of a
// client's reassembly and connection handling.
struct FaultOptions {
    GreetingShape Greeting = GreetingShape::NamesAndStatus;
    // Every this many milliseconds an unasked status frame to every signed-in client: a card
    // that never falls quiet. 0: only when something changes.
    int ChatterMs = 0;
    // Each byte goes out in its own write, with the event loop turning between two bytes.
    bool Split = false;
    // JunkBytes go out in front of every frame.
    bool Junk = false;
    // Closes a client's connection once this many frames have gone out to it; -1: never.
    int DropAfter = -1;
    // Every frame waits this long before it goes out.
    int DelayMs = 0;
};

// Noise that a receiver must drop without losing or inventing a frame: no start byte until a
// false start whose length byte (0xFF) is above the 22-byte frame limit, which makes a parser
// that follows the frame rules resynchronise on the next start byte at once, that is on the
// real frame behind. A false start with a plausible length would hold frames back instead.
inline const QByteArray JunkBytes = QByteArray::fromHex("00FF037E02FF");
