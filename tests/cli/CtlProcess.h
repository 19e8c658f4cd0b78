#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The real vm201ctl as a child process with a home of its own.
class CtlProcess : public ChildProcess {
public:
    explicit CtlProcess(const QString& home = QString())
        : ChildProcess(QStringLiteral(VM201CTL_PATH), home) {}

    // Where standard output goes instead of the test: a file ("/dev/full"), or the standard
    // input of another process that the test starts after this one. Before Start.
    void SetStandardOutputFile(const QString& fileName) {
        Process().setStandardOutputFile(fileName);
    }
    void PipeOutputTo(QProcess& reader) { Process().setStandardOutputProcess(&reader); }
};

// The relays that vm201ctl's printed JSON state shows on, as a mask.
inline int RelaysOnIn(const QByteArray& json) {
    const QJsonArray relays =
        QJsonDocument::fromJson(json).object()[QStringLiteral("relays")].toArray();
    int mask = 0;
    for (const QJsonValue& relay : relays)
        if (relay.toObject()[QStringLiteral("on")].toBool())
            mask |= 1 << (relay.toObject()[QStringLiteral("number")].toInt() - 1);
    return mask;
}
