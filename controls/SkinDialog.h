// Base of every skinned window: background picture, size from the picture,
// no frame, dragged by its background.
#pragma once

#include "controls/Skin.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QVector>

namespace reel {

class SkinDialog : public QDialog {
    Q_OBJECT

public:
    explicit SkinDialog(QWidget* parent = nullptr);

    // Loads the background picture and gives the window its size. A missing
    // picture leaves the window unpainted and its size as it was; false then.
    bool SetSkin(const QString& fileNameOrPath);
    const SkinPicture& Skin() const { return skin_; }

    // The part of the background under the logical rectangle `r`; what a
    // transparent control draws beneath itself. Dialogs that paint more than
    // the picture (page panels) override it.
    virtual SkinPicture BackgroundPatch(const QRect& r) const { return skin_.Copy(r); }

    // Presses inside these rectangles do not drag the window (video areas).
    void ExcludeFromDrag(const QRect& r) { excluded_.push_back(r); }
    // True when a press at `p` (window pixels) drags the window.
    bool IsDragPoint(const QPoint& p) const;

    // Centres the window on the screen it is on (or the primary screen).
    void CenterOnScreen();

    // Minimises the window (the skinned minimise button).
    void Minimize() { setWindowState(windowState() | Qt::WindowMinimized); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SkinPicture skin_;
    QPixmap cache_;  // the background at the window's device pixel ratio
    QVector<QRect> excluded_;
    bool dragging_ = false;
    QPoint dragOffset_;  // press point relative to the window's top-left
};

}  // namespace reel
