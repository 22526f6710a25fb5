// The start-up picture ("starup.jpg"): a frameless window centred on the
// screen; any key or mouse-button press hides it.
#pragma once

#include "controls/Skin.h"

#include <QWidget>

namespace reel {

class SplashScreen : public QWidget {
    Q_OBJECT

public:
    explicit SplashScreen(QWidget* parent = nullptr);

    // Loads the picture, sizes the window to it and centres it. False when
    // the picture is missing: there is nothing to show then.
    bool Create(const QString& fileNameOrPath = QStringLiteral("starup.jpg"));
    bool IsValid() const { return !picture_.isNull(); }

    // Shows the window (when valid) and paints it at once.
    void ShowSplash();

signals:
    void Dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Dismiss();

    SkinPicture picture_;
};

}  // namespace reel
