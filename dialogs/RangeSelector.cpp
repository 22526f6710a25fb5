/*
 * Implements a two-thumb range bar whose start_ and end_ are fractions from 0 to 1 along the
 * track. SelectThumbLeft maps them to pixel thumb positions, and StartPosition and EndPosition map
 * them to integers between minimum_ and maximum_. A left press picks a thumb, and each move turns
 * the pointer x into a new fraction through SelectDragFraction. Each move then repaints, tells the
 * linked slider, posts kMsgRangeChanged to the parent and emits RangeChanged. SetUp copies the
 * background under the current geometry, so it belongs after the widget is placed.
 */
#include "dialogs/RangeSelector.h"

#include "controls/SkinButton.h"
#include "controls/Messages.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace reel {

// The travel is the width minus one thumb. Example: width 200, thumb 11, fraction 0.5 gives 189 ×
// 0.5, truncated to 94.
int SelectThumbLeft(int width, int thumbWidth, float fraction) {
    return static_cast<int>(static_cast<float>(width - thumbWidth) * fraction);
}

// Takes the pointer as the thumb's centre, clamps it so the start thumb stays left of the end
// thumb and the end thumb right of the start thumb, then measures it from half a thumb in.
float SelectDragFraction(int x, int state, int width, int thumbWidth, int startRight, int endLeft) {
    const int half = thumbWidth / 2;
    // Clearing the low bit makes usable equal width minus two halves for odd and even thumbs
    // alike, so x = half maps to 0 and x = width − half maps to 1.
    const int usable = width - (thumbWidth & ~1);
    // A thumb as wide as the track or wider leaves nothing to drag along; returning 0 avoids
    // dividing by zero or a negative.
    if (usable <= 0)
        return 0.0f;
    if (state == RangeSelector::kStartThumb) {
        x = std::max(x, half);
        x = std::min(x, endLeft - half);
    } else {
        x = std::min(x, width - half);
        x = std::max(x, startRight + half);
    }
    // Example: width 200, thumb 11 gives half 5 and usable 190. Dragging the start thumb to x 100
    // with endLeft 150 keeps x within 5..145, so the fraction is 95 / 190 = 0.5.
    return std::clamp(static_cast<float>(x - half) / static_cast<float>(usable), 0.0f, 1.0f);
}

RangeSelector::RangeSelector(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // Mouse tracking lets moves without a button update the cursor. The opaque-paint attribute
    // lets Qt skip erasing, since paintEvent fills the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RangeSelector::SetUp(const SkinPicture& background) {
    startImage_.Load(QStringLiteral("select.png"));
    endImage_.Load(QStringLiteral("selectright.png"));
    // With no background picture given, the patch is taken from the parent dialog at this widget's
    // rectangle.
    background_ = background.isNull() ? PatchFromDialog(parentWidget(), geometry()) : background.Copy(geometry());
    update();
}

void RangeSelector::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void RangeSelector::SetFractions(float start, float end) {
    // A negative argument leaves that fraction unchanged, so one thumb can be set alone; values
    // above 1 are cut to 1. Only the linked slider is told; no RangeChanged is emitted.
    if (start >= 0.0f)
        start_ = std::min(start, 1.0f);
    if (end >= 0.0f)
        end_ = std::min(end, 1.0f);
    update();
    TellLinkedSlider();
}

int RangeSelector::StartPosition() const {
    // Example: range 0..1000 with start_ 0.25 gives 250; the cast truncates toward zero.
    return minimum_ + static_cast<int>(start_ * static_cast<float>(maximum_ - minimum_));
}

int RangeSelector::EndPosition() const {
    return minimum_ + static_cast<int>(end_ * static_cast<float>(maximum_ - minimum_));
}

int RangeSelector::ThumbWidth() const {
    // Without pictures the thumbs are squares, still draggable.
    return startImage_.isNull() ? height() : startImage_.width();
}

QRect RangeSelector::ThumbRect(float fraction) const {
    const int w = ThumbWidth();
    return QRect(SelectThumbLeft(width(), w, fraction), 0, w, height());
}

QRect RangeSelector::StartThumbRect() const { return ThumbRect(start_); }
QRect RangeSelector::EndThumbRect() const { return ThumbRect(end_); }

void RangeSelector::TellLinkedSlider() {
    // Acts only while a slider is linked; the message carries the current start and end positions.
    if (linked_)
        PostMessage(linked_.data(), kMsgRangeToSlider, StartPosition(), EndPosition(), this);
}

void RangeSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!background_.isNull())
        background_.Draw(painter, QPoint(0, 0));
    else if (QWidget* parent = parentWidget())
        painter.fillRect(rect(), parent->palette().window());
    if (!startImage_.isNull())
        startImage_.Draw(painter, StartThumbRect().topLeft());
    if (!endImage_.isNull())
        endImage_.Draw(painter, EndThumbRect().topLeft());
}

void RangeSelector::UpdateCursor(const QPoint& p) {
    // The resize cursor stays for the whole drag, even when the pointer leaves the thumbs.
    if (drag_ != kNoDrag || StartThumbRect().contains(p) || EndThumbRect().contains(p))
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
}

void RangeSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    const QRect startThumb = StartThumbRect();
    const QRect endThumb = EndThumbRect();
    // Thumbs on top of each other (an empty range): the right half of the
    // pair takes the end thumb, so either can still be moved.
    if (startThumb.contains(p) && !(endThumb.contains(p) && p.x() >= endThumb.center().x()))
        drag_ = kStartThumb;
    else if (endThumb.contains(p))
        drag_ = kEndThumb;
    else
        drag_ = kNoDrag;
    event->accept();
}

void RangeSelector::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    UpdateCursor(p);
    if (drag_ == kNoDrag) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The other thumb bounds the drag: the start thumb's right edge plus one for the end thumb,
    // and the end thumb's left edge for the start thumb.
    const float fraction = SelectDragFraction(p.x(), drag_, width(), ThumbWidth(), StartThumbRect().right() + 1,
                                              EndThumbRect().left());
    if (drag_ == kStartThumb)
        start_ = fraction;
    else
        end_ = fraction;
    update();
    TellLinkedSlider();
    PostMessage(parentWidget(), kMsgRangeChanged, StartPosition(), EndPosition(), this);
    emit RangeChanged(StartPosition(), EndPosition());
    event->accept();
}

void RangeSelector::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        drag_ = kNoDrag;
    UpdateCursor(event->position().toPoint());
    event->accept();
}

}  // namespace reel
