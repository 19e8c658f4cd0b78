/*
 * Drives the connections grid with Qt mouse and key events and with direct calls, then checks cell
 * texts, editing options, the open editor and the change flag. Column 3 is the check column:
 * moving or left-pressing there switches editing off, while the other columns switch it on. A
 * creation step runs when the grid gets a window and resets titles, names, ports, widths and
 * options, but keeps hosts and checks. The fixture tests start with row 1, column 0 current and
 * editing off. Cell calls take the column first, Qt's setCurrentCell the row.
 */
#include "GridFixture.h"
#include "QtPrinting.h"

#include "Exceptions.h"

#include <QLineEdit>

#include <array>

namespace {

using ConnectionsGrid = GridFixture;

// Uses no fixture, because the grid must be seen without a parent and before it is shown. Size,
// cell counts and record defaults come from construction alone, while titles and names wait for
// the window.
TEST(ConnectionsGridConstruction, SizeCellsAndRecordsBeforeItIsShown) {
    TVM201ConnectionsGrid grid;
    EXPECT_EQ(grid.size(), QSize(364, 145));
    EXPECT_EQ(grid.ColCount(), 4);
    EXPECT_EQ(grid.RowCount(), 6);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_FALSE(grid.HasChanges());
    // The window has not been created: no titles or names yet.
    EXPECT_EQ(grid.Cells(0, 0), "");
    EXPECT_EQ(grid.Cells(0, 1), "");
    for (int number = 1; number <= TVM201ConnectionsGrid::ConnectionCount; ++number) {
        const TVMConnection record = grid.GetVMConnection(number);
        EXPECT_EQ(record.Hostname, "");
        EXPECT_EQ(record.Host, "");
        EXPECT_EQ(record.Port, 9760u);
        EXPECT_TRUE(record.OneRelay);
    }
}

TEST_F(ConnectionsGrid, FreshGridOnceShown) {
    const std::array<QString, 4> titles = {"Name", "Host (IP)", "Port", "One Relay"};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(Grid->Cells(column, 0), titles[column]);
    for (int row = 1; row <= 5; ++row) {
        EXPECT_EQ(Grid->Cells(0, row), QString("VM201 %1").arg(row));
        EXPECT_EQ(Grid->Cells(1, row), "");
        EXPECT_EQ(Grid->Cells(2, row), "9760");
        EXPECT_EQ(Grid->Cells(3, row), "");
    }
    // The fixture asked for a last column of 45, so the 70 here shows that the creation step sets
    // the widths over the values given earlier.
    const std::array<int, 4> widths = {121, 121, 45, 70};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(Grid->ColWidths(column), widths[column]) << "column " << column;
    EXPECT_EQ(Grid->RowHeights(1), 22);
    // goTabs was not among the fixture's options either; the creation step adds it, and
    // tabKeyNavigation below goes with it.
    EXPECT_EQ(Grid->Options(), goFixedVertLine | goHorzLine | goTabs);
    EXPECT_EQ(Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(Grid->tabKeyNavigation());
    // The current cell is in the name column, yet no editor is open: the first current cell does
    // not switch editing on, a later move or press does.
    EXPECT_FALSE(Grid->EditorShowing());
    EXPECT_FALSE(Grid->HasChanges());
    EXPECT_EQ(Grid->currentRow(), 1);
    EXPECT_EQ(Grid->currentColumn(), 0);
}

// One left press: the text put in the cell first, the text expected afterwards, and whether both
// editing options are then set.
struct LeftPressCase {
    const char* name;
    int column;
    int row;
    QString before;
    QString after;
    bool editingOn;
};

// The cases share one grid, so options carry over from one to the next. The last two rely on it:
// the check header turns editing off after the port cell had it on, then the name header turns it
// on again.
TEST_F(ConnectionsGrid, LeftPressTogglesOnlyDataCellsOfTheCheckColumn) {
    const LeftPressCase cases[] = {
        {"empty check cell is checked", 3, 1, "", ".", false},
        {"checked cell is emptied", 3, 2, ".", "", false},
        {"other text stays", 3, 3, "x", "x", false},
        {"padded dot is not a checked cell", 3, 4, " .", " .", false},
        {"dot twice is other text", 3, 5, "..", "..", false},
        {"name cell", 0, 1, "VM201 1", "VM201 1", true},
        {"host cell", 1, 2, "", "", true},
        {"port cell", 2, 3, "9760", "9760", true},
        {"header of the check column", 3, 0, "One Relay", "One Relay", false},
        {"header of the name column", 0, 0, "Name", "Name", true},
    };
    for (const LeftPressCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The comparison is with the exact text ".", so " ." is left alone by a press, although
        // drawing trims blanks and shows a padded dot as checked.
        Grid->SetCells(test.column, test.row, test.before);
        Press(Qt::LeftButton, CellCentre(test.column, test.row));
        EXPECT_EQ(Grid->Cells(test.column, test.row), test.after);
        EXPECT_TRUE(Grid->HasChanges());
        EXPECT_EQ(EditingOn(), test.editingOn);
        EXPECT_EQ(EditingOff(), !test.editingOn);
        // A header press does not move the current cell, so these checks would still see the
        // previous case's position.
        if (test.row > 0) {
            EXPECT_EQ(Grid->currentRow(), test.row);
            EXPECT_EQ(Grid->currentColumn(), test.column);
            EXPECT_EQ(Grid->EditorShowing(), test.editingOn);
        }
    }
}

TEST_F(ConnectionsGrid, PressOnTheHeaderMovesNoCellAndChangesNoText) {
    // Row 2, column 1 is a host cell, so an editor is open before the press. The header press must
    // close it while the current cell stays in an editable column.
    Grid->setCurrentCell(2, 1);
    Press(Qt::LeftButton, CellCentre(3, 0));
    EXPECT_EQ(Grid->currentRow(), 2);
    EXPECT_EQ(Grid->currentColumn(), 1);
    EXPECT_TRUE(Grid->HasChanges());
    EXPECT_TRUE(EditingOff());
    EXPECT_FALSE(Grid->EditorShowing());
    EXPECT_EQ(Grid->Cells(3, 0), "One Relay");
}

TEST_F(ConnectionsGrid, OtherButtonsChangeNothing) {
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        // With the left button column 0 would switch editing on and column 3 would toggle the
        // check, so the pair covers both effects.
        for (int column : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "button " << button << " column " << column);
            Press(button, CellCentre(column, 2));
            EXPECT_EQ(Grid->Cells(3, 2), "");
            EXPECT_EQ(Grid->currentRow(), 1);
            EXPECT_EQ(Grid->currentColumn(), 0);
            EXPECT_EQ(Grid->Options(), goFixedVertLine | goHorzLine | goTabs);
            EXPECT_FALSE(Grid->HasChanges());
        }
    }
}

TEST_F(ConnectionsGrid, PressOutsideAllCellsTurnsEditingOn) {
    Grid->setCurrentCell(1, 3); // the check column: editing off
    ASSERT_TRUE(EditingOff());
    // The columns take 121 + 121 + 45 + 70 = 357 of the grid's 364 pixels, which leaves a narrow
    // strip on the right that belongs to no cell.
    const QPoint outside(Grid->viewport()->width() - 2, CellCentre(0, 2).y());
    int column = 0;
    int row = 0;
    Grid->MouseToCell(outside, column, row);
    // Both variables start at 0, so -1 can only come from MouseToCell; without this the press
    // might land on a real cell.
    ASSERT_EQ(column, -1);
    ASSERT_EQ(row, -1);
    Press(Qt::LeftButton, outside);
    EXPECT_TRUE(EditingOn());
    EXPECT_TRUE(Grid->HasChanges());
    // The current cell is still a check cell, but a press beside it must not toggle it.
    EXPECT_EQ(Grid->Cells(3, 1), "");
}

TEST_F(ConnectionsGrid, DoubleClickLeavesACheckCellAsItWas) {
    for (const QString& text : {QString(), QString(".")}) {
        SCOPED_TRACE(text.toStdString());
        Grid->SetCells(3, 2, text);
        const QPoint cell = CellCentre(3, 2);
        // As a widget receives it: press, release, double click, release.
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, cell);
        // The double click has to toggle like a second press: from empty, the first click gives
        // "." and this one gives empty again.
        QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseRelease(Grid->viewport(), Qt::LeftButton, {}, cell);
        EXPECT_EQ(Grid->Cells(3, 2), text);
        // As the window system reports two quick clicks.
        QWindow* window = Host->windowHandle();
        // Events sent to the window use its own coordinates, so the cell's point is mapped from
        // the viewport to the host.
        QTest::mouseDClick(window, Qt::LeftButton, {}, Grid->viewport()->mapTo(Host.get(), cell));
        EXPECT_EQ(Grid->Cells(3, 2), text);
        EXPECT_TRUE(EditingOff());
    }
}

// One key press: the start cell, the key, and the cell and editing state expected afterwards.
// Columns come before rows here.
struct KeyMoveCase {
    const char* name;
    int startColumn;
    int startRow;
    Qt::Key key;
    int column;
    int row;
    bool editingOn;
};

// When the start cell is editable, the key goes to the open editor, which has to let the grid move
// on; from the check column it goes to the grid itself. Tab wraps: from column 3, row 4 it reaches
// column 0, row 5, and back tab reverses that.
TEST_F(ConnectionsGrid, KeyboardMovesSwitchEditingByColumn) {
    const KeyMoveCase cases[] = {
        {"right into the port column", 1, 1, Qt::Key_Right, 2, 1, true},
        {"right into the check column", 2, 1, Qt::Key_Right, 3, 1, false},
        {"left out of the check column", 3, 2, Qt::Key_Left, 2, 2, true},
        {"down within the check column", 3, 2, Qt::Key_Down, 3, 3, false},
        {"down within the name column", 0, 2, Qt::Key_Down, 0, 3, true},
        {"up stops below the header", 3, 1, Qt::Key_Up, 3, 1, false},
        {"tab into the check column", 2, 4, Qt::Key_Tab, 3, 4, false},
        {"tab from the check column to the next row", 3, 4, Qt::Key_Tab, 0, 5, true},
        {"back tab into the check column", 0, 5, Qt::Key_Backtab, 3, 4, false},
    };
    for (const KeyMoveCase& test : cases) {
        SCOPED_TRACE(test.name);
        Grid->setCurrentCell(test.startRow, test.startColumn);
        Key(test.key);
        EXPECT_EQ(Grid->currentColumn(), test.column);
        EXPECT_EQ(Grid->currentRow(), test.row);
        EXPECT_EQ(EditingOn(), test.editingOn);
        EXPECT_EQ(EditingOff(), !test.editingOn);
        EXPECT_EQ(Grid->EditorShowing(), test.editingOn);
        // Closing or opening an editor must not lose the focus, or the next key would go
        // elsewhere.
        EXPECT_TRUE(Grid->hasFocus() || Grid->isAncestorOf(QApplication::focusWidget()));
    }
    // Moving by keyboard is no change, unlike a left press, which sets the flag even where no text
    // changes.
    EXPECT_FALSE(Grid->HasChanges());
}

TEST_F(ConnectionsGrid, TypingInTheEditorChangesTheCellAndMovingOnKeepsIt) {
    Grid->setCurrentCell(2, 0);
    ASSERT_TRUE(Grid->EditorShowing());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // The cell held "VM201 2" and ends as "Office" alone, so the editor must open with its text
    // selected for typing to replace it.
    QTest::keyClicks(editor, "Office");
    Key(Qt::Key_Down);
    EXPECT_EQ(Grid->Cells(0, 2), "Office");
    EXPECT_EQ(Grid->currentRow(), 3);
    EXPECT_TRUE(Grid->EditorShowing());

    // In the middle of the text the arrows move the caret, not the cell.
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The editor is fetched again because the earlier pointer belonged to row 2.
    ASSERT_NE(editor, nullptr);
    // Position 3 lies inside the seven characters of "VM201 3", so the right arrow has room to go
    // to 4 without leaving the cell.
    editor->setCursorPosition(3);
    Key(Qt::Key_Right);
    EXPECT_EQ(Grid->currentColumn(), 0);
    EXPECT_EQ(editor->cursorPosition(), 4);
}

TEST_F(ConnectionsGrid, WithoutTabsOptionTabLeavesTheGrid) {
    // Created after the grid under the same host, it follows the grid in the tab order. It needs
    // its own show because the host is already visible.
    auto* next = new QLineEdit(Host.get());
    next->show();
    Grid->SetOptions(Grid->Options() & ~TGridOptions(goTabs));
    // In the check column no editor is open, so Tab reaches the grid itself.
    Grid->setCurrentCell(2, 3);
    Grid->setFocus();
    Key(Qt::Key_Tab);
    EXPECT_EQ(Grid->currentColumn(), 3);
    EXPECT_EQ(QApplication::focusWidget(), next);
}

TEST_F(ConnectionsGrid, WritingVMConnectionsFillsTheRowButReadingGivesTheDefaults) {
    // Without a number the record goes to row 1. A false relay flag becomes empty text, a true one
    // ".".
    Grid->SetVMConnections({"Office", "10.0.0.5", 65535, false});
    EXPECT_EQ(Grid->Cells(0, 1), "Office");
    EXPECT_EQ(Grid->Cells(1, 1), "10.0.0.5");
    EXPECT_EQ(Grid->Cells(2, 1), "65535");
    EXPECT_EQ(Grid->Cells(3, 1), "");

    // This is the largest 32-bit unsigned value; text made through a signed number would read -1.
    Grid->SetVMConnection(5, {"Lab", "lab.example", 4294967295u, true});
    EXPECT_EQ(Grid->Cells(2, 5), "4294967295");
    EXPECT_EQ(Grid->Cells(3, 5), ".");
    EXPECT_EQ(Grid->Cells(0, 4), "VM201 4"); // other rows untouched

    // Reading does not look at the cells: rows 1 and 5 were just filled, yet both records hold the
    // defaults.
    for (const TVMConnection& read : {Grid->VMConnections(), Grid->GetVMConnection(5)}) {
        EXPECT_EQ(read.Hostname, "");
        EXPECT_EQ(read.Host, "");
        EXPECT_EQ(read.Port, 9760u);
        EXPECT_TRUE(read.OneRelay);
    }
    EXPECT_FALSE(Grid->HasChanges());
}

TEST_F(ConnectionsGrid, ConnectionNumbersOutsideOneToFiveAreRefused) {
    // These are the header row's index, a negative number and one past the last row.
    for (int number : {0, -1, 6}) {
        EXPECT_THROW(Grid->GetVMConnection(number), Exception);
        EXPECT_THROW(Grid->SetVMConnection(number, {"x", "y", 1, false}), Exception);
    }
    // Number 0 would address the header row, so the titles show that the refusal comes before
    // anything is written.
    for (int column = 0; column < 4; ++column)
        EXPECT_NE(Grid->Cells(column, 0), "x");
}

// The user's edits of every column, then a new window for the grid.
void EditEveryColumn(TVM201ConnectionsGrid& grid) {
    for (int row = 1; row <= 5; ++row) {
        grid.SetCells(0, row, QString("Name %1").arg(row));
        grid.SetCells(1, row, QString("host%1").arg(row));
        grid.SetCells(2, row, "80");
        // Rows 1, 3 and 5 are checked, 2 and 4 empty, so a reset of the column either way would be
        // noticed.
        grid.SetCells(3, row, row % 2 ? "." : "");
    }
    grid.SetCells(0, 0, "Edited header");
    grid.SetColWidths(1, 30);
}

// Expects the state left by EditEveryColumn followed by one creation step, so both must change
// together.
void ExpectRestoredKeepingHostsAndChecks(const TVM201ConnectionsGrid& grid) {
    EXPECT_EQ(grid.Cells(0, 0), "Name");
    for (int row = 1; row <= 5; ++row) {
        EXPECT_EQ(grid.Cells(0, row), QString("VM201 %1").arg(row));
        EXPECT_EQ(grid.Cells(1, row), QString("host%1").arg(row));
        EXPECT_EQ(grid.Cells(2, row), "9760");
        EXPECT_EQ(grid.Cells(3, row), row % 2 ? "." : "");
    }
    EXPECT_EQ(grid.ColWidths(1), 121);
    EXPECT_EQ(grid.Options(), goFixedVertLine | goHorzLine | goTabs);
    EXPECT_FALSE(grid.EditorShowing());
}

TEST_F(ConnectionsGrid, RecreatingTheWindowRestoresNamesAndPorts) {
    EditEveryColumn(*Grid);
    Grid->setCurrentCell(1, 1); // editing on, editor open
    ASSERT_TRUE(Grid->EditorShowing());
    // The press sets the change flag but also checks row 2, which has to be emptied again to match
    // the pattern expected after recreation.
    PressCell(Qt::LeftButton, 3, 2);
    ASSERT_TRUE(Grid->HasChanges());
    Grid->SetCells(3, 2, "");

    Grid->RecreateWnd();
    ExpectRestoredKeepingHostsAndChecks(*Grid);
    EXPECT_TRUE(Grid->HasChanges()); // never reset
}

TEST_F(ConnectionsGrid, MovingToAnotherParentCreatesTheWindowAgainWhenShown) {
    EditEveryColumn(*Grid);
    QWidget otherHost;
    otherHost.resize(380, 170);
    otherHost.show();
    // Qt hides a widget when its parent changes, so the creation step waits for the show call and
    // the edits are still there.
    Grid->setParent(&otherHost);
    EXPECT_EQ(Grid->Cells(0, 1), "Name 1"); // not shown yet: no window
    Grid->show();
    ExpectRestoredKeepingHostsAndChecks(*Grid);
    // otherHost is destroyed when the test ends and would delete the grid as its child.
    Grid->setParent(Host.get()); // back, so the fixture frees it
}

TEST_F(ConnectionsGrid, TextTypedIntoTheEditorDoesNotSurviveRecreation) {
    Grid->setCurrentCell(3, 0);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "Typed");
    // The editor is still open with typed text here; recreation must close it without the text
    // replacing the restored name.
    Grid->RecreateWnd();
    EXPECT_EQ(Grid->Cells(0, 3), "VM201 3");
    EXPECT_FALSE(Grid->EditorShowing());
}

// Shows the limit of the creation step: visibility alone does not run it, so edited names and
// ports stay.
TEST_F(ConnectionsGrid, HidingAndShowingAgainIsNoNewWindow) {
    EditEveryColumn(*Grid);
    Grid->hide();
    Grid->show();
    EXPECT_EQ(Grid->Cells(0, 1), "Name 1");
    EXPECT_EQ(Grid->Cells(2, 1), "80");
}

TEST_F(ConnectionsGrid, ANewNativeWindowRunsTheCreationStepAgain) {
    EditEveryColumn(*Grid);
    // Called for its side effect; the returned id is not needed. The reset is expected at once,
    // with no event processing in between.
    Grid->winId(); // the grid gets a native window of its own
    EXPECT_EQ(Grid->Cells(0, 1), "VM201 1");
    EXPECT_EQ(Grid->Cells(2, 1), "9760");
}

} // namespace
