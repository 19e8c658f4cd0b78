#include "Connections.h"
#include "ModalAnswer.h"
#include "QtPrinting.h"
#include "VM201ConnectionsGrid.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

struct Row {
    QLineEdit* name;
    QLineEdit* host;
    QLineEdit* port;
    QCheckBox* active;
};

std::vector<Row> Rows(const TConnectionsForm& form) {
    return {{form.ConnectEdit1, form.HostEdit1, form.PortEdit1, form.ActiveCB1},
            {form.ConnectEdit2, form.HostEdit2, form.PortEdit2, form.ActiveCB2},
            {form.ConnectEdit3, form.HostEdit3, form.PortEdit3, form.ActiveCB3},
            {form.ConnectEdit4, form.HostEdit4, form.PortEdit4, form.ActiveCB4},
            {form.ConnectEdit5, form.HostEdit5, form.PortEdit5, form.ActiveCB5}};
}

// What every opening shows, the grid as a fresh grid looks once shown.
void ExpectDesignValues(const TConnectionsForm& form) {
    const std::vector<Row> rows = Rows(form);
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index + 1);
        EXPECT_EQ(rows[index].name->text(), QString("Connection %1").arg(index + 1));
        EXPECT_EQ(rows[index].host->text(), "127.0.0.1");
        EXPECT_EQ(rows[index].port->text(), "9760");
        EXPECT_FALSE(rows[index].active->isChecked());
    }
    const TVM201ConnectionsGrid& grid = *form.VM201ConnectionsGrid;
    for (int row = 1; row <= 5; ++row) {
        EXPECT_EQ(grid.Cells(0, row), QString("VM201 %1").arg(row));
        EXPECT_EQ(grid.Cells(1, row), "");
        EXPECT_EQ(grid.Cells(2, row), "9760");
        EXPECT_EQ(grid.Cells(3, row), "");
    }
    EXPECT_FALSE(grid.HasChanges());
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
    void TearDown() override { SetConnectionsDialogRunner(nullptr); }

    void Open() {
        Form = std::make_unique<TConnectionsForm>(&Owner);
        Form->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    QWidget Owner;
    std::unique_ptr<TConnectionsForm> Form;
};

TEST_F(ConnectionsDialog, LayoutAsDesigned) {
    TConnectionsForm form;
    EXPECT_EQ(form.windowTitle(), "Connections");
    EXPECT_EQ(form.size(), QSize(839, 656));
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
        const int top = 27 + 27 * index;
        EXPECT_EQ(rows[index].name->geometry(), QRect(8, top, 121, 21));
        EXPECT_EQ(rows[index].host->geometry(), QRect(135, top, 98, 21));
        EXPECT_EQ(rows[index].port->geometry(), QRect(239, top, 45, 21));
        EXPECT_EQ(rows[index].active->geometry(), QRect(290, top + 2, 97, 17));
        EXPECT_EQ(rows[index].active->text(), "active");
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
    for (size_t index = 0; index + 1 < expected.size(); ++index)
        EXPECT_EQ(expected[index]->nextInFocusChain(), expected[index + 1])
            << expected[index]->objectName().toStdString();
}

TEST_F(ConnectionsDialog, OpensWithOKFocusedAndTheGridsWindowCreated) {
    Open();
    EXPECT_EQ(Form->focusWidget(), Form->OKButton);
    ExpectDesignValues(*Form);
    const TVM201ConnectionsGrid& grid = *Form->VM201ConnectionsGrid;
    EXPECT_EQ(grid.ColWidths(3), 70);
    EXPECT_EQ(grid.RowHeights(1), 22);
    EXPECT_EQ(grid.Options(), goFixedVertLine | goHorzLine | goTabs);
}

TEST_F(ConnectionsDialog, PortEditsTakeAtMostFiveDigits) {
    Open();
    for (const Row& row : Rows(*Form)) {
        row.port->clear();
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
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(Form->isVisible());
            EXPECT_EQ(Form->result(), 0);
        }
    }
}

TEST_F(ConnectionsDialog, EscapeDoesNotClose) {
    Open();
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(ConnectionsDialog, EveryOpeningStartsFromTheDesignAndIsFreedAfterwards) {
    Owner.show();
    std::vector<QPointer<TConnectionsForm>> shown;
    ModalAnswer<TConnectionsForm> answer([&](TConnectionsForm& form) {
        shown.emplace_back(&form);
        EXPECT_EQ(form.parentWidget(), &Owner);
        ExpectDesignValues(form);
        EditEverything(form);
        (shown.size() == 1 ? form.OKButton : form.CancelButton)->click();
    });
    ShowConnectionsDialog(&Owner);
    ShowConnectionsDialog(&Owner);
    EXPECT_FALSE(answer.TimedOut());
    ASSERT_EQ(answer.Answers(), 2);
    for (const auto& form : shown)
        EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(Owner.findChildren<TConnectionsForm*>().isEmpty());
}

TEST_F(ConnectionsDialog, TheDialogIsFreedWhenShowingItFails) {
    QPointer<TConnectionsForm> seen;
    SetConnectionsDialogRunner([&](TConnectionsForm& form) {
        seen = &form;
        throw std::runtime_error("showing failed");
    });
    EXPECT_THROW(ShowConnectionsDialog(&Owner), std::runtime_error);
    EXPECT_TRUE(seen.isNull());
    EXPECT_TRUE(Owner.findChildren<TConnectionsForm*>().isEmpty());
}

} // namespace
