#pragma once

#include "BridgeLog.h"
#include "CardReload.h"
#include "Topics.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// A command is a word or a pulse length; anything longer is refused unread.
constexpr int MaximumCommandPayload = 64;

// The running cards by name: a command finds its card in the same time however many there are.
using CardsByName = QHash<QString, CardLink*>;
CardsByName IndexByName(const CardLinks& cards);

// Hands a message on a command topic to its card; a command too long, retained, or for a card
// not configured is one line in the log and changes nothing.
void RouteCommand(const TopicScheme::CommandTopic& command, const QString& topic,
                  const QByteArray& payload, bool retained, const CardsByName& cards,
                  const LogLine& log);
