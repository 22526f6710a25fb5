// A horizontal slider drawn from three pictures: a background, a fill drawn
// over a value range, and the thumb ("thumb.png").
//
// Mode 1 (default): the fill runs from the minimum to the thumb and follows
// it. Mode 2: the fill is an independent range (a trim range).
//
// While the left button is down the slider reports each position to its
// parent: the posted message kMsgSliderTrack (id, position) and the signal
// Tracked; on release kMsgSliderReleased (id, the slider as source) and
// Released. Positions dragged past either end are clamped to the range.
//
// A slider given a focus policy by its owner moves by the keyboard: Left and
// Right (Down and Up) by a hundredth of the range, Page Up and Page Down by a
// tenth, Home and End to the ends; each step reports as a drag released at
// the new place does. Other keys go on to the parent.
#pragma once

#include "controls/Skin.h"

#include <QWidget>

namespace reel {

class SkinSlider : public QWidget {
    Q_OBJECT

public:
    enum Mode { FollowThumb = 1, Range = 2 };

    explicit SkinSlider(QWidget* parent = nullptr);

    // Loads "thumb.png" and the two pictures and gives the slider the
    // background's size. False when the background is missing (the slider
    // keeps its size and works undrawn).
    bool SetImages(const QString& background, const QString& fill);

    void SetId(int id) { id_ = id; }
    void SetMode(int mode) { mode_ = mode == Range ? Range : FollowThumb; }

    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }

    // Fill range; each value is taken only when not negative, and nothing
    // changes while the slider holds the mouse.
    void SetFillRange(int start, int end);
    int FillStart() const { return fillStart_; }
    int FillEnd() const { return fillEnd_; }

    // Fill end = value; in FollowThumb mode also the thumb.
    void SetValue(int value);
    void SetPos(int position);
    int Pos() const { return position_; }

    // Moves the thumb to `value` (clamped to the range) as a drag released
    // there would: the track and release messages and signals follow. For
    // the keyboard and for screen readers.
    void MoveTo(int value);

    // True while the left button is held on the slider (it has the mouse).
    bool IsTracking() const { return tracking_; }

    // Value for a press at x (0..width, clamped).
    int ValueAt(int x) const;
    // Left edge of the thumb for the current position.
    int ThumbX() const;

public slots:
    // The range selector's message: unless tracking, fill start = start when
    // not negative, fill end = end when not negative.
    void RangeToSlider(int start, int end);

signals:
    void Tracked(int id, int position);
    void Released(int id);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int ColumnOf(int value) const;
    void Track(int x);

    SkinPicture background_;
    SkinPicture fill_;
    SkinPicture thumb_;
    int id_ = 0;
    int mode_ = FollowThumb;
    int minimum_ = 0;
    int maximum_ = 100;
    int fillStart_ = 0;
    int fillEnd_ = 0;
    int position_ = 0;
    bool tracking_ = false;
};

}  // namespace reel
