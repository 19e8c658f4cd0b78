/*
 * Paints a bordered rectangle filling the widget, repainting on colour changes.
 */
#include "Shape.h"

#include <QPainter>

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(const QColor& color) {
    if (color == FBrushColor)
        return;
    FBrushColor = color;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(FBrushColor);
    // The outline would otherwise fall one pixel outside, right and below.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
