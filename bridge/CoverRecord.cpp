/*
 * Writes a cover's last order as one line of text, reads it back strictly, and keeps it in memory
 * or in files. CoverRecordFiles builds on CoverRecordsInMemory: Save updates the memory before the
 * file, and Load asks the memory before it opens the file. A file is therefore read only for a
 * cover that has not been saved since the process started. CoverRecordFolder picks the folder from
 * the environment.
 */
#include "CoverRecord.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <cmath>

namespace {

// Two decimals are kept: 33.3333 is written as "33.33", so an estimate read back can differ
// slightly from the one saved.
QByteArray NumberText(const std::optional<double>& value) {
    return value ? QByteArray::number(*value, 'f', 2) : QByteArrayLiteral("-");
}

// A position or tilt: "-" or a number 0 to 100; false for anything else.
bool ReadPercent(const QByteArray& word, std::optional<double>& value) {
    if (word == "-") {
        value.reset();
        return true;
    }
    bool number = false;
    const double read = word.toDouble(&number);
    if (!number || !std::isfinite(read) || read < 0 || read > 100)
        return false;
    value = read;
    return true;
}

// The value is overwritten even when this returns false, so callers have to check the result
// before they use it.
bool ReadMilliseconds(const QByteArray& word, int64_t& value) {
    bool number = false;
    value = word.toLongLong(&number);
    return number && value >= 0;
}

} // namespace

QByteArray CoverRecordText(const CoverRecord& record) {
    QByteArray text = record.Direction > 0   ? QByteArrayLiteral("open")
                      : record.Direction < 0 ? QByteArrayLiteral("close")
                                             : QByteArrayLiteral("rest");
    text += ' ' + NumberText(record.From.Position) + ' ' + NumberText(record.From.Tilt);
    // A rest line ends after the tilt; the times mean something only for a run.
    if (record.Direction != 0) {
        text +=
            ' ' + QByteArray::number(record.SentAtMs) + ' ' + QByteArray::number(record.PulseMs);
        if (record.RunMs)
            text += ' ' + QByteArray::number(*record.RunMs);
    }
    return text + '\n';
}

std::optional<CoverRecord> ParseCoverRecord(const QByteArray& text) {
    // simplified() drops the line's end and folds runs of white space into one blank. The size
    // test has to come first below, because it guards words[1] and words[2].
    const QList<QByteArray> words = text.simplified().split(' ');
    CoverRecord record;
    if (words.size() < 3 || !ReadPercent(words[1], record.From.Position) ||
        !ReadPercent(words[2], record.From.Tilt))
        return std::nullopt;
    if (words[0] == "rest")
        return words.size() == 3 ? std::optional(record) : std::nullopt;
    if (words[0] != "open" && words[0] != "close")
        return std::nullopt;
    record.Direction = words[0] == "open" ? 1 : -1;
    if (words.size() != 5 && words.size() != 6)
        return std::nullopt;
    // A run needs a pulse above zero, since the pulse is the longest the motor can run.
    if (!ReadMilliseconds(words[3], record.SentAtMs) ||
        !ReadMilliseconds(words[4], record.PulseMs) || record.PulseMs == 0)
        return std::nullopt;
    if (words.size() == 6) {
        // The planned run cannot outlast the pulse that ends it: "open 20.00 - 1000 30000 12000"
        // is accepted, but with 31000 as its last word it is refused.
        int64_t runMs = 0;
        if (!ReadMilliseconds(words[5], runMs) || runMs > record.PulseMs)
            return std::nullopt;
        record.RunMs = runMs;
    }
    return record;
}

std::optional<CoverRecord> CoverRecordsInMemory::Load(int cover) const {
    const auto found = FRecords.find(cover);
    if (found == FRecords.end())
        return std::nullopt;
    return found->second;
}

void CoverRecordsInMemory::Save(int cover, const CoverRecord& record) {
    FRecords[cover] = record;
}

CoverRecordFiles::CoverRecordFiles(const QString& folder, const QString& prefix,
                                   const QString& card, std::function<void(const QString&)> log)
    : FFolder(folder),
      // The prefix may hold '/' and more: encoded, two bridges of one machine never share a
      // file.
      FStem(QString::fromLatin1(QUrl::toPercentEncoding(prefix)) + QLatin1Char('.') + card),
      FLog(std::move(log)) {}

QString CoverRecordFiles::FileOf(int cover) const {
    return FFolder + QStringLiteral("/%1.cover%2").arg(FStem).arg(cover);
}

std::optional<CoverRecord> CoverRecordFiles::Load(int cover) const {
    // After a failed write the file is older than the memory, so the memory has to win.
    if (const auto kept = CoverRecordsInMemory::Load(cover))
        return kept;
    QFile file(FileOf(cover));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A record is far shorter than 256 bytes; the limit keeps a large foreign file from being read
    // whole.
    return ParseCoverRecord(file.read(256));
}

void CoverRecordFiles::Save(int cover, const CoverRecord& record) {
    CoverRecordsInMemory::Save(cover, record);
    // QSaveFile writes a new file and renames it over the old: a crash leaves one or the other
    // whole, never half of each.
    QDir().mkpath(FFolder);
    QSaveFile file(FileOf(cover));
    // The steps stop at the first failure. Without commit() QSaveFile drops its temporary file and
    // the old record stays.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(CoverRecordText(record)) >= 0 && file.commit();
    // Logged once per series of failures: FFailed silences the following ones until a write
    // succeeds.
    if (!written && !FFailed && FLog)
        FLog(QStringLiteral("cannot keep the covers' runs in %1 (%2): a restart will not know "
                            "where they are")
                 .arg(FFolder, file.errorString()));
    FFailed = !written;
}

QString CoverRecordFolder() {
    // systemd may list several folders, separated by ':'; the first is the unit's own.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (!state.isEmpty())
        return state;
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    if (!xdg.isEmpty())
        return xdg + QStringLiteral("/relvane");
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home + QStringLiteral("/.local/state/relvane");
    return {};
}
