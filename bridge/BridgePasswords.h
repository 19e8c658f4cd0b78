#pragma once

#include <QMap>
#include <QString>

struct BridgePasswords {
    QString Broker;
    // By card name.
    QMap<QString, QString> Cards;
};
