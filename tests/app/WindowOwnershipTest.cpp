#include "Application.h"
#include "CardSession.h"
#include "Exceptions.h"
#include "Main.h"
#include "MessageBox.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A window whose construction fails after the main window's own constructor has run, as any
// later step of building it could: what it made is freed once, and the application is left
// owning nothing of it.
class FailingForm : public TMainForm {
public:
    FailingForm(TApplication& owner, int& sessionsFreed) : TMainForm(owner) {
        QObject::connect(&Session(), &QObject::destroyed, [&sessionsFreed] { ++sessionsFreed; });
        throw Exception("construction failed");
    }
};

SettingsLocation LocationIn(const QTemporaryDir& home) {
    return {home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("data"))};
}

TEST(WindowOwnership, AWindowWhoseConstructionThrowsIsFreedOnce) {
    QTemporaryDir home;
    int sessionsFreed = 0;
    {
        TApplication owner({}, LocationIn(home));
        EXPECT_THROW(new FailingForm(owner, sessionsFreed), Exception);
        EXPECT_EQ(owner.ComponentCount(), 0u) << "the application would free it a second time";
        EXPECT_EQ(sessionsFreed, 1) << "the session the window made is freed with it";
    }
    EXPECT_EQ(sessionsFreed, 1);
}

// A window that was built goes to the application with its card session, the window first
// so that it is freed last.
TEST(WindowOwnership, TheApplicationOwnsTheWindowOnceBuilt) {
    QTemporaryDir home;
    MessageBox::SetReplacement([](const MessageBox::Shown&) {});
    int sessionsFreed = 0;
    bool windowGoneBeforeSession = false;
    {
        TApplication owner({}, LocationIn(home));
        auto* form = new TMainForm(owner);
        EXPECT_EQ(owner.ComponentCount(), 0u);
        form->AfterConstruction();
        EXPECT_EQ(owner.ComponentCount(), 2u);
        bool windowGone = false;
        QObject::connect(form, &QObject::destroyed, [&windowGone] { windowGone = true; });
        QObject::connect(&form->Session(), &QObject::destroyed, [&] {
            ++sessionsFreed;
            windowGoneBeforeSession = windowGone;
        });
    }
    MessageBox::SetReplacement(nullptr);
    EXPECT_EQ(sessionsFreed, 1);
    EXPECT_FALSE(windowGoneBeforeSession);
}

} // namespace
