// A label: its background patch, then its text (left-aligned unless the
// label's alignment says otherwise) in RGB(39, 39, 39) with the 12-pixel
// interface font, vertically centred on one line.
#pragma once

#include "controls/Skin.h"

#include <QLabel>

namespace reel {

class SkinLabel : public QLabel {
    Q_OBJECT

public:
    explicit SkinLabel(QWidget* parent = nullptr);
    SkinLabel(const QString& text, QWidget* parent = nullptr);

    // Takes the background patch under the label's current geometry from the
    // nearest skinned dialog.
    void TakeBackground();
    void SetBackgroundPatch(const SkinPicture& patch);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkinPicture patch_;
};

}  // namespace reel
