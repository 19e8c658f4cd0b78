#include "MainWindowFixture.h"
#include "SimProcess.h"

#include "RegistryIniFile.h"
#include "SavedConnections.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace {

const QString Root = QStringLiteral("Software\\Vanterm\\");

// The window with saved cards, each a vm201-sim of its own: the garden signs in and names its
// relays at once, the shed answers every frame late.
class SavedCardsWithSimulator : public MainWindowTest {
protected:
    void SetUp() override {
        Garden = std::make_unique<SimProcess>(QStringList{"--user", "alice", "--password-file", "-",
                                                          "--name", "1=Rose pump", "--input-name",
                                                          "Gate"},
                                              "pwgarden\n");
        GardenPort = Garden->WaitForPort();
        ASSERT_NE(GardenPort, 0) << Garden->StandardError().toStdString();
        Shed = std::make_unique<SimProcess>(
            QStringList{"--delay-ms", "700", "--name", "1=Lamp", "--input-name", "Door"});
        ShedPort = Shed->WaitForPort();
        ASSERT_NE(ShedPort, 0) << Shed->StandardError().toStdString();

        TSavedConnections connections = DefaultSavedConnections();
        connections[1].Connection = {"Garden", "127.0.0.1", GardenPort, false};
        connections[1].Active = true;
        connections[1].UserName = "alice";
        connections[1].SavePassword = true;
        connections[1].Password = "pwgarden";
        connections[3].Connection = {"Shed", "127.0.0.1", ShedPort, true};
        connections[3].Active = true;
        TRegistryIniFile store(Root, Location());
        StoreSavedConnections(store, connections);
        // The first start connects to the garden's host and port, that is to the garden.
        store.WriteString("VM201", "AutoConnect", "1");
        store.WriteInteger("VM201", "Port", GardenPort);
    }

    void StartWindow() {
        Start();
        // Every sign-in question is recorded and cancelled: a saved card must not ask.
        Dialog->RunModal = [this](TAuthenticationForm&) {
            ++Asked;
            return int(QDialog::Rejected);
        };
    }

    QAction* Item(int number) const {
        return Form->Ui().MIFile->findChild<QAction*>(
            QStringLiteral("SavedConnection%1").arg(number));
    }

    QString RelayCaption() const { return Form->Ui().RelayActions[0]->text(); }

    std::unique_ptr<SimProcess> Garden;
    std::unique_ptr<SimProcess> Shed;
    uint16_t GardenPort = 0;
    uint16_t ShedPort = 0;
    int Asked = 0;
};

struct RestartCase {
    const char* Name;
    int Number;
    const char* Title;
    const char* Relay;
    bool OneRelay;
};

void PrintTo(const RestartCase& test, std::ostream* out) {
    *out << test.Name;
}

class RestartOntoASavedCard : public SavedCardsWithSimulator,
                              public ::testing::WithParamInterface<RestartCase> {};

// A restart with "Auto-connect" is the saved card that was in use: its name in the title, its
// own credentials (no question), its mark in the File menu, its names and its one-relay mode.
TEST_P(RestartOntoASavedCard, ConnectsAsThatCard) {
    StartWindow();
    Item(GetParam().Number)->trigger();
    ASSERT_TRUE(WaitUntil([this] { return Form->StateReported(); }, 10000));
    Form->close();
    ASSERT_FALSE(Form->isVisible());
    Owner.reset();
    Boxes.clear();

    StartWindow();
    ASSERT_TRUE(WaitUntil([this] { return Form->StateReported(); }, 10000))
        << "signed in with the card's own saved credentials";
    EXPECT_EQ(Form->windowTitle(), GetParam().Title);
    EXPECT_EQ(RelayCaption(), GetParam().Relay);
    EXPECT_TRUE(Item(GetParam().Number)->isChecked());
    EXPECT_EQ(Form->Ui().OneRelayAction->Checked(), GetParam().OneRelay);
    EXPECT_EQ(Asked, 0);
    HandleQueuedCalls();
    EXPECT_TRUE(Boxes.empty()) << Boxes.front().text.toStdString();
    Form->Ui().ConnectAction->Execute();
}

INSTANTIATE_TEST_SUITE_P(
    Cards, RestartOntoASavedCard,
    ::testing::Values(RestartCase{"GardenWithItsSignIn", 2, "Relvane - Garden", "Rose pump", false},
                      RestartCase{"ShedAnsweringLate", 4, "Relvane - Shed", "Lamp", true}),
    [](const auto& row) { return std::string(row.param.Name); });

// After a switch, the names shown are the connected card's: the defaults until the shed, late
// with everything, names its relays.
TEST_F(SavedCardsWithSimulator, ASwitchShowsNoNameOfTheCardBefore) {
    StartWindow();
    Item(2)->trigger();
    ASSERT_TRUE(WaitUntil([this] { return RelayCaption() == "Rose pump"; }, 10000));
    Item(4)->trigger();
    EXPECT_EQ(RelayCaption(), "Relay 1");
    EXPECT_EQ(Form->Ui().InputLabel->text(), "Input");
    // The relay names and the input's name are frames of their own, read apart.
    EXPECT_TRUE(WaitUntil(
        [this] { return RelayCaption() == "Lamp" && Form->Ui().InputLabel->text() == "Door"; },
        10000))
        << RelayCaption().toStdString() << " / " << Form->Ui().InputLabel->text().toStdString();
    Form->Ui().ConnectAction->Execute();
}

} // namespace
