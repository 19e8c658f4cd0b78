#pragma once

#include "CoverTravel.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// What a two-relay cover was last told to do, written down before it goes to the card so that
// whoever comes next (a restarted bridge, the same bridge after the card was away) can work
// out where the motor is from it and the card's report.
struct CoverRecord {
    // +1 a run opening, -1 closing, 0 at rest.
    int Direction = 0;
    // At rest: where it is. A run: where it started.
    CoverEstimate From;
    // A run: when its command went to the card (milliseconds since 1970, UTC), when the
    // bridge means to switch it off (after RunMs; nothing: the card's pulse ends it) and the
    // card's pulse, the longest it can run.
    int64_t SentAtMs = 0;
    std::optional<int64_t> RunMs;
    int64_t PulseMs = 0;

    bool operator==(const CoverRecord&) const = default;
};

// One line: "rest POSITION TILT" or "open|close POSITION TILT SENT PULSE [RUN]", a position or
// tilt not known written "-".
QByteArray CoverRecordText(const CoverRecord& record);
// Nothing for anything else (a file cut short, another program's): the position is then not
// known.
std::optional<CoverRecord> ParseCoverRecord(const QByteArray& text);

// Where the records are kept, one per cover of a card.
class CoverRecords {
public:
    virtual ~CoverRecords() = default;
    virtual std::optional<CoverRecord> Load(int cover) const = 0;
    // Written through before it returns: the run's command goes out next.
    virtual void Save(int cover, const CoverRecord& record) = 0;
};

// Records only as long as the process runs: what a card's reconnection needs.
class CoverRecordsInMemory : public CoverRecords {
public:
    std::optional<CoverRecord> Load(int cover) const override;
    void Save(int cover, const CoverRecord& record) override;

private:
    std::map<int, CoverRecord> FRecords;
};

// Records in files of a folder, named after the bridge's prefix, the card and the cover; a
// file that cannot be written is one log line and the record kept in memory.
class CoverRecordFiles : public CoverRecordsInMemory {
public:
    CoverRecordFiles(const QString& folder, const QString& prefix, const QString& card,
                     std::function<void(const QString&)> log);
    std::optional<CoverRecord> Load(int cover) const override;
    void Save(int cover, const CoverRecord& record) override;

private:
    QString FileOf(int cover) const;

    QString FFolder;
    QString FStem;
    std::function<void(const QString&)> FLog;
    bool FFailed = false;
};

// The folder for the records: systemd's StateDirectory= ($STATE_DIRECTORY), else
// $XDG_STATE_HOME/relvane or ~/.local/state/relvane; empty when there is no home either.
QString CoverRecordFolder();
