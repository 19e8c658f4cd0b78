#pragma once

#include "VM201ConnectionsGrid.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// A connections grid on a window of its own, with the design values the connections dialog
// gives it, shown and focused.
class GridFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Host = std::make_unique<QWidget>();
        Host->resize(380, 370);
        Grid = new TVM201ConnectionsGrid(Host.get());
        Grid->setGeometry(8, 8, 364, 145);
        Grid->SetDefaultColWidth(26);
        Grid->SetDefaultRowHeight(22);
        Grid->SetOptions(goFixedVertLine | goHorzLine);
        const int widths[] = {121, 121, 45, 45};
        for (int column = 0; column < 4; ++column)
            Grid->SetColWidths(column, widths[column]);
        Host->show();
        Host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
        Grid->setFocus();
    }

    QPoint CellCentre(int column, int row) const {
        return Grid->visualRect(Grid->model()->index(row, column)).center();
    }

    void Press(Qt::MouseButton button, QPoint at) {
        QTest::mousePress(Grid->viewport(), button, {}, at);
        QTest::mouseRelease(Grid->viewport(), button, {}, at);
    }

    void PressCell(Qt::MouseButton button, int column, int row) {
        Press(button, CellCentre(column, row));
    }

    // Presses a key where the keyboard focus is: the grid, or its editor when one is open.
    void Key(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
    }

    bool EditingOn() const {
        return Grid->Options().testFlag(goEditing) && Grid->Options().testFlag(goAlwaysShowEditor);
    }
    bool EditingOff() const {
        return !Grid->Options().testFlag(goEditing) &&
               !Grid->Options().testFlag(goAlwaysShowEditor);
    }

    std::unique_ptr<QWidget> Host;
    TVM201ConnectionsGrid* Grid = nullptr;
};
