#include "VM201ConnectionsGrid.h"

#include "CheckBoxState.h"
#include "ConnectionsGridDelegate.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

const QString CheckedText = QStringLiteral(".");
constexpr int DefaultPort = 9760;

// A string grid's options when nobody has set them.
constexpr TGridOptions StringGridDefaultOptions =
    goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;

} // namespace

TVM201ConnectionsGrid::TVM201ConnectionsGrid(QWidget* owner) : QTableWidget(owner) {
    setObjectName(QStringLiteral("VM201ConnectionsGrid"));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
    setShowGrid(false); // the delegate draws the lines the options ask for
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setItemDelegate(new TConnectionsGridDelegate(this));

    FOptions = ~StringGridDefaultOptions; // differs, so SetOptions applies every switch
    SetOptions(StringGridDefaultOptions);
    SetDefaultColWidth(FDefaultColWidth);
    SetDefaultRowHeight(FDefaultRowHeight);

    resize(364, 145);
    setColumnCount(4);
    setRowCount(6);
    EnsureItems();
    // The first cell below the fixed row is current from the start, without a select event.
    setCurrentCell(FixedRows(), 0);

    FHandlersSubscribed = true;
    FHasChanges = false;
    FVMConnections.fill(TVMConnection{QString(), QString(), DefaultPort, true});
}

TVMConnection TVM201ConnectionsGrid::GetVMConnection(int number) const {
    if (number < 1 || number > ConnectionCount)
        throw Exception(Format("Connection number %d is out of range", number));
    return FVMConnections[number - 1];
}

void TVM201ConnectionsGrid::SetVMConnection(int number, const TVMConnection& connection) {
    if (number < 1 || number > ConnectionCount)
        throw Exception(Format("Connection number %d is out of range", number));
    SetCells(0, number, connection.Hostname);
    SetCells(1, number, connection.Host);
    SetCells(2, number, QString::number(connection.Port));
    SetCells(3, number, connection.OneRelay ? CheckedText : QString());
}

QString TVM201ConnectionsGrid::Cells(int column, int row) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

void TVM201ConnectionsGrid::SetCells(int column, int row, const QString& text) {
    if (column < 0 || column >= columnCount() || row < 0 || row >= rowCount())
        return;
    EnsureItems();
    item(row, column)->setText(text);
}

void TVM201ConnectionsGrid::SetDefaultColWidth(int width) {
    FDefaultColWidth = width;
    horizontalHeader()->setDefaultSectionSize(width);
    for (int column = 0; column < columnCount(); ++column)
        setColumnWidth(column, width);
}

void TVM201ConnectionsGrid::SetDefaultRowHeight(int height) {
    FDefaultRowHeight = height;
    verticalHeader()->setDefaultSectionSize(height);
    for (int row = 0; row < rowCount(); ++row)
        setRowHeight(row, height);
}

void TVM201ConnectionsGrid::SetOptions(TGridOptions options) {
    if (options == FOptions)
        return;
    FOptions = options;
    // The editor opens on request only; typing, F2 and a double click open it as well.
    setEditTriggers((options & goEditing)
                        ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed
                        : QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(options.testFlag(goTabs));
    setSelectionMode((options & goRangeSelect) ? QAbstractItemView::ContiguousSelection
                                               : QAbstractItemView::SingleSelection);
    viewport()->update();
    // While the current cell moves, the editor follows it once the move is done.
    if (!FMovingCurrentCell)
        UpdateEditor();
}

void TVM201ConnectionsGrid::MouseToCell(const QPoint& position, int& column, int& row) const {
    const QModelIndex index = indexAt(position);
    column = index.isValid() ? index.column() : -1;
    row = index.isValid() ? index.row() : -1;
}

bool TVM201ConnectionsGrid::EditorShowing() const {
    return state() == QAbstractItemView::EditingState && indexWidget(currentIndex()) != nullptr;
}

void TVM201ConnectionsGrid::RecreateWnd() {
    FWindowCreated = false;
    if (isVisible())
        CreateWnd();
}

void TVM201ConnectionsGrid::CreateWnd() {
    FWindowCreated = true;
    // An editor belongs to the old window: what was typed is kept, then the reset below wins.
    HideEditor();
    {
        const QScopedValueRollback<bool> creating(FCreatingWindow, true);
        ResetCellsAndOptions();
    }
    emit WindowCreated();
}

void TVM201ConnectionsGrid::ResetCellsAndOptions() {
    const int widths[] = {121, 121, 45, 70};
    for (int column = 0; column < std::min(columnCount(), 4); ++column)
        SetColWidths(column, widths[column]);
    const QString titles[] = {QStringLiteral("Name"), QStringLiteral("Host (IP)"),
                              QStringLiteral("Port"), QStringLiteral("One Relay")};
    for (int column = 0; column < 4; ++column)
        SetCells(column, 0, titles[column]);
    for (int row = 1; row < RowCount(); ++row) {
        SetCells(0, row, QStringLiteral("VM201 ") + QString::number(row));
        SetCells(2, row, QString::number(DefaultPort));
    }
    SetOptions(goFixedVertLine | goHorzLine | goTabs);
}

bool TVM201ConnectionsGrid::event(QEvent* event) {
    const bool result = QTableWidget::event(event);
    platform::Guarded([&] {
        switch (event->type()) {
        case QEvent::ParentChange:
            // The window went with the old parent; the grid is hidden until shown again.
            FWindowCreated = false;
            break;
        case QEvent::WinIdChange:
            if (internalWinId() != 0) {
                FWindowCreated = false;
                if (isVisible())
                    CreateWnd();
            }
            break;
        case QEvent::Show:
            if (!FWindowCreated)
                CreateWnd();
            break;
        default:
            break;
        }
    });
    return result;
}

bool TVM201ConnectionsGrid::viewportEvent(QEvent* event) {
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool release = type == QEvent::MouseButtonRelease;
    const auto* mouse = (press || release) ? static_cast<QMouseEvent*>(event) : nullptr;
    // Only the left button moves the current cell, as in a string grid; the view would let any
    // button do it.
    if (mouse && mouse->button() != Qt::LeftButton) {
        if (press)
            platform::Guarded([&] {
                GridMouseDown(mouse->button(), mouse->modifiers(), mouse->position().toPoint());
            });
        event->accept();
        return true;
    }
    // The view moves the current cell first; the mouse-down event follows, as in a string grid.
    // The second press of a double click arrives as a double-click event and counts as a press.
    const bool result = QTableWidget::viewportEvent(event);
    if (press)
        platform::Guarded([&] {
            GridMouseDown(mouse->button(), mouse->modifiers(), mouse->position().toPoint());
        });
    return result;
}

void TVM201ConnectionsGrid::currentChanged(const QModelIndex& current,
                                           const QModelIndex& previous) {
    FMovingCurrentCell = true;
    platform::Guarded([&] {
        if (FHandlersSubscribed && current.isValid())
            GridSelectCell(current.column(), current.row());
    });
    FMovingCurrentCell = false;
    // Commits and closes the editor of the cell left behind.
    QTableWidget::currentChanged(current, previous);
    platform::Guarded([&] { UpdateEditor(); });
}

bool TVM201ConnectionsGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (!(FOptions & goEditing) || IsFixedRow(index.row()))
        return false;
    return QTableWidget::edit(index, trigger, event);
}

void TVM201ConnectionsGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (hint != QAbstractItemDelegate::EditNextItem &&
        hint != QAbstractItemDelegate::EditPreviousItem) {
        QTableWidget::closeEditor(editor, hint);
        return;
    }
    // Tab in the editor: move as Tab does outside it, so the select event decides about editing
    // (the view would otherwise reopen an editor on the next cell whatever the options say).
    QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
    platform::Guarded([&] {
        const bool forward = hint == QAbstractItemDelegate::EditNextItem;
        if (!(FOptions & goTabs)) {
            focusNextPrevChild(forward);
            return;
        }
        const QModelIndex next = moveCursor(forward ? MoveNext : MovePrevious, Qt::NoModifier);
        if (next.isValid())
            setCurrentIndex(next);
    });
}

void TVM201ConnectionsGrid::GridDrawCell(QPainter& canvas, int column, int row, const QRect& rect,
                                         TGridDrawState state) {
    if ((state & gdFixed) || column != ColCount() - 1)
        return;
    // Covers the text the grid has just drawn: a check cell shows only its box.
    canvas.fillRect(rect, canvas.brush());
    const QRect box = rect.adjusted(4, 4, -4, -4);
    const unsigned drawState = CheckBoxState(TrimBlanksAndControls(Cells(column, row)));
    const QStyleOptionButton option = CheckBoxStyleOption(drawState, box, palette());
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &canvas, this);
}

void TVM201ConnectionsGrid::GridSelectCell(int column, int) {
    SetEditingFor(column);
}

void TVM201ConnectionsGrid::GridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers,
                                          const QPoint& position) {
    if (button != Qt::LeftButton)
        return;
    FHasChanges = true;
    int column = -1;
    int row = -1;
    MouseToCell(position, column, row);
    SetEditingFor(column);
    if (row <= 0)
        return;
    if (column != ColCount() - 1)
        return;
    const QString text = Cells(column, row);
    if (text == CheckedText)
        SetCells(column, row, QString());
    else if (text.isEmpty())
        SetCells(column, row, CheckedText);
}

// Cells left of the check column can be typed into, the check column cannot.
void TVM201ConnectionsGrid::SetEditingFor(int column) {
    if (column < ColCount() - 1)
        SetOptions(FOptions | goEditing | goAlwaysShowEditor);
    else
        SetOptions(FOptions & ~TGridOptions(goEditing | goAlwaysShowEditor));
}

void TVM201ConnectionsGrid::UpdateEditor() {
    if (FOptions & goAlwaysShowEditor)
        ShowEditor();
    else
        HideEditor();
}

void TVM201ConnectionsGrid::ShowEditor() {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || state() == QAbstractItemView::EditingState)
        return;
    edit(current, QAbstractItemView::AllEditTriggers, nullptr);
}

void TVM201ConnectionsGrid::HideEditor() {
    QWidget* editor = indexWidget(currentIndex());
    if (!editor)
        return;
    commitData(editor);
    QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TVM201ConnectionsGrid::EnsureItems() {
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            if (item(row, column))
                continue;
            auto* cell = new QTableWidgetItem();
            if (IsFixedRow(row))
                cell->setFlags(Qt::NoItemFlags);
            setItem(row, column, cell);
        }
    }
}

void TVM201ConnectionsGrid::SendCellMoveKey(QKeyEvent* event) {
    keyPressEvent(event);
}
