/*
 * Shows a one-picture start-up window. Create loads and centres it, ShowSplash puts it up and
 * paints it at once, and a key or mouse press hides it and emits Dismissed.
 */
#include "controls/SplashScreen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace reel {

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Strong focus lets key presses reach the window, so a key can dismiss it.
    setFocusPolicy(Qt::StrongFocus);
}

bool SplashScreen::Create(const QString& fileNameOrPath) {
    if (!picture_.Load(fileNameOrPath))
        return false;
    setFixedSize(picture_.size());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    return true;
}

void SplashScreen::ShowSplash() {
    if (!IsValid())
        return;
    show();
    raise();
    activateWindow();
    repaint();
    // Painting and pending events are handled now, so the picture appears even if the caller then
    // runs long work without returning to the event loop.
    QCoreApplication::processEvents();
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    picture_.Draw(painter, QPoint(0, 0));
}

void SplashScreen::Dismiss() {
    // A hidden window returns early, so Dismissed is emitted once per showing.
    if (!isVisible())
        return;
    hide();
    emit Dismissed();
}

void SplashScreen::keyPressEvent(QKeyEvent* event) {
    event->accept();
    Dismiss();
}

void SplashScreen::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Dismiss();
}

}  // namespace reel
