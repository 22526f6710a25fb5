/*
 * Draws a percentage bar. The range and position set by callers give Percent, and paintEvent turns
 * it into a filled width and a centred label; each change schedules a repaint.
 */
#include "controls/SkinProgressBar.h"

#include <QPainter>

namespace reel {

SkinProgressBar::SkinProgressBar(QWidget* parent) : QWidget(parent) {
    setFont(SkinFont(11));
}

bool SkinProgressBar::SetImage(const QString& fileNameOrPath) {
    if (!tile_.Load(fileNameOrPath)) {
        update();
        return false;
    }
    // Only the height follows the picture; the width stays as the owner set it.
    resize(width(), tile_.height());
    update();
    return true;
}

void SkinProgressBar::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    update();
}

void SkinProgressBar::SetPos(int position) {
    if (position == position_)
        return;
    position_ = position;
    update();
}

double SkinProgressBar::Percent() const {
    if (maximum_ == minimum_)
        return 0.0;
    // Example: range 0..200 at position 50 gives 25; a reversed range 100..0 at position 25 gives
    // 75.
    const double p = (double(position_) - minimum_) * 100.0 / (double(maximum_) - minimum_);
    return qBound(0.0, p, 100.0);
}

void SkinProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const double percent = Percent();
    // Truncated: 37.5% of a 200-pixel bar fills 75 pixels. The clip keeps the last whole tile from
    // spilling past that width.
    const int done = int(width() * percent / 100.0);
    if (!tile_.isNull() && done > 0) {
        // Tile the picture across the done part, one whole copy at a time.
        painter.save();
        painter.setClipRect(QRect(0, 0, done, height()));
        for (int x = 0; x < done; x += tile_.width())
            tile_.Draw(painter, QRect(x, 0, tile_.width(), tile_.height()), tile_.rect());
        painter.restore();
    }
    painter.setPen(kStaticTextColor);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, QString::asprintf("%d%%", int(percent)));
}

}  // namespace reel
