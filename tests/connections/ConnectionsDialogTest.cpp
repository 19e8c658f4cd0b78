/*
 * Drives the connections dialog with clicks, keys and direct edits, and checks what its two views
 * show and what it hands back. Most checks start from a known list, Garden or the defaults, change
 * the expected copy by hand and compare it with both views through ExpectRowsShow. Tests of the
 * form alone show it with the fixture's Open, which does not block. Tests of ShowConnectionsDialog
 * block until the dialog closes, so they set up a ModalAnswer first and act on the form from its
 * callback.
 */
#include "Connections.h"
#include "ModalAnswer.h"
#include "QtPrinting.h"
#include "VM201ConnectionsGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The pointers are borrowed from the form, so a Row must not outlive it.
struct Row {
    QLineEdit* name;
    QLineEdit* host;
    QLineEdit* port;
    QCheckBox* active;
};

// The order matters: entry 0 is compared with connections[0] and with the grid's row 1.
std::vector<Row> Rows(const TConnectionsForm& form) {
    return {{form.ConnectEdit1, form.HostEdit1, form.PortEdit1, form.ActiveCB1},
            {form.ConnectEdit2, form.HostEdit2, form.PortEdit2, form.ActiveCB2},
            {form.ConnectEdit3, form.HostEdit3, form.PortEdit3, form.ActiveCB3},
            {form.ConnectEdit4, form.HostEdit4, form.PortEdit4, form.ActiveCB4},
            {form.ConnectEdit5, form.HostEdit5, form.PortEdit5, form.ActiveCB5}};
}

// Both views show the connection of each row: the edits name, host, port and "active", the grid
// name, host, port and one relay.
void ExpectRowsShow(const TConnectionsForm& form, const TSavedConnections& connections) {
    const std::vector<Row> rows = Rows(form);
    const TVM201ConnectionsGrid& grid = *form.VM201ConnectionsGrid;
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index + 1);
        const TSavedConnection& saved = connections[index];
        // Grid row 0 holds the headings, so the first connection is in row 1.
        const int row = index + 1;
        EXPECT_EQ(rows[index].name->text(), saved.Connection.Hostname);
        EXPECT_EQ(rows[index].host->text(), saved.Connection.Host);
        EXPECT_EQ(rows[index].port->text(), QString::number(saved.Connection.Port));
        EXPECT_EQ(rows[index].active->isChecked(), saved.Active);
        EXPECT_EQ(grid.Cells(0, row), saved.Connection.Hostname);
        EXPECT_EQ(grid.Cells(1, row), saved.Connection.Host);
        EXPECT_EQ(grid.Cells(2, row), QString::number(saved.Connection.Port));
        // The grid keeps this tick as text: "." when set, empty when not.
        EXPECT_EQ(grid.Cells(3, row), saved.Connection.OneRelay ? "." : "");
    }
}

// What an opening with connections never stored shows.
void ExpectDesignValues(const TConnectionsForm& form) {
    const std::vector<Row> rows = Rows(form);
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index + 1);
        EXPECT_EQ(rows[index].name->text(), QString("Connection %1").arg(index + 1));
        EXPECT_EQ(rows[index].host->text(), "127.0.0.1");
        EXPECT_EQ(rows[index].port->text(), "9760");
        EXPECT_FALSE(rows[index].active->isChecked());
    }
    // The literals above fix the edits. Comparing with DefaultSavedConnections as well extends the
    // check to the grid and holds that function to the same values.
    ExpectRowsShow(form, DefaultSavedConnections());
    const TVM201ConnectionsGrid& grid = *form.VM201ConnectionsGrid;
    EXPECT_EQ(grid.Cells(0, 0), "Name");
    EXPECT_EQ(grid.Cells(3, 0), "One Relay");
    // Filling the grid with the initial connections must not count as a change.
    EXPECT_FALSE(grid.HasChanges());
}

// Five connections unlike the defaults and unlike each other.
TSavedConnections Garden() {
    TSavedConnections connections = DefaultSavedConnections();
    for (int index = 0; index < 5; ++index) {
        TSavedConnection& saved = connections[index];
        saved.Connection.Hostname = QString("Card %1").arg(index + 1);
        saved.Connection.Host = QString("10.0.0.%1").arg(index + 1);
        // Ports run from 9000 to 9004, so row 2 has 9001. One relay is set in rows 1, 3 and 5, and
        // row 3 alone is inactive; tests further down count on these values.
        saved.Connection.Port = 9000 + index;
        saved.Connection.OneRelay = index % 2 == 0;
        saved.Active = index != 2;
        // Neither the edits nor the grid's four columns have a place for the credentials, so the
        // dialog has to carry them through unseen.
        saved.UserName = QString("user%1").arg(index + 1);
        saved.SavePassword = index == 1;
        saved.Password = QString("pw%1").arg(index + 1);
    }
    return connections;
}

// The user changes everything the dialog offers.
void EditEverything(TConnectionsForm& form) {
    for (const Row& row : Rows(form)) {
        row.name->setText("changed");
        row.host->setText("10.1.1.1");
        row.port->setText("80");
        row.active->setChecked(true);
    }
    TVM201ConnectionsGrid& grid = *form.VM201ConnectionsGrid;
    // This click flips one relay in row 1. The model's index takes row before column, while Cells
    // and SetCells take column before row.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(1, 3)).center());
    grid.SetCells(0, 2, "changed");
}

// The label sits where designed, at least as large as designed and large enough for its text
// in whatever font stands in for Tahoma.
void ExpectLabelAt(const QLabel& label, const QRect& design) {
    EXPECT_EQ(label.pos(), design.topLeft());
    EXPECT_GE(label.width(), design.width());
    EXPECT_GE(label.height(), design.height());
    EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(label.text()));
}

class ConnectionsDialog : public ::testing::Test {
protected:
    // The runner is set through a free function and outlasts the test that set it. The one in
    // TheDialogIsFreedWhenShowingItFails throws and refers to a local of that test, so it must not
    // stay behind for the next.
    void TearDown() override { SetConnectionsDialogRunner(nullptr); }

    // May be called again within a test: the new form replaces the old one, which is destroyed. A
    // failed ASSERT_TRUE here leaves only this helper, and the calling test goes on.
    void Open() {
        Form = std::make_unique<TConnectionsForm>(&Owner);
        Form->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    // Owner has to be declared before Form. Members are destroyed in reverse order, so the form
    // goes first and takes itself off its parent; the other way round Owner would delete its child
    // and the unique_ptr would delete it again.
    QWidget Owner;
    std::unique_ptr<TConnectionsForm> Form;
};

TEST_F(ConnectionsDialog, LayoutAsDesigned) {
    // This form is never shown, so the values are those of construction. Opening changes some of
    // the grid's, as OpensWithOKFocusedAndTheGridsWindowCreated shows.
    TConnectionsForm form;
    EXPECT_EQ(form.windowTitle(), "Connections");
    EXPECT_EQ(form.size(), QSize(839, 656));
    // Equal minimum and maximum sizes keep the user from resizing the dialog.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinMaxButtonsHint);

    EXPECT_EQ(form.Label1->text(), "Name");
    ExpectLabelAt(*form.Label1, QRect(8, 8, 27, 13));
    EXPECT_EQ(form.Label2->text(), "Host (IP)");
    ExpectLabelAt(*form.Label2, QRect(135, 8, 43, 13));
    EXPECT_EQ(form.Label3->text(), "Port");
    ExpectLabelAt(*form.Label3, QRect(239, 8, 20, 13));

    const std::vector<Row> rows = Rows(form);
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index + 1);
        // Rows are 27 pixels apart, so row 5 starts at 27 + 27 * 4 = 135. The check box is 17 high
        // against the edits' 21, and the 2 pixels added below centre it on them.
        const int top = 27 + 27 * index;
        EXPECT_EQ(rows[index].name->geometry(), QRect(8, top, 121, 21));
        EXPECT_EQ(rows[index].host->geometry(), QRect(135, top, 98, 21));
        EXPECT_EQ(rows[index].port->geometry(), QRect(239, top, 45, 21));
        EXPECT_EQ(rows[index].active->geometry(), QRect(290, top + 2, 97, 17));
        EXPECT_EQ(rows[index].active->text(), "active");
        // Tag counts the rows from 1, the loop from 0.
        EXPECT_EQ(rows[index].active->property("Tag").toInt(), index + 1);
        EXPECT_EQ(rows[index].port->maxLength(), 5);
    }

    EXPECT_EQ(form.OKButton->text(), "&OK");
    EXPECT_EQ(form.OKButton->geometry(), QRect(103, 168, 75, 25));
    EXPECT_EQ(form.CancelButton->text(), "&Cancel");
    EXPECT_EQ(form.CancelButton->geometry(), QRect(184, 168, 75, 25));
    EXPECT_FALSE(form.OKButton->isDefault());
    EXPECT_FALSE(form.CancelButton->isDefault());

    const TVM201ConnectionsGrid& grid = *form.VM201ConnectionsGrid;
    EXPECT_EQ(grid.geometry(), QRect(8, 216, 364, 145));
    EXPECT_EQ(grid.ColCount(), 4);
    // One row of headings and five of connections.
    EXPECT_EQ(grid.RowCount(), 6);
    EXPECT_EQ(grid.DefaultColWidth(), 26);
    EXPECT_EQ(grid.DefaultRowHeight(), 22);
    EXPECT_EQ(grid.Options(), goFixedVertLine | goHorzLine);
    EXPECT_EQ(grid.ColWidths(3), 45);
}

TEST_F(ConnectionsDialog, TabOrder) {
    TConnectionsForm form;
    std::vector<QWidget*> expected = {form.OKButton, form.CancelButton};
    for (const Row& row : Rows(form))
        expected.insert(expected.end(), {row.name, row.host, row.port, row.active});
    expected.push_back(form.VM201ConnectionsGrid);
    // Two buttons, five rows of four widgets and the grid make 23 entries and 22 pairs. Each must
    // follow the other directly, so a widget slipped in between fails too. What comes after the
    // grid is left open.
    for (size_t index = 0; index + 1 < expected.size(); ++index)
        EXPECT_EQ(expected[index]->nextInFocusChain(), expected[index + 1])
            << expected[index]->objectName().toStdString();
}

TEST_F(ConnectionsDialog, OpensWithOKFocusedAndTheGridsWindowCreated) {
    Open();
    EXPECT_EQ(Form->focusWidget(), Form->OKButton);
    ExpectDesignValues(*Form);
    const TVM201ConnectionsGrid& grid = *Form->VM201ConnectionsGrid;
    // Before opening, this column was 45 wide and the options had no goTabs.
    EXPECT_EQ(grid.ColWidths(3), 70);
    EXPECT_EQ(grid.RowHeights(1), 22);
    EXPECT_EQ(grid.Options(), goFixedVertLine | goHorzLine | goTabs);
}

TEST_F(ConnectionsDialog, PortEditsTakeAtMostFiveDigits) {
    Open();
    for (const Row& row : Rows(*Form)) {
        row.port->clear();
        // Key events pass through the edit's filter one by one: the letter, dash, blank and point
        // are dropped, the digits 1 to 5 fill the edit, and 6, 7 and 8 find no room.
        QTest::keyClicks(row.port, "1a2-3 4.5678");
        EXPECT_EQ(row.port->text(), "12345");
    }
}

TEST_F(ConnectionsDialog, OKCancelAndTheCloseBoxClose) {
    const struct {
        const char* name;
        void (*close)(TConnectionsForm&);
        int result;
    } cases[] = {
        {"OK", [](TConnectionsForm& form) { QTest::mouseClick(form.OKButton, Qt::LeftButton); },
         TConnectionsForm::mrOk},
        {"Cancel",
         [](TConnectionsForm& form) { QTest::mouseClick(form.CancelButton, Qt::LeftButton); },
         TConnectionsForm::mrCancel},
        {"close box", [](TConnectionsForm& form) { form.close(); }, TConnectionsForm::mrCancel},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Open();
        EditEverything(*Form);
        test.close(*Form);
        EXPECT_FALSE(Form->isVisible());
        EXPECT_EQ(Form->result(), test.result);
    }
}

// Qt chooses a default button only when the dialog is shown, so only a shown dialog tells.
TEST_F(ConnectionsDialog, EnterDoesNotClose) {
    Open();
    EXPECT_FALSE(Form->OKButton->isDefault());
    EXPECT_FALSE(Form->CancelButton->isDefault());
    std::vector<QWidget*> targets;
    for (const Row& row : Rows(*Form))
        targets.insert(targets.end(), {row.name, row.host, row.port, row.active});
    for (QWidget* target : targets) {
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus();
        // Qt tells the main Return key from the keypad's Enter, so both are tried.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(Form->isVisible());
            // A result of 0 means that neither mrOk nor mrCancel has been given.
            EXPECT_EQ(Form->result(), 0);
        }
    }
}

TEST_F(ConnectionsDialog, EscapeDoesNotClose) {
    Open();
    // QDialog by itself rejects on Escape, so the form has to hold the key back for this to pass.
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(ConnectionsDialog, EveryOpeningStartsFromWhatItIsGivenAndIsFreedAfterwards) {
    Owner.show();
    // A QPointer turns null when its form is destroyed, so the forms can be asked about after the
    // calls without touching freed memory.
    std::vector<QPointer<TConnectionsForm>> shown;
    ModalAnswer<TConnectionsForm> answer([&](TConnectionsForm& form) {
        shown.emplace_back(&form);
        EXPECT_EQ(form.parentWidget(), &Owner);
        // On the second opening this also shows that nothing of the first one's edits was kept,
        // neither in a form nor in the connections.
        ExpectDesignValues(form);
        EditEverything(form);
        // The first opening ends with Cancel, the second with the close box.
        if (shown.size() == 1)
            form.CancelButton->click();
        else
            form.close();
    });
    TSavedConnections connections = DefaultSavedConnections();
    EXPECT_FALSE(ShowConnectionsDialog(&Owner, connections, nullptr));
    EXPECT_FALSE(ShowConnectionsDialog(&Owner, connections, nullptr));
    EXPECT_FALSE(answer.TimedOut());
    // The checks inside the callback count only if it ran, so it must have run once for each
    // opening.
    ASSERT_EQ(answer.Answers(), 2);
    for (const auto& form : shown)
        EXPECT_TRUE(form.isNull());
    // Owner is still alive here, so a form left behind as its child would be found.
    EXPECT_TRUE(Owner.findChildren<TConnectionsForm*>().isEmpty());
}

struct InStepCase {
    const char* name;
    std::function<void(TConnectionsForm&)> edit;
    // Row 2 in both views afterwards.
    const char* nameText;
    const char* hostText;
    const char* portText;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It makes messages show the case's name in place of raw bytes.
void PrintTo(const InStepCase& test, std::ostream* out) {
    *out << test.name;
}

// Types text into the grid's cell as the user does: click it, type, and Tab to the next cell.
void TypeIntoCell(TVM201ConnectionsGrid& grid, int column, int row, const QString& text) {
    const QRect cell = grid.visualRect(grid.model()->index(row, column));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    // One click has to open the editor. As in Open, a failed assertion leaves only this helper.
    ASSERT_TRUE(grid.EditorShowing());
    // The grid's own in-place editor, not the focus widget: a dialog that the window system has
    // not made active yet (the first window of a test process) has no focus widget.
    QLineEdit* editor = nullptr;
    for (QLineEdit* child : grid.viewport()->findChildren<QLineEdit*>()) {
        if (child->isVisible())
            editor = child;
    }
    ASSERT_NE(editor, nullptr);
    // Without the selection the new text would be added to the cell's old one.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Tab);
    // Tab must land one column to the right, so the helper serves columns 0 to 2; the grid has
    // nothing to the right of column 3.
    ASSERT_EQ(grid.currentColumn(), column + 1);
}

// Adds the parameter through WithParamInterface because TestWithParam derives from Test itself,
// which the dialog fixture already does; Test would then be a base twice.
class ViewsInStep : public ConnectionsDialog, public ::testing::WithParamInterface<InStepCase> {};

// An edit in either view shows in the other at once, and in nothing but its own row.
TEST_P(ViewsInStep, EditsShowInBothViews) {
    Open();
    Form->SetConnections(Garden());
    GetParam().edit(*Form);
    // A fresh Garden with only three fields of row 2 replaced: a change that spills into another
    // row, or into one relay or active, fails below.
    TSavedConnections expected = Garden();
    expected[1].Connection.Hostname = GetParam().nameText;
    expected[1].Connection.Host = GetParam().hostText;
    expected[1].Connection.Port = QString(GetParam().portText).toUInt();
    ExpectRowsShow(*Form, expected);
    // The views could agree while the form hands back something else, so its own list is compared
    // too.
    EXPECT_EQ(Form->Connections(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ViewsInStep,
    ::testing::Values(
        InStepCase{"NameTypedInTheRow",
                   [](TConnectionsForm& form) {
                       form.ConnectEdit2->clear();
                       QTest::keyClicks(form.ConnectEdit2, "Garden");
                   },
                   "Garden", "10.0.0.2", "9001"},
        InStepCase{"HostTypedInTheRow",
                   [](TConnectionsForm& form) {
                       form.HostEdit2->clear();
                       QTest::keyClicks(form.HostEdit2, "garden.lan");
                   },
                   "Card 2", "garden.lan", "9001"},
        InStepCase{"PortTypedInTheRow",
                   [](TConnectionsForm& form) {
                       form.PortEdit2->clear();
                       // The port edit drops the x, which leaves 8081.
                       QTest::keyClicks(form.PortEdit2, "80x81");
                   },
                   "Card 2", "10.0.0.2", "8081"},
        InStepCase{"NameTypedInTheGrid",
                   [](TConnectionsForm& form) {
                       TypeIntoCell(*form.VM201ConnectionsGrid, 0, 2, "Garden");
                   },
                   "Garden", "10.0.0.2", "9001"},
        InStepCase{"HostTypedInTheGrid",
                   [](TConnectionsForm& form) {
                       TypeIntoCell(*form.VM201ConnectionsGrid, 1, 2, "garden.lan");
                   },
                   "Card 2", "garden.lan", "9001"},
        InStepCase{
            "PortTypedInTheGrid",
            [](TConnectionsForm& form) { TypeIntoCell(*form.VM201ConnectionsGrid, 2, 2, "8081"); },
            "Card 2", "10.0.0.2", "8081"},
        // The row's port edit holds five characters; the grid is cut to what it shows.
        InStepCase{"LongPortTypedInTheGrid",
                   [](TConnectionsForm& form) {
                       TypeIntoCell(*form.VM201ConnectionsGrid, 2, 2, "123456");
                   },
                   "Card 2", "10.0.0.2", "12345"},
        // Creating the grid's window again puts its own names and ports in; the connections
        // come back.
        InStepCase{"GridWindowCreatedAgain",
                   [](TConnectionsForm& form) {
                       // The name is edited first, so the grid has to get back the current
                       // connections and not just those given to SetConnections.
                       form.ConnectEdit2->setText("Garden");
                       form.VM201ConnectionsGrid->RecreateWnd();
                   },
                   "Garden", "10.0.0.2", "9001"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConnectionsDialog, TheOneRelayAndActiveChecksEachBelongToOneView) {
    Open();
    Form->SetConnections(Garden());
    TVM201ConnectionsGrid& grid = *Form->VM201ConnectionsGrid;
    // In Garden row 2 has one relay off and row 4 is active, so this click sets a tick and the
    // next clears one.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(2, 3)).center());
    Form->ActiveCB4->click();
    TSavedConnections expected = Garden();
    expected[1].Connection.OneRelay = !expected[1].Connection.OneRelay;
    expected[3].Active = !expected[3].Active;
    ExpectRowsShow(*Form, expected);
    EXPECT_EQ(Form->Connections(), expected);
}

// OK hands back what was entered, credentials kept; Cancel and the close box change nothing.
TEST_F(ConnectionsDialog, OKStoresCancelAndTheCloseBoxDiscard) {
    Owner.show();
    const struct {
        const char* name;
        void (*close)(TConnectionsForm&);
        bool taken;
    } cases[] = {
        {"OK", [](TConnectionsForm& form) { QTest::mouseClick(form.OKButton, Qt::LeftButton); },
         true},
        {"Cancel",
         [](TConnectionsForm& form) { QTest::mouseClick(form.CancelButton, Qt::LeftButton); },
         false},
        {"close box", [](TConnectionsForm& form) { form.close(); }, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TSavedConnections connections = Garden();
        ModalAnswer<TConnectionsForm> answer([&](TConnectionsForm& form) {
            ExpectRowsShow(form, Garden());
            form.ConnectEdit1->setText("Garden");
            // The edits are spread over both views and over rows 1, 3 and 5, so OK has to gather
            // them all. "[::1]" is a host with colons and brackets, and 65535 is the highest port
            // accepted.
            TypeIntoCell(*form.VM201ConnectionsGrid, 1, 5, "[::1]");
            form.PortEdit3->setText("65535");
            form.ActiveCB3->setChecked(true);
            test.close(form);
        });
        // Collects the messages about rows that cannot be used. Every row is usable here, so none
        // may come, whichever way the dialog is closed.
        std::vector<QString> refused;
        EXPECT_EQ(ShowConnectionsDialog(&Owner, connections,
                                        [&](const QString& text) { refused.push_back(text); }),
                  test.taken);
        EXPECT_TRUE(refused.empty());
        // Starts as what the caller passed in, which Cancel and the close box must leave as it
        // was. The credentials are not changed for OK either, so they have to come back as they
        // went in.
        TSavedConnections expected = Garden();
        if (test.taken) {
            expected[0].Connection.Hostname = "Garden";
            expected[4].Connection.Host = "[::1]";
            expected[2].Connection.Port = 65535;
            expected[2].Active = true;
        }
        EXPECT_EQ(connections, expected);
        EXPECT_FALSE(answer.TimedOut());
    }
}

// An edit that spoils row 3, and the whole message it must bring. Every case keeps to row 3
// because the test repairs that row and no other.
struct RefusedCase {
    const char* name;
    std::function<void(TConnectionsForm&)> edit;
    const char* message;
};

void PrintTo(const RefusedCase& test, std::ostream* out) {
    *out << test.name;
}

class RefusedRow : public ConnectionsDialog, public ::testing::WithParamInterface<RefusedCase> {};

// OK with a row that cannot be used says which and why; the dialog stays open with everything
// entered, and a corrected row is then taken.
TEST_P(RefusedRow, IsNamedAndTheDialogStaysOpen) {
    std::vector<QString> refused;
    Owner.show();
    TSavedConnections connections = Garden();
    // Both OK clicks happen within one run of the callback. A count of 1 at the end shows that the
    // refusal did not close the dialog and open it again.
    int attempt = 0;
    ModalAnswer<TConnectionsForm> answer([&](TConnectionsForm& form) {
        GetParam().edit(form);
        form.OKButton->click();
        ++attempt;
        EXPECT_TRUE(form.isVisible());
        // Still 0 after OK: the refusal comes before any result is set.
        EXPECT_EQ(form.result(), 0);
        // The user puts the row right and tries again.
        form.HostEdit3->setText("garden.lan");
        // Host and port are both put right, whichever the case spoiled, so one repair serves every
        // case.
        form.PortEdit3->setText("9760");
        form.OKButton->click();
    });
    EXPECT_TRUE(ShowConnectionsDialog(&Owner, connections,
                                      [&](const QString& text) { refused.push_back(text); }));
    EXPECT_EQ(attempt, 1);
    // Two clicks on OK and one message: the second click was accepted. The assertion also guards
    // refused[0] below.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].toStdString(), GetParam().message);
    EXPECT_EQ(connections[2].Connection.Host, "garden.lan");
    EXPECT_EQ(connections[2].Connection.Port, 9760u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedRow,
    ::testing::Values(
        RefusedCase{"PortZero", [](TConnectionsForm& form) { form.PortEdit3->setText("0"); },
                    "Row 3 (\"Card 3\"): the port \"0\" is not a number from 1 to 65535."},
        RefusedCase{"PortAboveTheRange",
                    [](TConnectionsForm& form) { form.PortEdit3->setText("65536"); },
                    "Row 3 (\"Card 3\"): the port \"65536\" is not a number from 1 to 65535."},
        RefusedCase{"PortEmptyInAnInactiveRow",
                    [](TConnectionsForm& form) {
                        // Being inactive excuses a missing host but not a missing port. Garden's
                        // row 3 is inactive already; the line keeps the case true if that changes.
                        form.ActiveCB3->setChecked(false);
                        form.PortEdit3->clear();
                    },
                    "Row 3 (\"Card 3\"): the port \"\" is not a number from 1 to 65535."},
        RefusedCase{
            "PortNotDigitsFromTheGrid",
            [](TConnectionsForm& form) { form.VM201ConnectionsGrid->SetCells(2, 3, "97a"); },
            "Row 3 (\"Card 3\"): the port \"97a\" is not a number from 1 to 65535."},
        RefusedCase{"EmptyHostInAnActiveRow",
                    [](TConnectionsForm& form) {
                        // Needed because Garden's row 3 is inactive, and there an empty host would
                        // be accepted.
                        form.ActiveCB3->setChecked(true);
                        form.HostEdit3->clear();
                    },
                    "Row 3 (\"Card 3\") is active but has no host."},
        RefusedCase{"BlankHostInAnActiveRow",
                    [](TConnectionsForm& form) {
                        form.ActiveCB3->setChecked(true);
                        // Three blanks count as no host and bring the same message as an empty
                        // one.
                        form.VM201ConnectionsGrid->SetCells(1, 3, "   ");
                    },
                    "Row 3 (\"Card 3\") is active but has no host."}),
    [](const auto& row) { return std::string(row.param.name); });

// A row that is not active needs no host: it is not offered anywhere.
TEST_F(ConnectionsDialog, AnInactiveRowMayHaveNoHost) {
    Open();
    Form->SetConnections(Garden());
    Form->HostEdit3->clear();
    // Asks for the verdict directly, without pressing OK; nullopt means that no row stands in the
    // way. It relies on row 3 being inactive in Garden.
    EXPECT_EQ(Form->Refusal(), std::nullopt);
    EXPECT_EQ(Form->Connections()[2].Connection.Host, "");
}

TEST_F(ConnectionsDialog, TheDialogIsFreedWhenShowingItFails) {
    QPointer<TConnectionsForm> seen;
    // Takes the place of the usual way of showing the dialog: it notes the form and fails before
    // anything can be answered.
    SetConnectionsDialogRunner([&](TConnectionsForm& form) {
        seen = &form;
        throw std::runtime_error("showing failed");
    });
    TSavedConnections connections = Garden();
    EXPECT_THROW(ShowConnectionsDialog(&Owner, connections, nullptr), std::runtime_error);
    EXPECT_EQ(connections, Garden());
    // The exception reaches the caller, yet the form must be gone by then, destroyed while the
    // stack unwinds and not left to Owner.
    EXPECT_TRUE(seen.isNull());
    EXPECT_TRUE(Owner.findChildren<TConnectionsForm*>().isEmpty());
}

} // namespace
