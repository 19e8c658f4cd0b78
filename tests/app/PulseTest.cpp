/*
 * Drives the main window's pulse command against a fake card and compares the frames the card
 * receives with the expected ones. In most tests a runner takes the dialog's place: it records the
 * choice the form opened with, lets the test change the widgets and returns the dialog result, so
 * one trigger or Execute leads straight to a sent frame. The last test installs no runner and
 * answers the real dialog by keyboard. Tests that expect a frame connect first, because the
 * command is disabled without a connection.
 */
#include "MainWindowFixture.h"

#include "ModalAnswer.h"
#include "PulseFrm.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include <optional>

namespace {

class Pulse : public MainWindowTest {
protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        // The runner captures this fixture's address, so it is removed before the fixture goes
        // away; a dialog opened later would otherwise call into a destroyed object.
        SetPulseDialogRunner(nullptr);
        MainWindowTest::TearDown();
    }

    // Answers the next dialogs: records how each opened, then sets it up and closes it.
    void Answer(std::function<void(TPulseForm&)> setUp, int result = QDialog::Accepted) {
        // setUp and result are captured by value because the runner is called after Answer has
        // returned.
        SetPulseDialogRunner([this, setUp, result](TPulseForm& form) {
            // Read before setUp touches the widgets, so Opened holds what the window offered and
            // not what the test enters.
            Opened.push_back(form.Choice());
            // Opened grows by one per showing, while RelayItems describes the latest showing only.
            RelayItems.clear();
            for (int row = 0; row < form.RelayComboBox->count(); ++row)
                RelayItems << form.RelayComboBox->itemText(row);
            // With a null setUp the form is closed just as it opened, so an accepted result
            // confirms the offered choice.
            if (setUp)
                setUp(form);
            return result;
        });
    }

    // Gives the expected frame as spaced upper-case hex, the form in which received frames are
    // compared. mask has one bit per relay, bit 0 for relay 1: PulseFrame(0x08, 42, 'm') means
    // relay 4 for 42 minutes.
    static std::string PulseFrame(int mask, int length, char unit) {
        return FakeCard::Frame('P', {mask, length, unit}).toHex(' ').toUpper().toStdString();
    }

    std::vector<TPulseChoice> Opened;
    QStringList RelayItems;
};

// relayIndex counts from 0. unitRow is the row chosen in the unit box and unitByte the letter the
// frame must then carry: row 0 gives 's', row 1 'm' and row 2 'h'.
struct UnitCase {
    const char* name;
    int relayIndex;
    int length;
    int unitRow;
    char unitByte;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const UnitCase& test, std::ostream* out) {
    *out << test.name;
}

class PulseUnits : public Pulse, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(PulseUnits, OkSendsOnePulseFrame) {
    const UnitCase& test = GetParam();
    ConnectToCard();
    Answer([&](TPulseForm& form) {
        form.RelayComboBox->setCurrentIndex(test.relayIndex);
        form.LengthSpinBox->setValue(test.length);
        form.UnitComboBox->setCurrentIndex(test.unitRow);
    });
    Form->Ui().MIPulse->trigger();
    ASSERT_EQ(Opened.size(), 1u);
    // The row's index becomes a mask: for MaxSecondsRelay8, 1 << 7 is 0x80, so the frame carries
    // 0x80, 255 and 's'.
    EXPECT_EQ(FramesReceived(1), std::vector<std::string>{
                                     PulseFrame(1 << test.relayIndex, test.length, test.unitByte)});
    EXPECT_EQ(FramesBeforeFence().size(), 1u) << "one frame, no status request";
    // Only the card's report sets a mark.
    for (int index = 0; index < 8; ++index)
        EXPECT_FALSE(Form->Ui().CheckBoxes[index]->isChecked());
    EXPECT_TRUE(Boxes.empty());
}

// Each unit is tried with the top length 255 and with a shorter one, on six different relays, so a
// fixed mask or a mixed-up unit would show.
INSTANTIATE_TEST_SUITE_P(Units, PulseUnits,
                         ::testing::Values(UnitCase{"OneSecondRelay1", 0, 1, 0, 's'},
                                           UnitCase{"MaxSecondsRelay8", 7, 255, 0, 's'},
                                           UnitCase{"TenMinutesRelay3", 2, 10, 1, 'm'},
                                           UnitCase{"MaxMinutesRelay5", 4, 255, 1, 'm'},
                                           UnitCase{"OneHourRelay6", 5, 1, 2, 'h'},
                                           UnitCase{"MaxHoursRelay2", 1, 255, 2, 'h'}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Pulse, LengthStaysWithinOneTo255) {
    // A form built by the test itself, apart from the window, so neither a connection nor a runner
    // is needed.
    TPulseForm form(QStringList(8, "Relay"), TPulseChoice{});
    EXPECT_EQ(form.LengthSpinBox->minimum(), 1);
    EXPECT_EQ(form.LengthSpinBox->maximum(), 255);
    // Pairs a value with what the spin box makes of it: 0 and -5 are raised to 1, 256 and 1000
    // lowered to 255, and the limits themselves stay.
    const struct {
        int set;
        int shown;
    } limits[] = {{0, 1}, {-5, 1}, {1, 1}, {255, 255}, {256, 255}, {1000, 255}};
    for (const auto& limit : limits) {
        form.LengthSpinBox->setValue(limit.set);
        EXPECT_EQ(form.Choice().Length, limit.shown) << limit.set;
    }
    // Typed digits past the limit are refused as they are typed.
    form.show();
    form.LengthSpinBox->setFocus();
    // The loop left 255 in the box; selecting it makes the typed digits replace the text instead
    // of adding to it.
    form.LengthSpinBox->selectAll();
    QTest::keyClicks(form.LengthSpinBox, "300");
    // 3 and 30 are accepted, but the last 0 would make 300, above 255, so it is dropped and 30
    // remains.
    EXPECT_EQ(form.Choice().Length, 30);
    form.LengthSpinBox->selectAll();
    QTest::keyClicks(form.LengthSpinBox, "255");
    EXPECT_EQ(form.Choice().Length, 255);
}

TEST_F(Pulse, OffersTheCardsNamesAndEnablesOnlyWhileConnected) {
    EXPECT_FALSE(Form->Ui().PulseAction->isEnabled());
    // Installed before the disabled command is triggered, so a dialog that opened anyway would be
    // recorded in Opened.
    Answer(nullptr);
    Form->Ui().MIPulse->trigger();
    EXPECT_TRUE(Opened.empty()) << "a disabled command opens nothing";

    ConnectToCard();
    EXPECT_TRUE(Form->Ui().PulseAction->isEnabled());
    Card.Send(FakeCard::NameFrame(3, "Garden door"));
    Report(0x00);
    Form->Ui().PulseAction->Execute();
    ASSERT_EQ(RelayItems.size(), 8);
    // The card numbers relays from 1 and the list from 0, so the name sent for relay 3 appears in
    // item 2. Relays without a name frame keep their default name.
    EXPECT_EQ(RelayItems[0], "1: Relay 1");
    EXPECT_EQ(RelayItems[2], "3: Garden door");
    EXPECT_EQ(RelayItems[7], "8: Relay 8");

    Card.CloseClient();
    ASSERT_TRUE(WaitUntil([this] { return !Form->VM201().Connected(); }));
    EXPECT_FALSE(Form->Ui().PulseAction->isEnabled());
}

TEST_F(Pulse, SitsAfterTheRelaysAndBeforeAllRelaysOff) {
    const QList<QAction*> items = Form->Ui().MIRelay->actions();
    // indexOf gives -1 for an item that is not in the menu, so the position is checked before
    // others are compared with it.
    const qsizetype pulse = items.indexOf(Form->Ui().MIPulse);
    ASSERT_GE(pulse, 0);
    EXPECT_GT(pulse, items.indexOf(Form->Ui().MIRelays[7]));
    EXPECT_EQ(items.indexOf(Form->Ui().MIAllrelaysoff), pulse + 1);
    EXPECT_EQ(Form->Ui().MIPulse->text(), "&Pulse...");
    EXPECT_TRUE(Form->Ui().MIPulse->shortcut().isEmpty());
    EXPECT_FALSE(Form->Ui().MIPulse->isCheckable());
}

TEST_F(Pulse, RemembersTheLastConfirmedChoiceForTheRun) {
    ConnectToCard();
    Answer([](TPulseForm& form) {
        form.RelayComboBox->setCurrentIndex(3);
        form.LengthSpinBox->setValue(42);
        form.UnitComboBox->setCurrentIndex(1);
    });
    Form->Ui().PulseAction->Execute();
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].RelayIndex, 0) << "the first showing starts at relay 1";
    EXPECT_EQ(Opened[0].Length, 1);
    EXPECT_EQ(Opened[0].Unit, TVM201PulseUnit::puSeconds);

    // Cancel after changing everything: nothing is sent and the earlier choice stays.
    Answer(
        [](TPulseForm& form) {
            form.RelayComboBox->setCurrentIndex(6);
            form.LengthSpinBox->setValue(7);
            form.UnitComboBox->setCurrentIndex(2);
        },
        QDialog::Rejected);
    Form->Ui().PulseAction->Execute();
    // The third showing accepts the form untouched: it reveals the remembered choice and sends it
    // once more.
    Answer(nullptr);
    Form->Ui().PulseAction->Execute();
    ASSERT_EQ(Opened.size(), 3u);
    // Showing 1 is the cancelled one, recorded before its changes; showing 2 proves that those
    // changes were dropped.
    for (size_t showing : {1u, 2u}) {
        EXPECT_EQ(Opened[showing].RelayIndex, 3) << showing;
        EXPECT_EQ(Opened[showing].Length, 42) << showing;
        EXPECT_EQ(Opened[showing].Unit, TVM201PulseUnit::puMinutes) << showing;
    }
    // Two frames from three showings, the first and the third. Relay index 3 gives 1 << 3 = 0x08.
    EXPECT_EQ(FramesReceived(2), std::vector<std::string>(2, PulseFrame(0x08, 42, 'm')));
}

TEST_F(Pulse, RealDialogTakesEnterAsOkAndEscapeAsCancel) {
    ConnectToCard();
    {
        // Must exist before Execute, which does not return until the dialog has closed. The block
        // ends this answer before the next one is created.
        ModalAnswer<TPulseForm> answer([](TPulseForm& form) {
            EXPECT_TRUE(form.OKButton->isDefault());
            EXPECT_FALSE(form.CancelButton->isDefault());
            EXPECT_TRUE(form.RelayComboBox->hasFocus());
            form.LengthSpinBox->setFocus();
            form.LengthSpinBox->selectAll();
            QTest::keyClicks(form.LengthSpinBox, "5");
            // Pressed inside the spin box, not on the button: Return has to reach the default OK
            // button and take the typed 5 with it.
            QTest::keyClick(form.LengthSpinBox, Qt::Key_Return);
        });
        Form->Ui().PulseAction->Execute();
        EXPECT_FALSE(answer.TimedOut());
    }
    EXPECT_EQ(FramesReceived(1), std::vector<std::string>{PulseFrame(0x01, 5, 's')});
    {
        ModalAnswer<TPulseForm> answer(
            [](TPulseForm& form) { QTest::keyClick(&form, Qt::Key_Escape); });
        Form->Ui().PulseAction->Execute();
        EXPECT_FALSE(answer.TimedOut());
        EXPECT_EQ(answer.Answers(), 1);
    }
    // Still only the first dialog's frame, so Escape sent nothing.
    EXPECT_EQ(FramesBeforeFence().size(), 1u);
}

} // namespace
