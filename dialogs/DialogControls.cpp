/*
 * Builds the label and button widgets of the secondary dialogs and adapts their text.
 * LocalDecimals rewrites decimal points for the current locale, FitLabelRect grows a label's place
 * to its text, and AddLabel and AddSkinButton create the skinned widgets under their parent.
 */
#include "dialogs/DialogControls.h"

#include <QLocale>

#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"

namespace reel {

QString LocalDecimals(const QString& text) {
    const QString point = QLocale().decimalPoint();
    if (point == QLatin1String(".")) return text;
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a point with a digit on both sides changes: with a comma locale "29.97 fps" becomes
        // "29,97 fps", while ".5" and "v.2" stay as they are.
        const bool between = i > 0 && i + 1 < text.size() && text[i - 1].isDigit() && text[i + 1].isDigit();
        if (text[i] == QLatin1Char('.') && between) shown += point;
        else shown += text[i];
    }
    return shown;
}

QRect FitLabelRect(const QFontMetrics& metrics, const QString& text, const QRect& r, Qt::Alignment alignment) {
    QRect fitted = r;
    // Two pixels are added to the text width; a centred label 50 wide whose text needs 70 moves
    // its left edge 10 to the left and becomes 70 wide.
    const int need = metrics.horizontalAdvance(text) + 2;
    if (need > r.width()) {
        const int extra = need - r.width();
        if (alignment & Qt::AlignHCenter)
            fitted.setLeft(r.left() - extra / 2);
        else if (alignment & Qt::AlignRight)
            fitted.setLeft(r.left() - extra);
        fitted.setWidth(need);
    }
    const int height = metrics.height();
    if (height > r.height()) {
        fitted.setTop(r.top() - (height - r.height()) / 2);
        fitted.setHeight(height);
    }
    return fitted;
}

SkinLabel* AddLabel(QWidget* parent, const QString& text, const QRect& r, Qt::Alignment alignment) {
    auto* label = new SkinLabel(text, parent);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setGeometry(FitLabelRect(QFontMetrics(label->font()), text, r, alignment));
    label->TakeBackground();
    return label;
}

SkinButton* AddSkinButton(QWidget* parent, const char* image, int x, int y, const QString& tip) {
    auto* button = new SkinButton(parent);
    button->SetImage(QString::fromUtf8(image), x, y);
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}

}  // namespace reel
