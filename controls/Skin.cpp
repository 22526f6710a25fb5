/*
 * Skin helpers for posting messages, choosing the font and palette, finding skin files, drawing
 * focus rings and keeping tool-tip key hints with accessible names. SkinPicture holds a 1x image
 * and an optional @2x twin that is exactly twice the size. Copy crops both in step, and Draw picks
 * one by the painter's device pixel ratio, mapping logical source rects into that image's pixels.
 */
#include "controls/Skin.h"

#include "controls/Messages.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QWidget>

namespace reel {

void PostMessage(QObject* receiver, int n, qint64 wParam, qint64 lParam, QObject* source) {
    // A null receiver drops the message; otherwise the posted event belongs to Qt's event queue.
    if (receiver)
        QCoreApplication::postEvent(receiver, new MessageEvent(n, wParam, lParam, source));
}

QFont SkinFont(int pixelHeight, int weight) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelHeight);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QString SkinFileName(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString FindSkin(const QString& fileNameOrPath) {
    const QString name = SkinFileName(fileNameOrPath);
    // Only the bare name is searched, so a directory in the argument has no effect.
    if (name.isEmpty())
        return {};
    return QString::fromStdString(FindSkinFile(name.toStdString()));
}

QPalette SkinPalette() {
    const QColor text = kStaticTextColor;
    const QColor window(0xf1, 0xf4, 0xf8);
    const QColor button(0xee, 0xf1, 0xf5);
    // windowText, button, light, dark, mid, text, brightText, base, window
    QPalette palette(text, button, Qt::white, QColor(0x9a, 0xa6, 0xb4), QColor(0xc4, 0xcd, 0xd8), text, Qt::white,
                     Qt::white, window);
    palette.setColor(QPalette::Midlight, QColor(0xf7, 0xf9, 0xfb));
    palette.setColor(QPalette::Shadow, QColor(0x5a, 0x64, 0x70));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf7, 0xfa));
    palette.setColor(QPalette::Highlight, QColor(0xd5, 0xe4, 0xfa));
    palette.setColor(QPalette::HighlightedText, QColor(0x1d, 0x4f, 0xa3));
    palette.setColor(QPalette::Link, QColor(0x1d, 0x4f, 0xa3));
    palette.setColor(QPalette::LinkVisited, QColor(0x1d, 0x4f, 0xa3));
    palette.setColor(QPalette::PlaceholderText, QColor(0x76, 0x7f, 0x8a));
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, text);
    const QColor disabled(0x8a, 0x92, 0x9c);
    // Text in the four text roles turns one grey when disabled, and disabled fields take the
    // window colour below.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

bool ShowsFocusRing(const QWidget* widget) {
    // The window gets WA_KeyboardFocusChange once focus has moved by keyboard, so focus given by
    // mouse alone shows no ring.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void DrawFocusRing(QPainter& painter, const QWidget* widget, const QRect& r) {
    if (!ShowsFocusRing(widget))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kFocusRingColor, 2.0));
    painter.setBrush(Qt::NoBrush);
    // Inset by one pixel so the 2-pixel pen stays inside r.
    painter.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 3, 3);
    painter.restore();
}

namespace {

constexpr char kKeyHint[] = "reelKeyHint";

// " (Ctrl+O)" for the hint `keys`.
QString HintSuffix(const QString& keys) { return QStringLiteral(" (") + keys + QLatin1Char(')'); }

// The tool tip without the key hint of `widget`.
QString TipName(const QWidget* widget) {
    QString tip = widget->toolTip();
    const QString keys = widget->property(kKeyHint).toString();
    // Strips only a suffix matching the stored hint exactly. Example: tip "Open (Ctrl+O)" with
    // hint "Ctrl+O" gives "Open".
    if (!keys.isEmpty() && tip.endsWith(HintSuffix(keys)))
        tip.chop(HintSuffix(keys).size());
    return tip;
}

}  // namespace

void NameFromToolTip(QWidget* widget) {
    static const char kFromTip[] = "reelNameFromToolTip";
    // A name set elsewhere is kept; one that came from the tool tip (flagged) is refreshed on each
    // call.
    if (!widget->accessibleName().isEmpty() && !widget->property(kFromTip).toBool())
        return;
    widget->setAccessibleName(TipName(widget));
    widget->setProperty(kFromTip, true);
}

void SetKeyHint(QWidget* widget, const QString& keys) {
    // Read before the new hint is stored, so the old suffix is stripped and repeated calls do not
    // stack suffixes.
    const QString name = TipName(widget);
    widget->setProperty(kKeyHint, keys);
    widget->setToolTip(keys.isEmpty() ? name : name + HintSuffix(keys));
    NameFromToolTip(widget);
}

SkinPicture::SkinPicture(QImage scale1, QImage scale2)
    : image1_(std::move(scale1)), image2_(std::move(scale2)) {
    image1_.setDevicePixelRatio(1.0);
    if (!image2_.isNull())
        image2_.setDevicePixelRatio(2.0);
}

bool SkinPicture::Load(const QString& fileNameOrPath) {
    // Cleared first so any failure leaves a null picture rather than stale images.
    image1_ = QImage();
    image2_ = QImage();
    const QString path = FindSkin(fileNameOrPath);
    if (path.isEmpty() || !image1_.load(path))
        return false;
    image1_.setDevicePixelRatio(1.0);
    const QFileInfo info(path);
    const QString twin = info.path() + QLatin1Char('/') + info.completeBaseName() +
                         QStringLiteral("@2x.") + info.suffix();
    // A twin of any other size is dropped, since Copy and Draw assume exactly double coordinates.
    if (QFileInfo::exists(twin) && image2_.load(twin) && image2_.size() == image1_.size() * 2)
        image2_.setDevicePixelRatio(2.0);
    else
        image2_ = QImage();
    return true;
}

const QImage& SkinPicture::ForScale(qreal dpr) const {
    return (dpr > 1.0 && !image2_.isNull()) ? image2_ : image1_;
}

SkinPicture SkinPicture::Copy(const QRect& r) const {
    const QRect part = r.intersected(rect());
    if (isNull() || part.isEmpty())
        return {};
    QImage c2;
    if (!image2_.isNull())
        c2 = image2_.copy(QRect(part.topLeft() * 2, part.size() * 2));
    return SkinPicture(image1_.copy(part), c2);
}

void SkinPicture::Draw(QPainter& painter, const QRect& target, const QRect& source) const {
    if (isNull() || target.isEmpty() || source.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage& image = ForScale(dpr);
    const qreal k = image.devicePixelRatio();
    // Source is logical; with the 2x image, k is 2 and (5,5,10,10) becomes (10,10,20,20) in image
    // pixels.
    const QRectF from(source.x() * k, source.y() * k, source.width() * k, source.height() * k);
    // Smoothing is turned on only when the image is scaled, either by ratio or by a size change.
    if (k != dpr || target.size() != source.size())
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(target), image, from);
}

}  // namespace reel
