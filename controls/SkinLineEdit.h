// A line edit framed by a one-pixel line in a colour given by the owner.
#pragma once

#include <QColor>
#include <QLineEdit>

namespace reel {

class SkinLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit SkinLineEdit(QWidget* parent = nullptr);

    void SetFrameColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor frame_{112, 112, 112};
};

}  // namespace reel
