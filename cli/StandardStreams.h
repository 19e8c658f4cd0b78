#pragma once

#include <QString>

// Writes the text as UTF-8 straight to standard output, unbuffered: watch's lines must reach a
// pipe as they come. Returns 0 when all of it was written, otherwise the errno of the failed
// write (a full disk, a pipe whose reader has gone: vm201ctl ignores SIGPIPE, so that is
// EPIPE rather than the end of the program).
int WriteToStandardOutput(const QString& text);
// The one line for standard error after a failed write to standard output.
QString OutputFailureLine(int errorNumber);
// One line for standard error; the line end is added. A failure here has nowhere to be told.
void WriteErrorLine(const QString& line);
