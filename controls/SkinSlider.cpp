/*
 * Implements a picture-drawn slider. Its value maps to pixels through ValueAt (pixel to value) and
 * through ColumnOf and ThumbX (value to pixel). Mouse drags, keys and MoveTo all change position_
 * and report through posted messages and signals, while tracking_ blocks outside range updates
 * during a drag. fillStart_ and fillEnd_ choose which part of the fill picture shows; in
 * FollowThumb mode fillEnd_ moves with the thumb.
 */
#include "controls/SkinSlider.h"

#include "controls/Messages.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace reel {

SkinSlider::SkinSlider(QWidget* parent) : QWidget(parent) {}

bool SkinSlider::SetImages(const QString& background, const QString& fill) {
    // The thumb and fill are loaded regardless, but only the background's result is returned and
    // decides the size.
    thumb_.Load(QStringLiteral("thumb.png"));
    fill_.Load(fill);
    const bool loaded = background_.Load(background);
    if (loaded)
        resize(background_.size());
    update();
    return loaded;
}

void SkinSlider::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    update();
}

void SkinSlider::SetFillRange(int start, int end) {
    // A negative value keeps the old bound, so -1 changes just the other end. While dragging, the
    // whole call is dropped, so a range message cannot move the fill under the mouse.
    if (tracking_)
        return;
    if (start >= 0)
        fillStart_ = start;
    if (end >= 0)
        fillEnd_ = end;
    update();
}

void SkinSlider::RangeToSlider(int start, int end) {
    SetFillRange(start, end);
}

void SkinSlider::SetValue(int value) {
    fillEnd_ = value;
    if (mode_ == FollowThumb)
        position_ = value;
    update();
}

void SkinSlider::SetPos(int position) {
    position_ = position;
    update();
}

int SkinSlider::ValueAt(int x) const {
    if (width() <= 0)
        return minimum_;
    // Example: width 200, range 0..1000 and x = 50 give 0.25 and value 250; an x past either edge
    // is clamped first.
    const float fraction = float(qBound(0, x, width())) / float(width());
    return minimum_ + int(fraction * float(maximum_ - minimum_));
}

int SkinSlider::ColumnOf(int value) const {
    if (maximum_ == minimum_)
        return 0;
    const double x = double(width()) * (double(value) - minimum_) / (double(maximum_) - minimum_);
    return qBound(0, int(x), width());
}

int SkinSlider::ThumbX() const {
    if (maximum_ == minimum_)
        return 0;
    // The thumb travels over the width minus its own width, so it stays inside the slider: with
    // width 200, a 10-pixel thumb and position 500 of 0..1000, x = 95.
    const int usable = width() - thumb_.width();
    const double x = double(usable) * (double(position_) - minimum_) / (double(maximum_) - minimum_);
    return qBound(0, int(x), qMax(0, usable));
}

bool SkinSlider::event(QEvent* event) {
    // The range message carries the start in wParam and the end in lParam.
    if (event->type() == MessageType(kMsgRangeToSlider)) {
        auto* message = static_cast<MessageEvent*>(event);
        RangeToSlider(int(message->wParam()), int(message->lParam()));
        return true;
    }
    return QWidget::event(event);
}

void SkinSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!background_.isNull())
        background_.Draw(painter, QPoint(0, 0));
    if (!fill_.isNull()) {
        const int x1 = ColumnOf(fillStart_);
        // The fill picture is copied from the same columns it covers, so it lines up with the
        // background; nothing past the fill picture's own width is drawn.
        const int x2 = qMin(ColumnOf(fillEnd_), fill_.width());
        if (x2 > x1)
            fill_.Draw(painter, QRect(x1, 0, x2 - x1, fill_.height()), QRect(x1, 0, x2 - x1, fill_.height()));
    }
    if (!thumb_.isNull())
        thumb_.Draw(painter, QPoint(ThumbX(), (height() - thumb_.height()) / 2));
    DrawFocusRing(painter, this, rect());
}

void SkinSlider::Track(int x) {
    position_ = ValueAt(x);
    // The parent's message is posted before the signal's receivers run.
    PostMessage(parent(), kMsgSliderTrack, id_, position_, this);
    emit Tracked(id_, position_);
    if (mode_ == FollowThumb)
        fillEnd_ = position_;
    update();
}

void SkinSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    tracking_ = true;  // the widget has the mouse until the button is released
    Track(event->position().toPoint().x());
    event->accept();
}

void SkinSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    Track(event->position().toPoint().x());
    event->accept();
}

void SkinSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button ends a drag it began; other buttons pass through.
    if (!tracking_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    tracking_ = false;
    PostMessage(parent(), kMsgSliderReleased, id_, 0, this);
    emit Released(id_);
    event->accept();
}

void SkinSlider::MoveTo(int value) {
    if (tracking_)
        return;
    // Clamped between the smaller and larger bound, so a reversed range also works. The release is
    // reported at once because no drag follows.
    position_ = qBound(qMin(minimum_, maximum_), value, qMax(minimum_, maximum_));
    if (mode_ == FollowThumb)
        fillEnd_ = position_;
    update();
    PostMessage(parent(), kMsgSliderTrack, id_, position_, this);
    emit Tracked(id_, position_);
    PostMessage(parent(), kMsgSliderReleased, id_, 0, this);
    emit Released(id_);
}

void SkinSlider::keyPressEvent(QKeyEvent* event) {
    // The step is a hundredth of the range but at least 1: range 0..1000 steps by 10 and pages by
    // 100, while range 0..50 steps by 1. Targets past the ends are clamped by MoveTo.
    const int step = qMax(1, (maximum_ - minimum_) / 100);
    int target = position_;
    switch (event->key()) {
    case Qt::Key_Left: case Qt::Key_Down: target -= step; break;
    case Qt::Key_Right: case Qt::Key_Up: target += step; break;
    case Qt::Key_PageDown: target -= 10 * step; break;
    case Qt::Key_PageUp: target += 10 * step; break;
    case Qt::Key_Home: target = minimum_; break;
    case Qt::Key_End: target = maximum_; break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
    MoveTo(target);
}

}  // namespace reel
