// skingen: draws every picture of the skin.
//
//   skingen --out DIR               writes each picture and its "@2x" twin
//                                   into DIR
//   skingen --icons DIR             writes the program's icon as
//                                   DIR/NxN/apps/reelconv.png, 16 to 256
//   skingen --contact-sheet FILE    puts every picture on one labelled page
//   skingen --list                  prints the file names
//
// The options combine. Files are replaced atomically, so a reader never sees
// half a picture.
#include "Images.h"
#include "Paint.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

using skingen::SkinImage;

// Allocates `image.size * scale` pixels, for example 200×80 for a 100×40 picture at scale 2. It
// sets the device pixel ratio to `scale` so the draw callback keeps working in logical pixels and
// the painter does the enlarging. The background fill comes before any painting, so a transparent
// background stays transparent in the premultiplied format.
QImage Render(const SkinImage& image, int scale) {
    QImage out(image.size * scale, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(image.background);
    QPainter p(&out);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    image.draw(p);
    p.end();
    // Resetting the ratio to 1 makes the returned image report its plain pixel size to the saver
    // and to `drawImage` in the contact sheet.
    out.setDevicePixelRatio(1.0);
    return out;
}

// Chooses the encoder from the file suffix, ignoring case. BMP and JPG are converted to RGB888
// first, which drops alpha; JPG is written at quality 92. Every other suffix is written as PNG.
// QSaveFile writes to a temporary file and only replaces `path` on commit, so a failed save leaves
// any earlier file untouched.
bool Save(const QImage& image, const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool ok = false;
    if (suffix == QLatin1String("bmp"))
        ok = image.convertToFormat(QImage::Format_RGB888).save(&file, "BMP");
    else if (suffix == QLatin1String("jpg"))
        ok = image.convertToFormat(QImage::Format_RGB888).save(&file, "JPG", 92);
    else
        ok = image.save(&file, "PNG");
    // Commit happens only after the encoder succeeded; otherwise the temporary file is discarded
    // when `file` goes out of scope.
    return ok && file.commit();
}

// Stops at the first picture that cannot be written, returning false. Files already written stay
// in place.
bool WriteAll(const std::vector<SkinImage>& images, const QString& dir) {
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "skingen: cannot create %s\n", qPrintable(dir));
        return false;
    }
    for (const SkinImage& image : images) {
        const QString path = dir + QLatin1Char('/') + image.name;
        if (!Save(Render(image, 1), path)) {
            std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
            return false;
        }
        const QFileInfo info(path);
        const QString twin = dir + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
        if (!Save(Render(image, 2), twin)) {
            std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(twin));
            return false;
        }
    }
    return true;
}

// Squares are counted from the top-left corner of `r`, so each box starts on a white square. For
// example, the cell one square right of the corner has an index sum of 1, which is odd, so it is
// grey. The clip trims the partial squares at the right and bottom edges.
void Checkerboard(QPainter& p, const QRectF& r) {
    p.save();
    p.setClipRect(r);
    p.fillRect(r, QColor(0xff, 0xff, 0xff));
    for (int y = int(r.top()); y < r.bottom(); y += 8)
        for (int x = int(r.left()); x < r.right(); x += 8)
            if (((x - int(r.left())) / 8 + (y - int(r.top())) / 8) % 2)
                p.fillRect(QRect(x, y, 8, 8), QColor(0xe9, 0xec, 0xf0));
    p.restore();
}

// Works in two passes. The first lays out every box and so learns the page height. The second
// allocates a page of exactly that height and paints headings, checkerboards, pictures and labels.
bool ContactSheet(const std::vector<SkinImage>& images, const QString& path) {
    const int pageWidth = 1700, margin = 24, gap = 18, maxWidth = 820, labelHeight = 30;
    struct Placed { const SkinImage* image; QRect box; qreal k; };
    std::vector<std::pair<QString, std::vector<Placed>>> groups;
    for (const SkinImage& image : images) {
        // A new section starts whenever the group differs from the previous image's group. Only
        // consecutive images share a heading, and a group that reappears later gets a second
        // section.
        if (groups.empty() || groups.back().first != image.group)
            groups.push_back({image.group, {}});
        // Wide pictures are shrunk to 820 pixels: a 1640-pixel-wide picture gets k = 0.5 and is
        // shown 820 wide. Narrower pictures keep k = 1.
        const qreal k = image.size.width() > maxWidth ? qreal(maxWidth) / image.size.width() : 1.0;
        groups.back().second.push_back({&image, QRect(QPoint(), (QSizeF(image.size) * k).toSize()), k});
    }
    // Lay out: each group starts a new section; items flow left to right.
    int y = margin + 40;
    std::vector<std::pair<QString, int>> headings;
    for (auto& [name, items] : groups) {
        headings.push_back({name, y});
        y += 34;
        int x = margin, rowHeight = 0;
        for (Placed& it : items) {
            // Each slot is at least 190 pixels wide so its label fits, even under a tiny picture.
            const int w = qMax(it.box.width(), 190);
            // Wraps only when the row already holds something, so a slot wider than the free space
            // is still placed at the left margin rather than looping.
            if (x + w > pageWidth - margin && x > margin) {
                x = margin;
                y += rowHeight + labelHeight + gap;
                rowHeight = 0;
            }
            it.box.moveTo(x, y);
            x += w + gap;
            rowHeight = qMax(rowHeight, it.box.height());
        }
        // Moves past the last row, its label strip and the gap, plus 16 extra pixels before the
        // next heading.
        y += rowHeight + labelHeight + gap + 16;
    }
    QImage sheet(pageWidth, y + margin, QImage::Format_RGB32);
    sheet.fill(QColor(0xf7, 0xf8, 0xfa));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    skingen::DrawText(p, QRectF(margin, margin - 6, 1200, 36), Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("Reel Converter skin \u2014 %1 pictures").arg(images.size()),
                      skingen::Font(22, QFont::Bold), QColor(39, 39, 39));
    for (const auto& [name, top] : headings) {
        skingen::DrawText(p, QRectF(margin, top, 800, 26), Qt::AlignLeft | Qt::AlignVCenter, name,
                          skingen::Font(16, QFont::DemiBold), skingen::color::kAccent);
        p.fillRect(QRect(margin, top + 28, pageWidth - 2 * margin, 1), QColor(0xd5, 0xdb, 0xe3));
    }
    for (const auto& [name, items] : groups) {
        for (const Placed& it : items) {
            Checkerboard(p, it.box);
            p.drawImage(QRectF(it.box), Render(*it.image, 1));
            p.setPen(QColor(0xc9, 0xd0, 0xd9));
            p.setBrush(Qt::NoBrush);
            p.drawRect(it.box.adjusted(-1, -1, 0, 0));
            QString label = QStringLiteral("%1  %2\u00d7%3").arg(it.image->name).arg(it.image->size.width())
                                .arg(it.image->size.height());
            // For example, k = 0.5 adds "(shown at 50%)" to the name and logical size.
            if (it.k != 1.0)
                label += QStringLiteral("  (shown at %1%)").arg(qRound(it.k * 100));
            skingen::DrawText(p, QRectF(it.box.left(), it.box.bottom() + 4, qMax(it.box.width(), 190), 18),
                              Qt::AlignLeft | Qt::AlignVCenter, label, skingen::Font(11), QColor(0x4a, 0x52, 0x5e));
        }
    }
    p.end();
    QSaveFile file(path);
    // The short-circuit leaves the file uncommitted when encoding fails, so an existing sheet
    // survives.
    return file.open(QIODevice::WriteOnly) && sheet.save(&file, "PNG") && file.commit();
}

// The program's icon at `size` pixels, drawn as desktop/reelconv.svg draws
// it on its 256-unit canvas: a rounded blue square holding a white reel.
QImage AppIcon(int size) {
    // Everything below is drawn on a 256-unit canvas scaled by size/256; at 16 pixels one unit is
    // 0.0625 pixels.
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size / 256.0, size / 256.0);
    p.setPen(Qt::NoPen);
    p.setBrush(skingen::color::kAccent);
    p.drawRoundedRect(QRectF(16, 16, 224, 224), 56, 56);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(128, 128), 74, 74);
    p.setBrush(skingen::color::kAccent);
    // Five holes lie 72° apart on a circle of radius 40 around the centre. The first is at −π/2,
    // so one hole sits straight above the hub.
    for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * 2 * M_PI / 5;
        p.drawEllipse(QPointF(128 + 40 * std::cos(a), 128 + 40 * std::sin(a)), 17.4, 17.4);
    }
    p.drawEllipse(QPointF(128, 128), 9.6, 9.6);
    p.end();
    return out;
}

// DIR/NxN/apps/reelconv.png for the icon-theme sizes.
bool WriteIcons(const QString& dir) {
    // Stops at the first size whose folder or file cannot be written. Sizes already written stay.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        if (!QDir().mkpath(folder) || !Save(AppIcon(size), folder + QStringLiteral("/reelconv.png"))) {
            std::fprintf(stderr, "skingen: cannot write the %dx%d icon into %s\n", size, size, qPrintable(folder));
            return false;
        }
    }
    return true;
}

// Registers two font files with Qt. The returned ids are not checked, so a missing file simply
// adds no font.
void LoadFonts() {
    for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                          "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
        QFontDatabase::addApplicationFont(QString::fromUtf8(f));
}

}  // namespace

// Without a display the offscreen platform is chosen, unless the caller already set one. Exit
// codes are 2 for bad usage and 1 for a failed write.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LoadFonts();
    const QStringList args = app.arguments().mid(1);
    QString outDir, sheet, iconDir;
    bool list = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // An option that needs a value but is the last argument falls through to the usage error,
        // as does any unknown word.
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            outDir = args[++i];
        else if (args[i] == QLatin1String("--contact-sheet") && i + 1 < args.size())
            sheet = args[++i];
        else if (args[i] == QLatin1String("--icons") && i + 1 < args.size())
            iconDir = args[++i];
        else if (args[i] == QLatin1String("--list"))
            list = true;
        else {
            std::fprintf(stderr, "usage: skingen [--out DIR] [--icons DIR] [--contact-sheet FILE.png] [--list]\n");
            return 2;
        }
    }
    // Icons are written before the check that some option was given, so `--icons` alone is a valid
    // call.
    if (!iconDir.isEmpty() && !WriteIcons(iconDir))
        return 1;
    if (outDir.isEmpty() && sheet.isEmpty() && !list && iconDir.isEmpty()) {
        std::fprintf(stderr, "usage: skingen [--out DIR] [--icons DIR] [--contact-sheet FILE.png] [--list]\n");
        return 2;
    }
    // The pictures are built once and shared by the list, the files and the sheet, in that order.
    // A failed `--out` stops before the sheet is made.
    const std::vector<SkinImage> images = skingen::AllImages();
    if (list)
        for (const SkinImage& image : images)
            std::printf("%s\n", qPrintable(image.name));
    if (!outDir.isEmpty() && !WriteAll(images, outDir))
        return 1;
    if (!sheet.isEmpty() && !ContactSheet(images, sheet)) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(sheet));
        return 1;
    }
    return 0;
}
