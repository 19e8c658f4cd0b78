#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>

// Answers every modal dialog of type Dialog that opens while it lives, from a polling timer, so
// a test can run the real exec(). A dialog still open when the time is up is closed, so a test
// never hangs; TimedOut() then tells.
template <typename Dialog> class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(Dialog&)> answer, int timeoutMs = 5000)
        : FAnswer(std::move(answer)), FTimeoutMs(timeoutMs) {
        FElapsed.start();
        FPoll.setInterval(10);
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
        FPoll.start();
    }

    int Answers() const { return FAnswers; }
    bool TimedOut() const { return FTimedOut; }

private:
    void Poll() {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (FElapsed.elapsed() > FTimeoutMs) {
            FPoll.stop();
            if (dialog) {
                FTimedOut = true;
                dialog->done(QDialog::Rejected);
            }
            return;
        }
        if (!dialog || dialog == FLastAnswered)
            return;
        FLastAnswered = dialog;
        ++FAnswers;
        FAnswer(*dialog);
    }

    std::function<void(Dialog&)> FAnswer;
    int FTimeoutMs;
    QTimer FPoll;
    QElapsedTimer FElapsed;
    QPointer<Dialog> FLastAnswered;
    int FAnswers = 0;
    bool FTimedOut = false;
};
