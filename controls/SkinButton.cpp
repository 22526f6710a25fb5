/*
 * Implements the four-state picture button. SetImage loads the strip, copies the background patch
 * under the button's rectangle and sets its geometry. paintEvent draws that patch, then the strip
 * quarter picked by DrawnState, then the focus ring. Entering and leaving switch the resting state
 * between hover and normal, while the pressed and disabled looks come from QAbstractButton's own
 * flags.
 */
#include "controls/SkinButton.h"

#include "controls/SkinDialog.h"

#include <QKeyEvent>
#include <QPainter>

namespace reel {

// Stops at the first SkinDialog or top-level window. The rectangle is shifted by the parent's
// offset in that dialog, so r at (10, 5) on a panel placed at (21, 88) reads the dialog background
// at (31, 93).
SkinPicture PatchFromDialog(const QWidget* parent, const QRect& r) {
    for (const QWidget* w = parent; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<const SkinDialog*>(w)) {
            const QPoint origin = parent->mapTo(dialog, QPoint(0, 0));
            return dialog->BackgroundPatch(r.translated(origin));
        }
        if (w->isWindow())
            break;
    }
    return {};
}

SkinButton::SkinButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(cursor_);
    setAttribute(Qt::WA_Hover, true);
}

bool SkinButton::SetImage(const QString& fileNameOrPath, int x, int y) {
    const bool loaded = strip_.Load(fileNameOrPath);
    // A 288-pixel strip gives a 72-pixel button; when loading fails, the current size is kept.
    const QSize size = loaded ? QSize(strip_.width() / 4, strip_.height()) : this->size();
    patch_ = PatchFromDialog(parentWidget(), QRect(QPoint(x, y), size));
    setGeometry(x, y, size.width(), size.height());
    update();
    return loaded;
}

bool SkinButton::SetImage(const QString& fileNameOrPath, int x, int y,
                         const SkinPicture& parentBackground) {
    const bool loaded = strip_.Load(fileNameOrPath);
    const QSize size = loaded ? QSize(strip_.width() / 4, strip_.height()) : this->size();
    patch_ = parentBackground.Copy(QRect(QPoint(x, y), size));
    setGeometry(x, y, size.width(), size.height());
    update();
    return loaded;
}

void SkinButton::SetState(int state) {
    // SetState(7) clamps to 3 and draws the disabled quarter.
    state_ = qBound(0, state, 3);
    update();
}

void SkinButton::SetSelected(bool selected) {
    selected_ = selected;
    update();
}

int SkinButton::DrawnState() const {
    if (!isEnabled())
        return Disabled;
    if (isDown() || selected_)
        return Pressed;
    return state_;
}

void SkinButton::SetCursorShape(Qt::CursorShape shape) {
    cursor_ = shape;
    setCursor(shape);
}

QSize SkinButton::sizeHint() const {
    return strip_.isNull() ? QSize(0, 0) : QSize(strip_.width() / 4, strip_.height());
}

bool SkinButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTipChange)
        NameFromToolTip(this);
    return QAbstractButton::event(event);
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!patch_.isNull())
        patch_.Draw(painter, QPoint(0, 0));
    if (!strip_.isNull()) {
        // On a 288-pixel strip the pressed state reads from x = 2 * 72 = 144.
        const int w = strip_.width() / 4;
        strip_.Draw(painter, QRect(0, 0, w, strip_.height()),
                    QRect(DrawnState() * w, 0, w, strip_.height()));
    }
    DrawFocusRing(painter, this, rect());
}

void SkinButton::keyPressEvent(QKeyEvent* event) {
    // Only unmodified Return and Enter click here; Space and modified keys go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}


void SkinButton::enterEvent(QEnterEvent* event) {
    setCursor(cursor_);
    state_ = Hover;
    update();
    QAbstractButton::enterEvent(event);
}

void SkinButton::leaveEvent(QEvent* event) {
    state_ = Normal;
    setCursor(Qt::ArrowCursor);
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace reel
