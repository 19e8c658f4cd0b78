#pragma once

// The unit of a pulse's length, as the 'P' frame carries it: plain C++, so that the command
// grammars shared by the programs need nothing of the connection.
enum class TVM201PulseUnit { puSeconds, puMinutes, puHours };
