#include "MainWindowFixture.h"

#include "About.h"
#include "Connections.h"
#include "Exceptions.h"

#include <QPointer>

namespace {

// A window command that opens a dialog of its own, and how a test answers that dialog: the
// runner seam of the dialog's kind, given a function that sees each dialog shown.
struct DialogCommandCase {
    const char* name;
    std::function<void(std::function<void(QDialog&)>)> answerWith;
    std::function<void(TMainForm&)> command;
};

void PrintTo(const DialogCommandCase& test, std::ostream* out) {
    *out << test.name;
}

void AnswerAboutBoxes(std::function<void(QDialog&)> answer) {
    SetAboutBoxRunner([answer](TAboutBox& box) { answer(box); });
}

void AnswerConnectionsDialogs(std::function<void(QDialog&)> answer) {
    SetConnectionsDialogRunner([answer](TConnectionsForm& form) { answer(form); });
}

class DialogCommands : public MainWindowTest,
                       public ::testing::WithParamInterface<DialogCommandCase> {
protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        SetAboutBoxRunner(nullptr);
        SetConnectionsDialogRunner(nullptr);
        MainWindowTest::TearDown();
    }
};

// Each command shows a new dialog over the window, frees it when it closes, and leaves the
// window's connection settings as they were.
TEST_P(DialogCommands, ShowAFreshDialogEachTimeAndFreeIt) {
    std::vector<QPointer<QDialog>> shown;
    GetParam().answerWith([&](QDialog& dialog) {
        EXPECT_EQ(dialog.parent(), Form);
        shown.emplace_back(&dialog);
    });
    GetParam().command(*Form);
    GetParam().command(*Form);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].isNull() && shown[1].isNull()) << "each dialog is freed when it closes";
    EXPECT_EQ(Form->Ui().HostEdit->text(), "127.0.0.1");
    EXPECT_EQ(Form->Ui().PortEdit->text(), "9760");
    EXPECT_TRUE(Boxes.empty());
}

// A dialog that fails while it is shown is still freed, and the failure is shown.
TEST_P(DialogCommands, ExceptionWhileShowingStillFreesTheDialog) {
    QPointer<QDialog> dialog;
    GetParam().answerWith([&](QDialog& shown) {
        dialog = &shown;
        throw Exception("cannot show");
    });
    GetParam().command(*Form);
    EXPECT_TRUE(dialog.isNull());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "cannot show.");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DialogCommands,
    ::testing::Values(DialogCommandCase{"AboutAction", AnswerAboutBoxes,
                                        [](TMainForm& form) { form.Ui().AboutAction->Execute(); }},
                      DialogCommandCase{"AboutMenuItem", AnswerAboutBoxes,
                                        [](TMainForm& form) { form.Ui().About1->trigger(); }},
                      DialogCommandCase{"ConnectionsAction", AnswerConnectionsDialogs,
                                        [](TMainForm& form) { form.Ui().ConnectionsAction->Execute(); }},
                      DialogCommandCase{"ConnectionsMenuItem", AnswerConnectionsDialogs,
                                        [](TMainForm& form) {
                                            EXPECT_TRUE(form.Ui().Connections1->isVisible());
                                            form.Ui().Connections1->trigger();
                                        }}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
