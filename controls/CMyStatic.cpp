/*
 * A label that can paint a background picture under its text and draws that text itself: on one
 * line, vertically centred, in kStaticTextColor with the 12-pixel skin font.
 */
#include "controls/CMyStatic.h"

#include "controls/CMyButton.h"

#include <QPainter>

namespace reel {

CMyStatic::CMyStatic(QWidget* parent) : QLabel(parent) {
    setFont(SkinFont(12));
}

CMyStatic::CMyStatic(const QString& text, QWidget* parent) : CMyStatic(parent) {
    setText(text);
}

void CMyStatic::TakeBackground() {
    // Keeps whatever PatchFromDialog returns for the parent and this label's geometry, so the
    // label blends with the dialog behind it.
    patch_ = PatchFromDialog(parentWidget(), geometry());
    update();
}

void CMyStatic::SetBackgroundPatch(const SkinPicture& patch) {
    patch_ = patch;
    update();
}

void CMyStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!patch_.isNull())
        patch_.Draw(painter, QPoint(0, 0));
    painter.setFont(font());
    painter.setPen(kStaticTextColor);
    // With no horizontal flag set the text falls back to the left edge; the vertical part of
    // alignment() is ignored and always centred.
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    painter.drawText(rect(), int(horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
}

}  // namespace reel
