#pragma once

#include "PulseLength.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

// A two-relay cover's position, estimated from the time its motor ran: 0 closed, 100 open.
// Not known until a run long enough to reach an end.

// Where a run of elapsedMs from start ends, on a cover that takes travelMs from one end to the
// other: a run of the whole travel time reaches the end whatever the start.
std::optional<double> PositionAfterRun(std::optional<double> start, bool opening, int64_t elapsedMs,
                                       int64_t travelMs);
// How long to run from start to target; nothing when the run should go to the end (an end as
// the target, or a start not known), which the card's pulse ends.
std::optional<int64_t> RunTimeTo(std::optional<double> start, int target, int64_t travelMs);
// The pulse a run is sent as: the travel time and a margin (a tenth, at least 2 s), so the card
// switches the motor off itself when nothing else does.
PulseLength CoverRunPulse(int travelSeconds);
// Home Assistant's state of a cover at rest: open, closed, or stopped between the ends.
QByteArray RestingState(std::optional<double> position);
// The position as published: a whole number 0 to 100.
QByteArray PositionText(double position);
