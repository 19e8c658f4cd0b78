#pragma once

#include "GridTypes.h"
#include "VMConnection.h"

#include <QTableWidget>

#include <array>

class QPainter;

// A string grid for up to five card connections, one per row: name, host, port and a
// "One Relay" check box in the last column, whose text is "." when checked and empty when not.
//
// Row 0 is the grid's fixed row: a real row of the table (so row n holds connection n), drawn
// as a header, not enabled, so neither the keyboard nor the mouse makes it the current cell or
// opens an editor on it, while presses on it still reach GridMouseDown. The table's own
// headers are hidden.
//
// The grid also holds five connection records, filled with defaults when it is made. Cells and
// records are not kept in step: writing a record fills a row's cells, nothing reads them back.
class TVM201ConnectionsGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int ConnectionCount = 5;

    explicit TVM201ConnectionsGrid(QWidget* owner = nullptr);

    // True once a left mouse button press has reached the grid; never reset.
    bool HasChanges() const { return FHasChanges; }

    // Connection 1.
    TVMConnection VMConnections() const { return GetVMConnection(1); }
    void SetVMConnections(const TVMConnection& connection) { SetVMConnection(1, connection); }

    // A copy of record number (1 to 5).
    TVMConnection GetVMConnection(int number) const;
    // Writes the connection into the cells of row number (1 to 5); the record is not stored.
    void SetVMConnection(int number, const TVMConnection& connection);

    // The string grid's vocabulary over the table.
    int ColCount() const { return columnCount(); }
    int RowCount() const { return rowCount(); }
    int FixedRows() const { return 1; }
    QString Cells(int column, int row) const;
    void SetCells(int column, int row, const QString& text);
    int ColWidths(int column) const { return columnWidth(column); }
    void SetColWidths(int column, int width) { setColumnWidth(column, width); }
    int RowHeights(int row) const { return rowHeight(row); }
    int DefaultColWidth() const { return FDefaultColWidth; }
    void SetDefaultColWidth(int width); // every column takes the new width
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int height); // every row takes the new height
    TGridOptions Options() const { return FOptions; }
    void SetOptions(TGridOptions options);
    // The cell of a point in viewport coordinates; -1 and -1 outside all cells.
    void MouseToCell(const QPoint& position, int& column, int& row) const;
    // The editor is open on the current cell.
    bool EditorShowing() const;

    // Drops the grid's window: CreateWnd runs again at once when the grid is visible, otherwise
    // when it is next shown.
    void RecreateWnd();

    // CreateWnd is resetting cells: what changes meanwhile is the grid's doing, not the user's.
    bool CreatingWindow() const { return FCreatingWindow; }

signals:
    // CreateWnd has run: its resets are in the cells.
    void WindowCreated();

protected:
    // The window-creation step. Qt has none for a child widget, so it runs whenever the grid
    // gets a window again: when it is first shown, when it is shown after a change of parent or
    // RecreateWnd, and when a native window of its own is created anew.
    virtual void CreateWnd();

    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class TConnectionsGridDelegate;

    // The grid's own events.
    void GridDrawCell(QPainter& canvas, int column, int row, const QRect& rect,
                      TGridDrawState state);
    void GridSelectCell(int column, int row);
    void GridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint& position);

    void ResetCellsAndOptions();
    void SetEditingFor(int column);
    void UpdateEditor();
    void ShowEditor();
    void HideEditor();
    bool IsFixedRow(int row) const { return row >= 0 && row < FixedRows(); }
    void EnsureItems();
    void SendCellMoveKey(QKeyEvent* event);

    std::array<TVMConnection, ConnectionCount> FVMConnections;
    bool FHasChanges = false;
    TGridOptions FOptions;
    int FDefaultColWidth = 64;
    int FDefaultRowHeight = 24;
    bool FHandlersSubscribed = false;
    bool FWindowCreated = false;
    bool FMovingCurrentCell = false;
    bool FCreatingWindow = false;
};
