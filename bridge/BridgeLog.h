#pragma once

#include <QString>

#include <functional>

// One line per event on standard error, as journald takes it: no time stamp of its own
// (journald adds one), flushed at once. The bridge never hands it a password.
using LogLine = std::function<void(const QString& line)>;

// Writes the line and a line end to standard error.
void WriteLogLine(const QString& line);
