/*
 * Draws a frameless line edit, then a one-pixel rectangle in the chosen colour over its border.
 */
#include "controls/SkinLineEdit.h"

#include "controls/Skin.h"

#include <QPainter>

namespace reel {

SkinLineEdit::SkinLineEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setTextMargins(4, 0, 4, 0);
    setFont(SkinFont(12));
}

void SkinLineEdit::SetFrameColor(const QColor& color) {
    frame_ = color;
    update();
}

void SkinLineEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(frame_);
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one so the right and bottom lines fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace reel
