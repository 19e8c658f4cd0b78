#pragma once

#include <QStyledItemDelegate>

class TVM201ConnectionsGrid;

// Draws the connections grid's cells as a string grid does: the fixed row as header cells, the
// other cells as text, then the grid's draw-cell event, then the lines its options ask for.
// In the cell editor, the keys that move between cells reach the grid, as they do from a string
// grid's in-place editor.
class TConnectionsGridDelegate : public QStyledItemDelegate {
public:
    explicit TConnectionsGridDelegate(TVM201ConnectionsGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    void PaintFixedCell(QPainter& painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const;
    void PaintLines(QPainter& painter, const QStyleOptionViewItem& option, bool fixed) const;
    bool MovesToAnotherCell(QObject* editor, int key) const;

    TVM201ConnectionsGrid* FGrid;
};
