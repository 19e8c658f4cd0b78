#pragma once

#include <cstdint>
#include <vector>

// The floor for a command's round trip: a plain blocking loopback socket that writes the
// 6-byte command and reads the 8-byte answer of an EchoServer on port. No event loop, no
// parser. Microseconds, one per timed exchange, warm-up left out. Throws std::runtime_error
// when a socket call fails.
std::vector<double> TimeSocketPingPong(uint16_t port, int warmup, int count);
