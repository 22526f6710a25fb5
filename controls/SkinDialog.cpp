/*
 * Implements the skinned window base. SetSkin loads the background and fixes the window size.
 * paintEvent redraws dirty areas from a pixmap of that background built at the current device
 * pixel ratio. The three mouse handlers move the window when a left press lands on a point that
 * IsDragPoint accepts, outside every rectangle given to ExcludeFromDrag.
 */
#include "controls/SkinDialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace reel {

SkinDialog::SkinDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Every role set: the desktop theme does not reach the skin's controls.
    setPalette(SkinPalette());
    setFont(SkinFont(12));
}

bool SkinDialog::SetSkin(const QString& fileNameOrPath) {
    // Dropped on every call so the next paint rebuilds it from the new picture.
    cache_ = QPixmap();
    if (!skin_.Load(fileNameOrPath)) {
        update();
        return false;
    }
    setFixedSize(skin_.size());
    update();
    return true;
}

bool SkinDialog::IsDragPoint(const QPoint& p) const {
    if (!rect().contains(p))
        return false;
    for (const QRect& r : excluded_)
        if (r.contains(p))
            return false;
    return true;
}

void SkinDialog::CenterOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void SkinDialog::paintEvent(QPaintEvent* event) {
    if (skin_.isNull())
        return;
    const qreal dpr = devicePixelRatioF();
    // Rebuilt only when absent or when the ratio differs: at ratio 2 an 800 x 590 skin gives a
    // 1600 x 1180 pixmap.
    if (cache_.isNull() || cache_.devicePixelRatio() != dpr) {
        cache_ = QPixmap(skin_.size() * dpr);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::transparent);
        QPainter p(&cache_);
        skin_.Draw(p, skin_.rect(), skin_.rect());
    }
    QPainter painter(this);
    const QRect dirty = event->rect().intersected(skin_.rect());
    // The dirty rectangle is in logical pixels; the source rectangle scales it into the pixmap's
    // device pixels, so (10, 10, 50, 20) at ratio 2 reads (20, 20, 100, 40).
    const QRectF from(dirty.x() * dpr, dirty.y() * dpr, dirty.width() * dpr, dirty.height() * dpr);
    painter.drawPixmap(QRectF(dirty), cache_, from);
}

void SkinDialog::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !IsDragPoint(p)) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager moves the window where it can; otherwise follow the
    // mouse ourselves.
    if (QWindow* w = windowHandle(); w && w->startSystemMove())
        return;
    dragging_ = true;
    // Kept relative to the frame's top-left so each move keeps the press point under the mouse.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void SkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

}  // namespace reel
