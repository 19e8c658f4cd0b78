// The real relvane program, started as a user starts it: its own main(), the settings of its
// home, the real event loop.
#include "ChildProcess.h"
#include "FakeCard.h"
#include "RegistryIniFile.h"
#include "SettingsLocation.h"
#include "WireFrames.h"

#include <gtest/gtest.h>

namespace {

// What the card received but status requests: a program that waited for the card's greeting
// longer than the card took to ask (a slow start) asks for the status first, as it should.
QByteArray ReceivedButStatusRequests(const FakeCard& card) {
    QByteArray frames;
    for (const QByteArray& frame : SplitFrames(card.Received()))
        if (frame != FakeCard::Frame('R'))
            frames += frame;
    return frames;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// With auto-connect on, the connection starts while the program starts, and a card that asks
// for the sign-in at once meets a program whose sign-in dialog must already be there. The
// preloaded answerer presses OK on the dialog, so the stored credentials reach the card only
// if the dialog opened, filled from the settings the program found in its home.
TEST(ProgramStart, AutoConnectsAndSignsInWithTheStoredCredentials) {
    FakeCard card;
    ChildProcess relvane(QStringLiteral(RELVANE_PATH));
    {
        TRegistryIniFile store(QStringLiteral("Software\\Vanterm\\"),
                               SettingsLocation{relvane.ConfigHome(), relvane.DataHome()});
        const QString section = QStringLiteral("VM201");
        store.WriteString(section, "Host", "127.0.0.1");
        store.WriteInteger(section, "Port", card.Port());
        store.WriteString(section, "AutoConnect", "1");
        store.WriteString(section, "UserName", "alice");
        store.WriteString(section, "SavePwd", "1");
        store.WriteString(section, "Pwd", "s3cret");
    }
    relvane.SetEnvironment("QT_QPA_PLATFORM", "offscreen");
    relvane.SetEnvironment("LD_PRELOAD", SIGN_IN_ANSWERER_PATH);
    // The answerer comes before the sanitizer's runtime in the list of loaded libraries.
    if (Sanitized)
        relvane.SetEnvironment("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") +
                                                   QStringLiteral(":verify_asan_link_order=0"));
    relvane.Start({});

    ASSERT_TRUE(card.WaitForClient(20000)) << relvane.StandardError().toStdString();
    card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil(
        [&] { return ReceivedButStatusRequests(card).size() >= 28 || !relvane.Running(); }, 20000));
    ASSERT_EQ(ReceivedButStatusRequests(card).size(), 28)
        << "no sign-in came back; the program " << (relvane.Running() ? "still runs" : "has ended")
        << ": " << relvane.StandardError().toStdString();
    EXPECT_EQ(ReceivedButStatusRequests(card),
              SignInFrame('U', "alice") + SignInFrame('W', "s3cret"));
    EXPECT_TRUE(relvane.Running());
}

} // namespace
