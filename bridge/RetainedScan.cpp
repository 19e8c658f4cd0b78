/*
 * Start subscribes and sends the fence; after that TakeFence or the window timer, whichever comes
 * first, reaches Finish, which unsubscribes and calls back once.
 */
#include "RetainedScan.h"

#include "ExceptionHandler.h"

RetainedScan::RetainedScan(MosquittoClient& client, const QStringList& patterns,
                           const QString& fenceTopic, Done done, QObject* parent)
    : QObject(parent), FClient(client), FPatterns(patterns), FFence(fenceTopic),
      FOnDone(std::move(done)) {
    FWindow.setSingleShot(true);
    FWindow.setInterval(WindowMs);
    connect(&FWindow, &QTimer::timeout, this, [this] { platform::Guarded([this] { Finish(); }); });
}

RetainedScan::~RetainedScan() {
    if (!FDone && FClient.IsConnected()) {
        for (const QString& pattern : FPatterns)
            FClient.Unsubscribe(pattern);
        FClient.Unsubscribe(FFence);
    }
}

void RetainedScan::Start() {
    // The patterns go before the fence, since its return is what tells that their retained
    // messages are in. The fence is published unretained and so leaves nothing on the broker.
    for (const QString& pattern : FPatterns)
        FClient.Subscribe(pattern);
    FClient.Subscribe(FFence);
    FClient.Publish(FFence, "fence", false);
    FWindow.start();
}

bool RetainedScan::TakeFence(const QString& topic) {
    if (topic != FFence)
        return false;
    Finish();
    return true;
}

void RetainedScan::Finish() {
    if (FDone)
        return;
    // Set before the callback, so that a fence arriving after the window, or a destructor run from
    // the callback, does not unsubscribe or call back again.
    FDone = true;
    FWindow.stop();
    if (FClient.IsConnected()) {
        for (const QString& pattern : FPatterns)
            FClient.Unsubscribe(pattern);
        FClient.Unsubscribe(FFence);
    }
    // Last: the caller may destroy this scan from it.
    FOnDone();
}
