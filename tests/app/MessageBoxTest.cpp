/*
 * Tests the program's message boxes in two ways. Some tests install a replacement that records
 * each box instead of showing it; others open the real QMessageBox and answer it from inside its
 * modal loop through ModalAnswer. Between them they cover the full stop added to messages, the
 * display of exceptions, the default answer to a question and the closing of a box by the program.
 * The replacement and the exception display are global, so a test that sets them must clear them
 * again.
 */
#include "MessageBox.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"
#include "ModalAnswer.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <vector>

namespace {

// A full stop is added after a letter or digit, also one outside ASCII, and even after "?" or "/".
// Text ending in a full stop, closing bracket, hyphen or comma stays as it is, and so does empty
// text.
TEST(MessageBox, FullStopRule) {
    struct Case {
        QString message;
        QString shown;
    };
    const Case cases[] = {
        {"Failed to connect.", "Failed to connect."},
        {"Socket error 10054", "Socket error 10054."},
        {"Authentication failed", "Authentication failed."},
        {"List index out of bounds (8)", "List index out of bounds (8)"},
        {"Really?", "Really?."},
        {"path/", "path/."},
        {"minus-", "minus-"},
        {"comma,", "comma,"},
        {QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9.")},
        {"", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(MessageBox::WithFullStop(test.message), test.shown) << test.message.toStdString();
}

TEST(MessageBox, ExceptionDisplayShowsMessagesButNotTheSilentAbort) {
    std::vector<MessageBox::Shown> shown;
    MessageBox::SetReplacement([&](const MessageBox::Shown& box) { shown.push_back(box); });
    MessageBox::InstallAsExceptionDisplay();
    // Three throws must give two boxes: EAbort is swallowed, the card error shows its message with
    // a full stop, and the thrown int, which has no message, shows as "Unknown error.".
    platform::Guarded([] { throw EAbort("TFormPlace: Unable to retrieve Root"); });
    platform::Guarded([] { throw EVM201("Socket error 11001"); });
    platform::Guarded([] { throw 42; });
    // Cleared before the checks, because a failing ASSERT leaves the test at once and the recorder
    // refers to a local vector.
    MessageBox::SetReplacement(nullptr);
    platform::SetExceptionDisplay(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Relvane");
    EXPECT_EQ(shown[0].text, "Socket error 11001.");
    EXPECT_EQ(shown[1].text, "Unknown error.");
}

// The real question box: Yes and No, and every way of leaving it without choosing Yes is No.
TEST(MessageBox, AQuestionHasNoAsItsDefault) {
    struct Case {
        const char* name;
        // Runs while the box is open and must close it, or Ask does not return by itself.
        std::function<void(QMessageBox&)> leave;
        MessageBox::Answer answer;
    };
    const Case cases[] = {
        {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
         MessageBox::Answer::No},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
         MessageBox::Answer::No},
        {"No", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); },
         MessageBox::Answer::No},
        {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); },
         MessageBox::Answer::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shownText;
        // Set up before Ask, which blocks until the box is closed; the checks inside run while it
        // is showing.
        ModalAnswer<QMessageBox> answer([&](QMessageBox& box) {
            shownText = box.text();
            EXPECT_EQ(box.icon(), QMessageBox::Question);
            EXPECT_EQ(box.buttons().size(), 2);
            QAbstractButton* no = box.button(QMessageBox::No);
            // The cast gives both sides the same pointer type, as defaultButton returns a
            // QPushButton.
            EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), no);
            EXPECT_EQ(box.escapeButton(), no);
            c.leave(box);
        });
        EXPECT_EQ(MessageBox::Ask(nullptr, "Relvane", "Close without saving?"), c.answer);
        EXPECT_EQ(answer.Answers(), 1);
        // Without this, a box that was closed by the time limit could pass for one that was
        // answered.
        EXPECT_FALSE(answer.TimedOut());
        EXPECT_EQ(shownText, "Close without saving?");
    }
}

// The program closes a box whose news is over: the real box's modal loop ends as if OK were
// pressed; once it is closed, closing again does nothing.
TEST(MessageBox, AnErrorBoxClosesWhenDismissed) {
    MessageBox::Dismissal dismissal;
    // No box is open yet. This call must not close the box shown later, which the single answer
    // below confirms.
    dismissal.Close();
    QString shownText;
    ModalAnswer<QMessageBox> answer([&](QMessageBox& box) {
        shownText = box.text();
        // Called from within the modal loop; it is what lets ShowError return.
        dismissal.Close();
    });
    MessageBox::ShowError(nullptr, "Relvane", "Connection failed.", dismissal);
    EXPECT_EQ(answer.Answers(), 1);
    EXPECT_FALSE(answer.TimedOut()) << "the box stayed open";
    EXPECT_EQ(shownText, "Connection failed.");
    dismissal.Close();
}

// Under the test seam a question is recorded like every box and takes the answer set for it,
// once; without one it takes the default, No.
TEST(MessageBox, AReplacedQuestionTakesTheAnswerSetForItOnce) {
    std::vector<MessageBox::Shown> shown;
    MessageBox::SetReplacement([&](const MessageBox::Shown& box) { shown.push_back(box); });
    // Set before the question is asked, since a replaced question returns at once. The first
    // question uses up the Yes and the second falls back to No.
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    const MessageBox::Answer first = MessageBox::Ask(nullptr, "Relvane", "First?");
    const MessageBox::Answer second = MessageBox::Ask(nullptr, "Relvane", "Second?");
    MessageBox::ShowWarning(nullptr, "Relvane", "Careful");
    // Cleared ahead of the checks, so that a failing one cannot leave the recorder installed for
    // later tests.
    MessageBox::SetReplacement(nullptr);
    EXPECT_EQ(first, MessageBox::Answer::Yes);
    EXPECT_EQ(second, MessageBox::Answer::No);
    // Two questions and the warning: other kinds of box go through the same recorder, in the order
    // they were raised.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, MessageBox::Kind::Question);
    EXPECT_EQ(shown[0].text, "First?");
    EXPECT_EQ(shown[2].kind, MessageBox::Kind::Warning);
}

} // namespace
