#include "MainWindowFixture.h"

#include "About.h"
#include "Connections.h"
#include "Exceptions.h"

#include <QPointer>

namespace {

class DialogCommands : public MainWindowTest {
protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        SetAboutBoxRunner(nullptr);
        SetConnectionsDialogRunner(nullptr);
        MainWindowTest::TearDown();
    }
};

TEST_F(DialogCommands, AboutShowsAFreshBoxEachTimeAndFreesIt) {
    std::vector<QPointer<TAboutBox>> shown;
    SetAboutBoxRunner([&](TAboutBox& box) {
        EXPECT_EQ(box.parent(), Form);
        shown.push_back(&box);
    });
    Form->AboutAction->Execute();
    Form->About1->trigger();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].isNull() && shown[1].isNull()) << "each box is freed when it closes";
}

TEST_F(DialogCommands, ConnectionsOpensFromItsHiddenMenuItemAndChangesNothing) {
    int shown = 0;
    SetConnectionsDialogRunner([&](TConnectionsForm&) { ++shown; });
    EXPECT_FALSE(Form->Connections1->isVisible());
    Form->Connections1->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Form->HostEdit->text(), "127.0.0.1");
    EXPECT_EQ(Form->PortEdit->text(), "9760");
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(DialogCommands, ExceptionWhileShowingStillFreesTheBox) {
    QPointer<TAboutBox> box;
    SetAboutBoxRunner([&](TAboutBox& shown) {
        box = &shown;
        throw Exception("cannot show");
    });
    Form->AboutAction->Execute();
    EXPECT_TRUE(box.isNull());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "cannot show.");
}

} // namespace
