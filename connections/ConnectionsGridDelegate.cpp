/*
 * Paints the grid's cells and decides which keys typed in a cell editor go to the grid instead.
 * Painting runs in layers: the cell's background and text, then the grid's own draw-cell hook,
 * then the lines. Key presses in an editor pass through the event filter, which hands cell-moving
 * keys to the grid and leaves the others to the base delegate. Both paths read the grid's current
 * options on each call, so the delegate keeps no state beyond its grid pointer.
 */
#include "ConnectionsGridDelegate.h"

#include "ExceptionHandler.h"
#include "VM201ConnectionsGrid.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

TConnectionsGridDelegate::TConnectionsGridDelegate(TVM201ConnectionsGrid* grid)
    : QStyledItemDelegate(grid), FGrid(grid) {}

void TConnectionsGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    platform::Guarded([&] {
        const bool fixed = FGrid->IsFixedRow(index.row());
        TGridDrawState state;
        if (fixed) {
            state |= gdFixed;
            PaintFixedCell(*painter, option, index);
        } else {
            QStyledItemDelegate::paint(painter, option, index);
            if (option.state & QStyle::State_Selected)
                state |= gdSelected;
            if (index == FGrid->currentIndex())
                state |= gdFocused;
        }

        // The brush the cell was filled with, as the draw-cell event expects to find it.
        const QPalette::ColorGroup group =
            (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        QBrush brush = option.palette.brush(group, QPalette::Base);
        if (fixed)
            brush = option.palette.brush(group, QPalette::Button);
        else if (state & gdSelected)
            brush = option.palette.brush(group, QPalette::Highlight);
        // The hook may change pen, brush or font; the save and restore keep that away from the
        // lines and the next cell.
        painter->save();
        painter->setBrush(brush);
        FGrid->GridDrawCell(*painter, index.column(), index.row(), option.rect, state);
        painter->restore();

        // Drawn last, so that neither the cell's fill nor the hook's drawing covers the lines.
        PaintLines(*painter, option, fixed);
    });
}

void TConnectionsGridDelegate::PaintFixedCell(QPainter& painter, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    painter.save();
    painter.fillRect(option.rect, option.palette.button());
    painter.setFont(option.font);
    // The Active group is named outright, so header text keeps its colour when the window loses
    // focus.
    painter.setPen(option.palette.color(QPalette::Active, QPalette::ButtonText));
    painter.drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     index.data(Qt::DisplayRole).toString());
    painter.restore();
}

// The lines lie on the cell's right and bottom edge.
void TConnectionsGridDelegate::PaintLines(QPainter& painter, const QStyleOptionViewItem& option,
                                          bool fixed) const {
    // Fixed and other cells have separate switches: with goFixedVertLine | goHorzLine, header
    // cells get only the right line and the others only the bottom one.
    const TGridOptions options = FGrid->Options();
    const bool vertical = options.testFlag(fixed ? goFixedVertLine : goVertLine);
    const bool horizontal = options.testFlag(fixed ? goFixedHorzLine : goHorzLine);
    if (!vertical && !horizontal)
        return;
    painter.save();
    painter.setPen(option.palette.color(fixed ? QPalette::Dark : QPalette::Mid));
    const QRect& rect = option.rect;
    if (vertical)
        painter.drawLine(rect.topRight(), rect.bottomRight());
    if (horizontal)
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.restore();
}

bool TConnectionsGridDelegate::eventFilter(QObject* editor, QEvent* event) {
    bool handled = false;
    platform::Guarded([&] {
        if (event->type() != QEvent::KeyPress)
            return;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!MovesToAnotherCell(editor, key->key()))
            return;
        FGrid->SendCellMoveKey(key);
        handled = true;
    });
    // Returning true stops the key here, so the editor does not also act on it; otherwise the base
    // class still gets its turn with keys such as Tab, Enter and Escape.
    return handled || QStyledItemDelegate::eventFilter(editor, event);
}

// Up, down and the page keys always move to another cell. With the editor always shown, so do
// left and Home at the start of the text and right and End at its end (a text selected whole,
// as it is when the editor opens, counts as both).
bool TConnectionsGridDelegate::MovesToAnotherCell(QObject* editor, int key) const {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        break;
    default:
        return false;
    }
    const auto* edit = qobject_cast<QLineEdit*>(editor);
    // Without an always-open editor these four keys move the cursor inside the text.
    if (!edit || !(FGrid->Options() & goAlwaysShowEditor))
        return false;
    const qsizetype length = edit->text().size();
    const qsizetype selected = edit->selectedText().size();
    const qsizetype start =
        edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    // Empty text has start, selected and length all 0, so it counts as whole and every one of the
    // four keys leaves the cell.
    const bool wholeText = start == 0 && selected == length;
    const bool atStart = wholeText || (start == 0 && selected == 0);
    // In "9760" a bare cursor at 4 is at the end, so Right leaves the cell and Left does not. With
    // only "60" selected (start 2, selected 2) neither end applies, and the key stays with the
    // editor.
    const bool atEnd = wholeText || (start == length && selected == 0);
    if (key == Qt::Key_Left || key == Qt::Key_Home)
        return atStart;
    return atEnd;
}
