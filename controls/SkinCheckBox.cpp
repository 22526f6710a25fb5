/*
 * Paints the skinned check box entirely by hand. A rounded box inside BoxRect is filled with the
 * accent colour and a white tick when checked, and greyed when disabled. The text follows at x =
 * 20, with the focus ring around box and text.
 */
#include "controls/SkinCheckBox.h"

#include "controls/Skin.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace reel {

namespace {
const QColor kAccent(0x2f, 0x6f, 0xd6);
const QColor kBorder(0x8a, 0x94, 0xa3);
}  // namespace

SkinCheckBox::SkinCheckBox(QWidget* parent) : QCheckBox(parent) {
    setFont(SkinFont(12));
    setCursor(Qt::PointingHandCursor);
}

SkinCheckBox::SkinCheckBox(const QString& text, QWidget* parent)
    : SkinCheckBox(parent) {
    setText(text);
}

QRect SkinCheckBox::BoxRect() const {
    // The box is vertically centred: a 20-pixel-high control puts it at y = (20 - 15) / 2 = 2.
    return QRect(0, (height() - 15) / 2, 15, 15);
}

bool SkinCheckBox::hitButton(const QPoint& pos) const {
    // Any point of the widget, text included, toggles the box.
    return rect().contains(pos);
}

void SkinCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The 1.5 inset puts the one-pixel edge on whole pixels, one pixel in from the 15-pixel
    // square's border.
    const QRectF box = QRectF(BoxRect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const bool on = isChecked();
    const bool enabled = isEnabled();
    QColor fill = on ? kAccent : QColor(Qt::white);
    QColor edge = on ? kAccent.darker(115) : kBorder;
    if (!enabled) {
        fill = on ? QColor(0xb8, 0xbf, 0xc9) : QColor(0xf1, 0xf3, 0xf5);
        edge = QColor(0xc4, 0xca, 0xd2);
    }
    painter.setPen(QPen(edge, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 2.5, 2.5);
    if (on) {
        QPainterPath tick;
        tick.moveTo(box.left() + 2.6, box.center().y() + 0.2);
        tick.lineTo(box.left() + 5.2, box.bottom() - 2.8);
        tick.lineTo(box.right() - 2.4, box.top() + 3.0);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(enabled ? QColor(Qt::black) : QColor(0x9a, 0xa1, 0xab));
    painter.setFont(font());
    painter.drawText(QRect(20, 0, width() - 20, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (ShowsFocusRing(this)) {
        // The ring spans box, gap and text plus 4 pixels, capped at the widget width: 60-pixel
        // text in a 200-pixel box gives an 84-pixel ring.
        const int textWidth = painter.fontMetrics().horizontalAdvance(text());
        DrawFocusRing(painter, this, QRect(0, 0, std::min(width(), 20 + textWidth + 4), height()));
    }
}

}  // namespace reel
