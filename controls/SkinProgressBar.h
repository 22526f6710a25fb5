// A progress bar: white, the skin picture tiled over the done fraction from
// the left, and the percentage ("%d%%", truncated) centred.
#pragma once

#include "controls/Skin.h"

#include <QWidget>

namespace reel {

class SkinProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit SkinProgressBar(QWidget* parent = nullptr);

    // Loads the picture and gives the bar the picture's height; false (and
    // no fill drawn) when it is missing.
    bool SetImage(const QString& fileNameOrPath);

    void SetRange(int minimum, int maximum);
    void SetPos(int position);
    int Pos() const { return position_; }
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }

    // (position - minimum) * 100 / (maximum - minimum), within 0..100; 0 for
    // an empty range.
    double Percent() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkinPicture tile_;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

}  // namespace reel
