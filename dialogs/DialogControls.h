// Helpers the secondary dialogs share for their controls: labels placed so
// their text fits, skinned buttons, and the 12-pixel font on fields.
#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QString>

class QWidget;

namespace reel {

class SkinButton;
class SkinLabel;

// The rectangle a label of `text` needs when its place is `r`: wider when the
// text is wider (growing to the right for left-aligned text, to both sides
// for centred text, to the left for right-aligned text) and taller when the
// font is taller (around the same middle). `r` itself when the text fits.
QRect FitLabelRect(const QFontMetrics& metrics, const QString& text, const QRect& r, Qt::Alignment alignment);

// A label of `text` at `r` (fitted as above) with the given alignment and
// its background patch taken from the dialog.
SkinLabel* AddLabel(QWidget* parent, const QString& text, const QRect& r, Qt::Alignment alignment = Qt::AlignLeft);

// `text` with each decimal point between two digits written as the user's
// locale writes it ("29.97 fps" shows as "29,97 fps" in German), so that the
// numbers of every dialog follow one convention. The texts themselves are
// made with ".".
QString LocalDecimals(const QString& text);

// A skinned button with `image` at (x, y) and a tool tip.
SkinButton* AddSkinButton(QWidget* parent, const char* image, int x, int y, const QString& tip = {});

}  // namespace reel
