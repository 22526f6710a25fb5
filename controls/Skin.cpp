#include "controls/Skin.h"

#include "controls/Messages.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QWidget>

namespace reel {

void PostMessage(QObject* receiver, int n, qint64 wParam, qint64 lParam, QObject* source) {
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
    if (name.isEmpty())
        return {};
    return QString::fromStdString(FindSkinFile(name.toStdString()));
}

bool ShowsFocusRing(const QWidget* widget) {
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void DrawFocusRing(QPainter& painter, const QWidget* widget, const QRect& r) {
    if (!ShowsFocusRing(widget))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kFocusRingColor, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 3, 3);
    painter.restore();
}

void NameFromToolTip(QWidget* widget) {
    static const char kFromTip[] = "reelNameFromToolTip";
    if (!widget->accessibleName().isEmpty() && !widget->property(kFromTip).toBool())
        return;
    widget->setAccessibleName(widget->toolTip());
    widget->setProperty(kFromTip, true);
}

SkinPicture::SkinPicture(QImage scale1, QImage scale2)
    : image1_(std::move(scale1)), image2_(std::move(scale2)) {
    image1_.setDevicePixelRatio(1.0);
    if (!image2_.isNull())
        image2_.setDevicePixelRatio(2.0);
}

bool SkinPicture::Load(const QString& fileNameOrPath) {
    image1_ = QImage();
    image2_ = QImage();
    const QString path = FindSkin(fileNameOrPath);
    if (path.isEmpty() || !image1_.load(path))
        return false;
    image1_.setDevicePixelRatio(1.0);
    const QFileInfo info(path);
    const QString twin = info.path() + QLatin1Char('/') + info.completeBaseName() +
                         QStringLiteral("@2x.") + info.suffix();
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
    const QRectF from(source.x() * k, source.y() * k, source.width() * k, source.height() * k);
    if (k != dpr || target.size() != source.size())
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(target), image, from);
}

}  // namespace reel
