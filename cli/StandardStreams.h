#pragma once

#include <QString>

// Writes the text as UTF-8 and flushes at once: watch's lines must reach a pipe as they come.
void WriteToStandardOutput(const QString& text);
// One line for standard error; the line end is added.
void WriteErrorLine(const QString& line);
