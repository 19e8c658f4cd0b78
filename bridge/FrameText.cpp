/*
 * Converts FrameLogText's result to a QString without its outer whitespace.
 */
#include "FrameText.h"

#include "FrameLog.h"

QString FrameForLog(const TVM201Packet& packet) {
    return QString::fromStdString(FrameLogText(packet)).trimmed();
}
