/*
 * Paints a label by hand over a background patch, either taken from the nearest skinned dialog or
 * given by the owner.
 */
#include "controls/SkinLabel.h"

#include "controls/SkinButton.h"

#include <QPainter>

namespace reel {

SkinLabel::SkinLabel(QWidget* parent) : QLabel(parent) {
    setFont(SkinFont(12));
}

SkinLabel::SkinLabel(const QString& text, QWidget* parent) : SkinLabel(parent) {
    setText(text);
}

void SkinLabel::TakeBackground() {
    // Uses the label's geometry as it is now, so it belongs after the label is placed; a later
    // move keeps the old patch.
    patch_ = PatchFromDialog(parentWidget(), geometry());
    update();
}

void SkinLabel::SetBackgroundPatch(const SkinPicture& patch) {
    patch_ = patch;
    update();
}

void SkinLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!patch_.isNull())
        patch_.Draw(painter, QPoint(0, 0));
    painter.setFont(font());
    painter.setPen(kStaticTextColor);
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    painter.drawText(rect(), int(horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
}

}  // namespace reel
