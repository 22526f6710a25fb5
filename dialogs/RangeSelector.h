// The trim range selector: two thumbs ("select.png" for the start,
// "selectright.png" for the end) on a strip of the window's skin, drawn
// under the editor's position slider.
//
// Each thumb stands for a fraction 0..1 of the strip: its left edge is
// trunc((width − thumb width) × fraction). Dragging a thumb moves it with the
// mouse, never over the other thumb; after each movement the selector posts
// kMsgRangeChanged (start, end positions in the range, 0..1000 in the
// editor) to its parent, emits RangeChanged with the same values, and posts
// kMsgRangeToSlider to a linked slider when one is set. SetFractions moves
// the thumbs without telling the parent.
//
// The selector takes a copy of the skin under it when set up, and composes
// each paint from that copy and the two thumbs. User-interface thread only.
#pragma once

#include "controls/Skin.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace reel {

// Left edge of a thumb `thumbWidth` wide at `fraction` of a strip `width` wide.
int SelectThumbLeft(int width, int thumbWidth, float fraction);
// The fraction of a thumb dragged to x: the start thumb (state 1) stays right
// of the strip's start and left of `endLeft`, the end thumb (state 2) left of
// the strip's end and right of `startRight`.
float SelectDragFraction(int x, int state, int width, int thumbWidth, int startRight, int endLeft);

class RangeSelector : public QWidget {
    Q_OBJECT

public:
    enum DragState { kNoDrag = 0, kStartThumb = 1, kEndThumb = 2 };

    explicit RangeSelector(QWidget* parent = nullptr);

    // Loads the two thumb pictures and takes the skin under the selector's
    // geometry from `background` (the parent window's picture; a null one:
    // from the nearest skinned dialog).
    void SetUp(const SkinPicture& background = {});
    // Receives kMsgRangeToSlider; null for none.
    void SetLinkedSlider(QObject* slider) { linked_ = slider; }

    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }

    // A negative value leaves that fraction as it is.
    void SetFractions(float start, float end);
    float StartFraction() const { return start_; }
    float EndFraction() const { return end_; }
    // The fractions as positions of the range.
    int StartPosition() const;
    int EndPosition() const;

    QRect StartThumbRect() const;
    QRect EndThumbRect() const;
    int ThumbWidth() const;
    int Dragging() const { return drag_; }

signals:
    void RangeChanged(int start, int end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect ThumbRect(float fraction) const;
    void UpdateCursor(const QPoint& p);
    void TellLinkedSlider();

    SkinPicture startImage_;
    SkinPicture endImage_;
    SkinPicture background_;
    QPointer<QObject> linked_;
    int minimum_ = 0;
    int maximum_ = 1000;
    float start_ = 0.0f;
    float end_ = 1.0f;
    int drag_ = kNoDrag;
};

}  // namespace reel
