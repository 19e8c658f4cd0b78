#include "MainWindowFixture.h"
#include "ResidentMemory.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

const std::string UserAbc = "02 0E 55 61 62 63 00 00 00 00 00 00 75 03";

class SignIn : public MainWindowTest {
protected:
    void SetUp() override {
        Start();
        ConnectToCard();
    }

    // Answers the next showing of the dialog with this script, as a user would, and returns
    // the dialog's result.
    void Answer(std::function<void(TAuthenticationForm&)> script) {
        Dialog->RunModal = [this, script](TAuthenticationForm& form) {
            ++Showings;
            Seen.push_back({form.txtUsername->text(), form.txtPassword->text(),
                            form.SavePasswordCheckBox->isChecked()});
            form.setResult(QDialog::Rejected);
            form.show();
            script(form);
            EXPECT_FALSE(form.isVisible()) << "the script must close the dialog";
            form.hide();
            return form.result();
        };
    }

    void RequestSignIn() {
        const int before = Showings;
        Card.Send(FakeCard::Frame('A'));
        ASSERT_TRUE(WaitUntil([&] { return Showings > before; }));
    }

    struct Contents {
        QString user;
        QString password;
        bool save;
    };
    int Showings = 0;
    std::vector<Contents> Seen;
};

TEST_F(SignIn, EmptyPasswordIsRefusedThenAValidEntrySignsIn) {
    Answer([this](TAuthenticationForm& form) {
        form.txtUsername->setText("abc");
        QTest::mouseClick(form.btnAuthenticate, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible()) << "an empty password keeps the dialog open";
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].text, "Please enter a username and password");
        EXPECT_TRUE(Card.Received().isEmpty());
        form.txtPassword->setFocus();
        QTest::keyClicks(form.txtPassword, "pw");
        QTest::keyClick(form.txtPassword, Qt::Key_Return);
    });
    RequestSignIn();
    EXPECT_EQ(FramesReceived(2),
              (std::vector<std::string>{UserAbc, "02 0E 57 70 77 00 00 00 00 00 00 00 B2 03"}));
    EXPECT_EQ(Seen[0].user, "");
    EXPECT_EQ(Seen[0].password, "");
    EXPECT_FALSE(Seen[0].save);
}

TEST_F(SignIn, SpacesAreACredential) {
    Answer([](TAuthenticationForm& form) {
        form.txtUsername->setText(" ");
        form.txtPassword->setText("  ");
        form.btnAuthenticate->click();
    });
    RequestSignIn();
    EXPECT_EQ(FramesReceived(2)[0], "02 0E 55 20 00 00 00 00 00 00 00 00 7B 03");
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(SignIn, CancelClosesAndTheTypedValuesComeBackNextTime) {
    Answer([](TAuthenticationForm& form) {
        form.txtUsername->setText("alice");
        form.txtPassword->setText("secret");
        form.SavePasswordCheckBox->setChecked(true);
        form.btnCancel->click();
    });
    RequestSignIn();
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    // The window's end of the connection comes behind anything it sent.
    ASSERT_TRUE(Card.WaitForClientGone());
    EXPECT_TRUE(Card.Received().isEmpty());

    ConnectToCard();
    Answer([](TAuthenticationForm& form) { form.close(); });
    RequestSignIn();
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[1].user, "alice");
    EXPECT_EQ(Seen[1].password, "secret");
    EXPECT_TRUE(Seen[1].save);
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }))
        << "the close box cancels";
}

TEST_F(SignIn, EscapeDoesNothing) {
    Answer([](TAuthenticationForm& form) {
        form.txtUsername->setText("u");
        form.txtPassword->setText("p");
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        form.btnAuthenticate->click();
    });
    RequestSignIn();
    EXPECT_EQ(FramesReceived(2).size(), 2u);
}

TEST_F(SignIn, TypingStopsAtNineButStoredTextsStayWhole) {
    Answer([](TAuthenticationForm& form) {
        form.txtUsername->clear();
        form.txtUsername->setFocus();
        QTest::keyClicks(form.txtUsername, "abcdefghijkl");
        EXPECT_EQ(form.txtUsername->text(), "abcdefghi");
        form.txtPassword->setText("0123456789AB");
        EXPECT_EQ(form.txtPassword->text(), "0123456789AB");
        form.txtPassword->setFocus();
        form.txtPassword->end(false);
        QTest::keyClick(form.txtPassword, Qt::Key_Backspace);
        EXPECT_EQ(form.txtPassword->text(), "0123456789A") << "a long text can be shortened";
        form.btnAuthenticate->click();
    });
    RequestSignIn();
    EXPECT_EQ(FramesReceived(2)[1], "02 0E 57 30 31 32 33 34 35 36 37 38 C5 03");
}

TEST_F(SignIn, AuthenticationFailedIsShownAndNothingElse) {
    Card.Send(FakeCard::Frame('X'));
    ASSERT_TRUE(WaitUntil([this] { return !Boxes.empty(); }));
    EXPECT_EQ(Boxes[0].text, "Authentication failed");
    EXPECT_EQ(Showings, 0);
    EXPECT_TRUE(Form->VM201().Connected());
}

// Without "Reconnect automatically" a refusal leaves the connection as the card keeps it, and
// with it the question the user is answering: the box tells, the dialog stays open.
TEST_F(SignIn, ARefusalWhileTheDialogIsOpenLeavesItOpen) {
    Answer([this](TAuthenticationForm& form) {
        Card.Send(FakeCard::Frame('X'));
        ASSERT_TRUE(WaitUntil([this] { return !Boxes.empty(); }));
        EXPECT_EQ(Boxes[0].text, "Authentication failed");
        EXPECT_TRUE(form.isVisible()) << "the dialog closed";
        form.txtUsername->setText("abc");
        form.txtPassword->setText("pw");
        form.btnAuthenticate->click();
    });
    RequestSignIn();
    EXPECT_EQ(FramesReceived(2)[0], UserAbc);
    EXPECT_TRUE(Form->VM201().Connected());
}

// A card that keeps refusing: each box runs a modal loop that reads the card again, so without
// a limit the boxes would nest one per frame until the stack ran out.
TEST_F(SignIn, AFloodOfRefusalsShowsOneBoxAndTheWindowGoesOn) {
    const qint64 residentBefore = ResidentBytes();
    int depth = 0;
    int deepest = 0;
    MessageBox::SetReplacement([&](const MessageBox::Shown& shown) {
        Boxes.push_back(shown);
        deepest = std::max(deepest, ++depth);
        // Open like a real box until the whole flood and the status behind it have arrived.
        WaitUntil([this] { return Form->VM201().Relays().GetRelay(7)->Powered(); }, 20000);
        --depth;
    });
    QByteArray flood;
    for (int frame = 0; frame < 20000; ++frame)
        flood += FakeCard::Frame('X');
    Card.Send(flood + FakeCard::StatusFrame(0x80));
    ASSERT_TRUE(WaitUntil([this] { return Form->VM201().Relays().GetRelay(7)->Powered(); }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return depth == 0; }));
    EXPECT_EQ(deepest, 1);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Authentication failed");
    EXPECT_LT(ResidentBytes() - residentBefore, 20 * 1024 * 1024);

    Card.ClearReceived();
    QTest::keyClick(Form, Qt::Key_F1);
    EXPECT_EQ(FramesReceived(1), std::vector<std::string>{Frame('T', 0x01)});
    EXPECT_TRUE(Form->VM201().Connected());
}

// The dialog is shown from inside the handling of a frame; the card's frames that arrive while
// it is open must still reach the window behind it. This runs the real modal loop.
TEST_F(SignIn, StatusArrivingWhileTheDialogIsOpenUpdatesThePanel) {
    bool panelUpdatedWhileOpen = false;
    bool answered = false;
    QTimer poll;
    QElapsedTimer elapsed;
    elapsed.start();
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TAuthenticationForm*>(QApplication::activeModalWidget());
        if (!dialog || answered) {
            if (elapsed.elapsed() > 10000)
                poll.stop();
            return;
        }
        answered = true;
        poll.stop();
        Card.Send(FakeCard::StatusFrame(0x01));
        panelUpdatedWhileOpen =
            WaitUntil([this] { return Form->Ui().CheckBoxes[0]->isChecked(); }, 5000);
        dialog->txtUsername->setText("abc");
        dialog->txtPassword->setText("pw");
        dialog->btnAuthenticate->click();
    });
    poll.start();
    Card.Send(FakeCard::Frame('A'));
    ASSERT_TRUE(WaitUntil([&] { return answered && !Dialog->isVisible(); }, 10000));
    EXPECT_TRUE(panelUpdatedWhileOpen);
    EXPECT_EQ(FramesReceived(2)[0], UserAbc);
}

// "MS Sans Serif" is not installed here: whatever stands in for it, every caption shows whole,
// inside the dialog and clear of the edit fields, at the positions the dialog is laid out with.
TEST_F(SignIn, EveryCaptionFitsWithTheFontsInstalled) {
    Dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog));
    const QRect client = Dialog->rect();
    QCheckBox* save = Dialog->SavePasswordCheckBox;
    EXPECT_EQ(save->pos(), QPoint(16, 89));
    EXPECT_EQ(save->height(), 17);
    EXPECT_GE(save->width(), 97) << "never narrower than laid out";
    EXPECT_GE(save->width(), save->sizeHint().width()) << "\"Save password\" is cut";
    EXPECT_TRUE(client.contains(save->geometry())) << save->width();
    for (QLabel* label : {Dialog->Label1, Dialog->Label2, Dialog->Label3}) {
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_TRUE(client.contains(label->geometry())) << label->text().toStdString();
    }
    EXPECT_LE(Dialog->Label2->geometry().right(), Dialog->txtUsername->x());
    EXPECT_LE(Dialog->Label3->geometry().right(), Dialog->txtPassword->x());
    EXPECT_EQ(Dialog->size(), QSize(197, 158));
    Dialog->hide();
}

} // namespace
