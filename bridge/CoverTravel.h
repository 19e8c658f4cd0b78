#pragma once

#include "PulseLength.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

// A two-relay cover's position and tilt, estimated from the time its motor ran: 0 closed, 100
// open (slats closed and open for the tilt). A venetian blind turns its slats first whenever
// its motor starts, then moves; a cover without tilt only moves. Not known until a run long
// enough to reach an end.

struct CoverTiming {
    // From one end to the other, each way.
    int64_t OpenMs = 0;
    int64_t CloseMs = 0;
    // Slats closed to open; 0: no tilt.
    int64_t TiltMs = 0;

    int64_t TravelMs(bool opening) const { return opening ? OpenMs : CloseMs; }
    // A run from anywhere that surely reaches the end: the slats turned, then the whole way.
    int64_t FullRunMs(bool opening) const { return TiltMs + TravelMs(opening); }
};

struct CoverEstimate {
    std::optional<double> Position;
    // Always empty for a cover without tilt.
    std::optional<double> Tilt;

    bool operator==(const CoverEstimate&) const = default;
};

// Where a run of ranMs from start ends. A run as long as the full run reaches the end whatever
// the start; a shorter one from a position (or tilt) not known leaves it not known.
CoverEstimate EstimateAfterRun(const CoverEstimate& start, bool opening, int64_t ranMs,
                               const CoverTiming& timing);
// How long to run from start to the position target (the slats turning first), and which way;
// nothing when the start is not known.
struct PlannedRun {
    bool Opening = false;
    int64_t RunMs = 0;
};
std::optional<PlannedRun> RunTo(const CoverEstimate& start, int target, const CoverTiming& timing);
// The same for the tilt target alone: a short run that only turns the slats.
std::optional<PlannedRun> TiltRunTo(const CoverEstimate& start, int target,
                                    const CoverTiming& timing);

// The card's pulse for a run to an end: the full run and a margin (a tenth, at least 2 s), so
// the motor runs into the end stop and the card switches it off itself.
PulseLength CoverRunPulse(int64_t fullRunMs);
// The card's pulse for a run between the ends: its own length rounded up to the card's next
// whole second, so a bridge gone mid-run costs under a second of travel.
PulseLength PartRunPulse(int64_t runMs);
int64_t PulseMs(const PulseLength& pulse);

// Home Assistant's state of a cover at rest: open, closed, stopped between the ends, or "None"
// (its word for not known).
QByteArray RestingState(std::optional<double> position);
// A position or tilt as published: a whole number 0 to 100.
QByteArray PositionText(double position);
