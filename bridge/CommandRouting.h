#pragma once

#include "BridgeLog.h"
#include "CardReload.h"
#include "Topics.h"

#include <QByteArray>
#include <QString>

// A command is a word or a pulse length; anything longer is refused unread.
constexpr int MaximumCommandPayload = 64;

// Hands a message on a command topic to its card; a command too long, retained, or for a card
// not configured is one line in the log and changes nothing.
void RouteCommand(const TopicScheme::CommandTopic& command, const QString& topic,
                  const QByteArray& payload, bool retained, const CardLinks& cards,
                  const LogLine& log);
