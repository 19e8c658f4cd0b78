#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

// Tells when nobody reads standard output any more, while the program has nothing to write:
// watch may stay quiet for hours, and `vm201ctl watch | head -1` must end when head does.
// Only a pipe is watched. Its write end never polls readable, and polls as an error once the
// last reader has gone, so a read notifier on it fires exactly then; a terminal or a file has
// no reader that could go.
class OutputReaderWatch : public QObject {
    Q_OBJECT
public:
    explicit OutputReaderWatch(std::function<void()> onReaderGone);

private:
    std::function<void()> FOnReaderGone;
    std::unique_ptr<QSocketNotifier> FNotifier;
};
