/*
 * Tests the About box with real widgets: its look, the version it names, where it opens, how it
 * closes, what a click on the address does and when it is freed. Tests that call Open work on a
 * box over Owner whose OpenUrl only records, so Requests shows what was asked for and no browser
 * starts. The last two go through ShowAboutBox instead, with a ModalAnswer or a replaced runner
 * acting in place of the user.
 */
#include "About.h"
#include "ChildProcess.h"
#include "ModalAnswer.h"
#include "QtPrinting.h"
#include "Version.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

class AboutBox : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a runner set by one test does not reach the next.
    void TearDown() override { SetAboutBoxRunner(nullptr); }

    // A box open over the owner, its address requests recorded and answered with OpenResult.
    void Open() {
        // Replaces the box of an earlier call, so a test that loops gets a fresh one each round.
        Box = std::make_unique<TAboutBox>(&Owner);
        Box->OpenUrl = [this](const QUrl& address) {
            Requests.push_back(address);
            // Read at the time of the click, so a test may change OpenResult after the box is
            // open.
            return OpenResult;
        };
        // Unlike exec, open returns at once, which lets the test go on and act on the modal box.
        Box->open();
        Box->activateWindow();
        // A failed assertion here leaves only Open; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Box.get()));
    }

    QWidget Owner;
    // Declared after Owner so that it is destroyed first: a parent widget deletes its children,
    // and the box would otherwise be freed twice.
    std::unique_ptr<TAboutBox> Box;
    std::vector<QUrl> Requests;
    bool OpenResult = true;
};

TEST_F(AboutBox, TextsLayoutAndLook) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), "About Relvane");
    EXPECT_EQ(box.size(), QSize(243, 137));
    // Equal limits mean that the user cannot resize the box.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_TRUE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowMinMaxButtonsHint);

    // The version is written out here, not taken from RELVANE_VERSION, so this line has to change
    // along with it.
    EXPECT_EQ(box.Label1->text(), "Relvane  -  Version 1.3");
    EXPECT_EQ(box.Label2->text(), RELVANE_MAKER);
    EXPECT_EQ(box.Label3->text(), RELVANE_HOMEPAGE);
    EXPECT_EQ(box.Label1->pos(), QPoint(25, 18));
    EXPECT_EQ(box.Label2->pos(), QPoint(25, 41));
    EXPECT_EQ(box.Label3->pos(), QPoint(25, 68));
    EXPECT_EQ(box.OKButton->text(), "OK");
    EXPECT_EQ(box.OKButton->geometry(), QRect(25, 100, 75, 25));
    EXPECT_TRUE(box.OKButton->isDefault());

    // The address looks like the other labels: same font and colour, no underline, no hand.
    for (QLabel* label : {box.Label1, box.Label2, box.Label3}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->font().family(), "Tahoma");
        EXPECT_EQ(label->font().pointSize(), 8);
        EXPECT_FALSE(label->font().underline());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

// The product line names the same program and version that "relvane --version" prints: the
// real program is asked, without a display it could open a window on.
TEST_F(AboutBox, VersionIsTheOneTheCommandLinePrints) {
    ChildProcess relvane(QStringLiteral(RELVANE_PATH));
    // Qt aborts a GUI application whose platform plugin cannot be found, so exit code 0 shows that
    // the version is printed without starting one.
    relvane.SetEnvironment("QT_QPA_PLATFORM", "no-such-platform");
    ASSERT_EQ(relvane.Run({"--version"}), 0) << relvane.StandardError().toStdString();
    EXPECT_TRUE(relvane.StandardError().isEmpty()) << relvane.StandardError().toStdString();
    const QStringList lines = relvane.OutputLines();
    ASSERT_EQ(lines.size(), 1) << relvane.StandardOutput().toStdString();
    ASSERT_TRUE(relvane.StandardOutput().endsWith('\n'));
    const QStringList words = lines[0].split(' ');
    // Exactly two words, so anything added to the version line fails here.
    ASSERT_EQ(words.size(), 2) << lines[0].toStdString();
    EXPECT_EQ(words[0], "Relvane");
    EXPECT_EQ(words[1], RELVANE_VERSION) << "the version the build was made as";
    EXPECT_EQ(TAboutBox::ProductLine(), "Relvane  -  Version " + words[1]);
}

TEST_F(AboutBox, CentredOnItsOwner) {
    Owner.setGeometry(100, 80, 600, 400);
    Owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Owner));
    Open();
    const QPoint offset = Box->frameGeometry().center() - Owner.frameGeometry().center();
    // Manhattan length adds both distances: 2 across and 2 down still passes, 3 and 2 does not.
    // The slack leaves room for rounding and window frames.
    EXPECT_LE(offset.manhattanLength(), 4);
}

TEST_F(AboutBox, EnterEscapeOKAndTheCloseBoxAllClose) {
    // Escape is expected to accept, although QDialog by itself rejects on that key; only the close
    // box gives Rejected.
    const struct {
        const char* name;
        void (*close)(TAboutBox&);
        int result;
    } cases[] = {
        {"Enter", [](TAboutBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, QDialog::Accepted},
        {"Escape", [](TAboutBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
         QDialog::Accepted},
        {"OK", [](TAboutBox& box) { QTest::mouseClick(box.OKButton, Qt::LeftButton); },
         QDialog::Accepted},
        {"close box", [](TAboutBox& box) { box.close(); }, QDialog::Rejected},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Open();
        test.close(*Box);
        EXPECT_FALSE(Box->isVisible());
        EXPECT_EQ(Box->result(), test.result);
    }
    // Checked once after the loop, as Requests gathers over all four boxes.
    EXPECT_TRUE(Requests.empty());
}

TEST_F(AboutBox, ClickOnTheAddressAsksToOpenItAndTheBoxStaysOpen) {
    for (bool opened : {true, false}) {
        SCOPED_TRACE(opened ? "opened" : "failed");
        OpenResult = opened;
        Open();
        // Requests outlives the box, so the first round's entry would spoil the count in the
        // second.
        Requests.clear();
        QTest::mouseClick(Box->Label3, Qt::LeftButton);
        ASSERT_EQ(Requests.size(), 1u);
        EXPECT_EQ(Requests[0], QUrl(RELVANE_HOMEPAGE));
        EXPECT_TRUE(Box->isVisible());
        // Still being the active modal widget shows that the box was not merely left visible but
        // keeps its hold on the application.
        EXPECT_EQ(QApplication::activeModalWidget(), Box.get());
    }
}

TEST_F(AboutBox, OtherButtonsAndOtherLabelsOpenNothing) {
    Open();
    QTest::mouseClick(Box->Label3, Qt::RightButton);
    QTest::mouseClick(Box->Label1, Qt::LeftButton);
    QTest::mouseClick(Box->Label2, Qt::LeftButton);
    // Pressed on the address, released elsewhere: no click.
    QTest::mousePress(Box->Label3, Qt::LeftButton);
    // The position is relative to the label's top left corner, so -20, -20 lies outside it.
    QTest::mouseRelease(Box->Label3, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_TRUE(Requests.empty());
}

TEST_F(AboutBox, EachShowingIsANewBoxWithTheSameContentsFreedAfterwards) {
    Owner.show();
    // A QPointer turns null when its object is destroyed, so the boxes can be checked afterwards
    // without touching freed memory.
    std::vector<QPointer<TAboutBox>> shown;
    std::vector<QString> lines;
    // Has to exist before the first showing, because the key press that closes each box comes from
    // in here.
    ModalAnswer<TAboutBox> answer([&](TAboutBox& box) {
        shown.emplace_back(&box);
        EXPECT_EQ(box.parentWidget(), &Owner);
        lines.push_back(box.Label1->text() + "|" + box.Label2->text() + "|" + box.Label3->text());
        QTest::keyClick(&box, Qt::Key_Return);
    });
    ShowAboutBox(&Owner);
    ShowAboutBox(&Owner);
    EXPECT_FALSE(answer.TimedOut());
    // Stops the test unless both boxes were answered, since the next line reads two entries.
    ASSERT_EQ(answer.Answers(), 2);
    EXPECT_EQ(lines[0], lines[1]);
    for (const auto& box : shown)
        EXPECT_TRUE(box.isNull());
    EXPECT_TRUE(Owner.findChildren<TAboutBox*>().isEmpty());
}

TEST_F(AboutBox, TheBoxIsFreedWhenShowingItFails) {
    QPointer<TAboutBox> seen;
    // Throws once the box exists, so the exception must pass through ShowAboutBox and the box must
    // be freed on the way out.
    SetAboutBoxRunner([&](TAboutBox& box) {
        seen = &box;
        throw std::runtime_error("showing failed");
    });
    EXPECT_THROW(ShowAboutBox(&Owner), std::runtime_error);
    EXPECT_TRUE(seen.isNull());
}

} // namespace
