// A push button drawn from a picture strip of four equal states side by side:
// 0 normal, 1 hover, 2 pressed or selected, 3 disabled. Space, Return and
// Enter press it when it has the focus, which a ring shows when it came
// from the keyboard; screen readers name it by its tool tip.
#pragma once

#include "controls/Skin.h"

#include <QAbstractButton>

namespace reel {

// The background patch of a control at logical rectangle `r` of its parent:
// taken from the nearest SkinDialog among the parent's ancestors (null
// picture when there is none).
SkinPicture PatchFromDialog(const QWidget* parent, const QRect& r);

class SkinButton : public QAbstractButton {
    Q_OBJECT

public:
    enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    explicit SkinButton(QWidget* parent = nullptr);

    // Loads the strip, takes the background patch under (x, y) and moves the
    // button there with width = strip width / 4 and height = strip height.
    // A missing picture leaves the button undrawn at (x, y) with its current
    // size, still clickable; false then.
    bool SetImage(const QString& fileNameOrPath, int x, int y);
    // The same with the parent's background given explicitly.
    bool SetImage(const QString& fileNameOrPath, int x, int y, const SkinPicture& parentBackground);

    // State 0..3 and the selected flag (pages set both to 1 on the button of
    // the open page and to 0 on the others).
    void SetState(int state);
    bool IsSelected() const { return selected_; }
    void SetSelected(bool selected);
    void SetPageOpen(bool open) {
        SetState(open ? Hover : Normal);
        SetSelected(open);
    }

    // The state drawn now: 3 when disabled, 2 when pushed or selected, else
    // the current state.
    int DrawnState() const;

    // Cursor shown over the button (a hand by default).
    void SetCursorShape(Qt::CursorShape shape);

    const SkinPicture& Strip() const { return strip_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SkinPicture strip_;
    SkinPicture patch_;
    int state_ = Normal;
    bool selected_ = false;
    Qt::CursorShape cursor_ = Qt::PointingHandCursor;
};

}  // namespace reel
