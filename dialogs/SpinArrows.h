// Up and down arrows beside an edit field (its buddy): a press on the upper
// half adds one to the buddy's number, on the lower half takes one away,
// within a range; holding the button repeats, and the mouse wheel steps too.
// The buddy's text is rewritten, so its text-change signal reports the step.
#pragma once

#include <QBasicTimer>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace reel {

class SpinArrows : public QWidget {
    Q_OBJECT

public:
    explicit SpinArrows(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy) { buddy_ = buddy; }
    // Limited to 16-bit values.
    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }

    // Adds `delta` to the buddy's number, kept within the range.
    void Step(int delta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QLineEdit> buddy_;
    int minimum_ = 0;
    int maximum_ = 100;
    int pressed_ = 0;  // +1 upper arrow held, -1 lower, 0 none
    QBasicTimer repeat_;
};

}  // namespace reel
