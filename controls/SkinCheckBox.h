// A check box drawn over the skin: a 15-pixel box at the left edge, the text
// 20 pixels to the right, single line, vertically centred, no background.
#pragma once

#include <QCheckBox>

namespace reel {

class SkinCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit SkinCheckBox(QWidget* parent = nullptr);
    SkinCheckBox(const QString& text, QWidget* parent = nullptr);

    // The square the box is drawn in.
    QRect BoxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

}  // namespace reel
