/*
 * Draws a small rounded box with an up and a down arrow and steps the buddy field's number when it
 * is clicked, held or scrolled. A left press picks the upper or lower half, stores +1 or -1 in
 * pressed_, steps once at once and starts repeat_. Each timer tick then steps the same way until
 * the button is released. Disabling or hiding the widget clears pressed_ and stops repeat_, so
 * repeating never outlives the press.
 */
#include "dialogs/SpinArrows.h"

#include "platform/Text.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>

namespace reel {

namespace {

// The first repeat waits 400 ms, so a quick click gives exactly one step. Later ticks come every
// 60 ms.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 60;

}  // namespace

SpinArrows::SpinArrows(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void SpinArrows::SetRange(int minimum, int maximum) {
    // Each bound is clamped to -32768..32767 on its own. They are not ordered here; Step accepts
    // them either way round.
    minimum_ = std::clamp(minimum, -32768, 32767);
    maximum_ = std::clamp(maximum, -32768, 32767);
}

void SpinArrows::Step(int delta) {
    if (!buddy_ || !isEnabled())
        return;
    // Text with no leading number is parsed by ParseLeadingInt. The clamp then pulls its result
    // into the range.
    const int value = ParseLeadingInt(buddy_->text().toStdU16String());
    // The std::min/std::max order makes a reversed range work too. Example: value 5, range 3..0:
    // the bounds become 0..3, and 5 + 1 clamps to 3.
    const int next = std::clamp(value + delta, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    // The text is also rewritten when the number is unchanged but not in canonical form. For
    // example, "007" at its limit becomes "7".
    if (next != value || buddy_->text() != QString::number(next))
        buddy_->setText(QString::number(next));
}

void SpinArrows::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The rectangle is inset by half a pixel, so the one-pixel antialiased outline falls on pixel
    // centres.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QColor(112, 112, 112));
    p.setBrush(QColor(0xf4, 0xf6, 0xf9));
    p.drawRoundedRect(r, 2, 2);
    const qreal mid = r.center().y();
    if (pressed_ != 0) {
        const QRectF half = pressed_ > 0 ? QRectF(r.left() + 1, r.top() + 1, r.width() - 2, mid - r.top() - 1)
                                         : QRectF(r.left() + 1, mid, r.width() - 2, r.bottom() - mid - 1);
        p.fillRect(half, QColor(0xd3, 0xda, 0xe3));
    }
    p.setPen(QColor(0xc4, 0xcb, 0xd4));
    p.drawLine(QPointF(r.left() + 2, mid), QPointF(r.right() - 2, mid));
    const QColor arrow = isEnabled() ? QColor(60, 66, 76) : QColor(170, 174, 180);
    p.setPen(Qt::NoPen);
    p.setBrush(arrow);
    const qreal cx = r.center().x();
    const qreal up = r.top() + (mid - r.top()) / 2;
    const qreal down = mid + (r.bottom() - mid) / 2;
    QPainterPath a;
    a.moveTo(cx - 3.5, up + 2);
    a.lineTo(cx + 3.5, up + 2);
    a.lineTo(cx, up - 2);
    a.closeSubpath();
    a.moveTo(cx - 3.5, down - 2);
    a.lineTo(cx + 3.5, down - 2);
    a.lineTo(cx, down + 2);
    a.closeSubpath();
    p.drawPath(a);
}

void SpinArrows::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The upper half means +1 and the lower half means -1. The same sign is reused by every timer
    // tick.
    pressed_ = event->position().y() < height() / 2.0 ? 1 : -1;
    Step(pressed_);
    repeat_.start(kFirstRepeatMs, this);
    update();
    event->accept();
}

void SpinArrows::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = 0;
    repeat_.stop();
    update();
    event->accept();
}

void SpinArrows::wheelEvent(QWheelEvent* event) {
    // One step per 120 units of angle delta; integer division drops the remainder. So 240 gives 2,
    // -120 gives -1, and a 60-unit fine scroll gives 0 and is ignored.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        Step(steps);
    event->accept();
}

void SpinArrows::timerEvent(QTimerEvent* event) {
    if (event->timerId() != repeat_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (pressed_ == 0) {
        repeat_.stop();
        return;
    }
    // Restarting the active timer switches it from the 400 ms first delay to the 60 ms repeat,
    // before the step is taken.
    repeat_.start(kRepeatMs, this);
    Step(pressed_);
}

void SpinArrows::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        pressed_ = 0;
        repeat_.stop();
    }
    QWidget::changeEvent(event);
}

void SpinArrows::hideEvent(QHideEvent* event) {
    pressed_ = 0;
    repeat_.stop();
    QWidget::hideEvent(event);
}

}  // namespace reel
