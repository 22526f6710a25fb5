/*
 * Builds every image the skin generator produces. Each SkinImage entry pairs a file name and pixel
 * size with a drawing callback, a background colour and a group label. AllImages fills one vector
 * in a fixed group order by calling one Add function per group. Multi-state buttons go through
 * Strip, which makes an image four cells wide and hands a per-cell drawer to DrawStrip; every
 * other image draws straight onto the whole image with one callback. Each table row's values are
 * copied into its lambda's captures, because the tables are locals that end when the Add function
 * returns, while the callbacks stay in the vector.
 */
#include "Images.h"

#include "Paint.h"
#include "controls/SkinLayout.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace skingen {

namespace {

namespace L = reel::layout;

using Draw = std::function<void(QPainter&)>;
// Background for every picker bitmap, set in AddPicker's bmp helper, where the other groups mostly
// use a transparent background.
const QColor kPaneWhite(254, 254, 254);

// Four cells side by side in one row at the cell's height: a 113x48 toolbar cell gives a 452x48
// strip.
QSize StripSize(QSize cell) { return QSize(cell.width() * 4, cell.height()); }

// Wraps a per-cell drawer into a whole-image SkinImage of StripSize(cell). The state drawer
// receives a rectangle and an int, and every caller here passes that int on as the button drawer's
// state argument.
SkinImage Strip(const QString& name, QSize cell, const std::function<void(QPainter&, QRectF, int)>& state,
                const QString& group) {
    // cell and state are captured by value, so the stored callback keeps its own copy of the
    // drawer after the caller's temporary lambda is gone.
    return {name, StripSize(cell), [cell, state](QPainter& p) { DrawStrip(p, cell, state); }, Qt::transparent, group};
}

// ---------------------------------------------------------------- buttons

void AddButtons(std::vector<SkinImage>& out) {
    const QString g = QStringLiteral("Buttons");
    // Toolbar buttons: each row becomes a strip of 113x48 cells drawn by ToolbarButton with the
    // row's icon and label.
    struct Tool { const char* name; Icon icon; const char* label; };
    const Tool tools[] = {
        {"addfile.png", Icon::Plus, "Add File"},     {"crop.png", Icon::Crop, "Crop"},
        {"trim.png", Icon::Trim, "Trim"},            {"clearall2.png", Icon::Trash, "Clear"},
        {"Preferences.png", Icon::Gear, "Preferences"}, {"help.png", Icon::Help, "Help"},
        {"file.png", Icon::File, "File"},            {"edit.png", Icon::Edit, "Edit"},
        {"clip.png", Icon::Film, "Clip"},            {"option.png", Icon::Sliders, "Option"},
    };
    for (const Tool& t : tools) {
        const Icon icon = t.icon;
        const QString label = QString::fromUtf8(t.label);
        out.push_back(Strip(QString::fromUtf8(t.name), {113, 48},
                            [icon, label](QPainter& p, QRectF r, int s) { ToolbarButton(p, r, s, icon, label); }, g));
    }

    // Round 38x38 buttons. primary is true only for play and pause, and RoundButton receives it as
    // its last argument.
    struct Round { const char* name; Icon icon; bool primary; };
    const Round rounds[] = {
        {"back.png", Icon::Previous, false}, {"play.png", Icon::Play, true},     {"pause.png", Icon::Pause, true},
        {"stop.png", Icon::Stop, false},     {"next.png", Icon::Next, false},    {"snap.png", Icon::Camera, false},
        {"open.png", Icon::FolderOpen, false}, {"nextframe.png", Icon::SeekStart, false},
        {"makein.png", Icon::MarkIn, false}, {"makeout.png", Icon::MarkOut, false},
    };
    for (const Round& t : rounds) {
        const Icon icon = t.icon;
        const bool primary = t.primary;
        out.push_back(Strip(QString::fromUtf8(t.name), {38, 38},
                            [icon, primary](QPainter& p, QRectF r, int s) { RoundButton(p, r, s, icon, primary); }, g));
    }

    // Labelled buttons each carry their own cell size. primary picks PrimaryButton or
    // SecondaryButton in the loop below.
    struct Labelled { const char* name; int w, h; Icon icon; const char* label; bool primary; };
    const Labelled labelled[] = {
        {"rename.png", 110, 28, Icon::Pencil, "Rename", false},
        {"properties.png", 110, 28, Icon::Info, "Properties", false},
        {"move up.png", 110, 28, Icon::ArrowUp, "Move Up", false},
        {"move down.png", 110, 28, Icon::ArrowDown, "Move Down", false},
        {"remove.png", 110, 28, Icon::Minus, "Remove", false},
        {"clear all.png", 110, 28, Icon::Trash, "Clear All", false},
        {"check all.png", 110, 28, Icon::CheckAll, "Check All", false},
        {"uncheck all.png", 110, 28, Icon::UncheckAll, "Uncheck All", false},
        {"settings.png", 88, 24, Icon::Gear, "Settings", false},
        {"browse.png", 88, 24, Icon::Folder, "Browse", false},
        {"openfolder.png", 88, 24, Icon::FolderOpen, "Open", false},
        {"ok2.png", 72, 28, Icon::None, "OK", true},
        {"yes.png", 72, 28, Icon::None, "Yes", true},
        {"no.png", 72, 28, Icon::None, "No", false},
        {"cancel.png", 72, 28, Icon::None, "Cancel", false},
        {"Cancel.png", 72, 28, Icon::None, "Cancel", false},
        {"Pause2.png", 72, 28, Icon::None, "Pause", false},
        {"continue2.png", 72, 28, Icon::None, "Continue", true},
        {"delete.png", 72, 28, Icon::None, "Delete", false},
        {"default.png", 72, 28, Icon::None, "Default", false},
        {"save as.png", 72, 28, Icon::None, "Save As", false},
        {"ok.png", 56, 22, Icon::None, "Apply", false},
        {"reset.png", 72, 22, Icon::None, "Reset", false},
        {"browse2.png", 76, 22, Icon::None, "Browse", false},
        {"open2.png", 76, 22, Icon::None, "Open", false},
    };
    for (const Labelled& t : labelled) {
        const Icon icon = t.icon;
        const QString label = QString::fromUtf8(t.label);
        const bool primary = t.primary;
        // Font size follows the cell height: cells 22 pixels tall or less get 11.5 and taller ones
        // get 12. So ok.png (56x22) uses 11.5, and rename.png (110x28) uses 12.
        const qreal px = t.h <= 22 ? 11.5 : 12;
        out.push_back(Strip(QString::fromUtf8(t.name), {t.w, t.h},
                            [=](QPainter& p, QRectF r, int s) {
                                if (primary)
                                    PrimaryButton(p, r, s, icon, label, px);
                                else
                                    SecondaryButton(p, r, s, icon, label, px);
                            }, g));
    }

    // Tab strips. The bool passed to TabButton is true for the two 52x24 tabs and false for the
    // two 84x30 ones.
    out.push_back(Strip(QStringLiteral("crop2.png"), {52, 24},
                        [](QPainter& p, QRectF r, int s) { TabButton(p, r, s, QStringLiteral("Crop"), true); }, g));
    out.push_back(Strip(QStringLiteral("trim2.png"), {52, 24},
                        [](QPainter& p, QRectF r, int s) { TabButton(p, r, s, QStringLiteral("Trim"), true); }, g));
    out.push_back(Strip(QStringLiteral("general.png"), {84, 30},
                        [](QPainter& p, QRectF r, int s) { TabButton(p, r, s, QStringLiteral("General"), false); }, g));
    out.push_back(Strip(QStringLiteral("options.png"), {84, 30},
                        [](QPainter& p, QRectF r, int s) { TabButton(p, r, s, QStringLiteral("Options"), false); }, g));
    // min.png and close.png share WindowButton on 16x16 cells and differ only in the bool.
    out.push_back(Strip(QStringLiteral("min.png"), {16, 16},
                        [](QPainter& p, QRectF r, int s) { WindowButton(p, r, s, false); }, g));
    out.push_back(Strip(QStringLiteral("close.png"), {16, 16},
                        [](QPainter& p, QRectF r, int s) { WindowButton(p, r, s, true); }, g));
    // The two largest strips. The 104x104 cell gives a 416x104 image, and the 489x241 drop-zone
    // cell gives 1956x241.
    out.push_back(Strip(QStringLiteral("star.png"), {104, 104},
                        [](QPainter& p, QRectF r, int s) { BigStartButton(p, r, s); }, g));
    out.push_back(Strip(QStringLiteral("addfilebig.png"), {489, 241},
                        [](QPainter& p, QRectF r, int s) { DropZoneButton(p, r, s); }, g));
}

// ---------------------------------------------------------------- sliders and bars

void Track(QPainter& p, qreal w, const QColor& c) {
    // Draws a 4-pixel-tall rounded bar across the full width from y 7 to 11, so it sits centred in
    // the 18-pixel-tall slider images. save and restore return the painter's pen, brush and hints
    // to the state the caller left them in.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, 7, w, 4), 2, 2);
    p.restore();
}

void AddSliders(std::vector<SkinImage>& out) {
    const QString g = QStringLiteral("Sliders and bars");
    struct S { const char* back; const char* fill; int w; QColor fillColor; };
    // Each slider row yields two images of the same size: a grey back track and a filled track in
    // the row's colour. Both come from Track, so the bars line up exactly.
    const S sliders[] = {
        {"sliderbk_main1.png", "sliderbk_main2.png", 285, color::kAccent},
        {"sliderbk_crop1.png", "sliderbk_crop2.png", 748, QColor(0x6f, 0x9f, 0xea)},
        {"sliderbk1.png", "sliderbk2.png", 140, color::kAccent},
    };
    for (const S& s : sliders) {
        const int w = s.w;
        const QColor fillColor = s.fillColor;
        out.push_back({QString::fromUtf8(s.back), {w, 18}, [w](QPainter& p) { Track(p, w, QColor(0xd3, 0xda, 0xe3)); },
                       Qt::transparent, g});
        out.push_back({QString::fromUtf8(s.fill), {w, 18}, [w, fillColor](QPainter& p) { Track(p, w, fillColor); },
                       Qt::transparent, g});
    }
    // Thumb: first a translucent black circle of radius 7.2, centred 0.8 pixels below the knob, as
    // a shadow. Then the white knob of radius 6 with a 2-pixel accent ring, centred at (8, 9) in
    // the 16x18 image.
    out.push_back({QStringLiteral("thumb.png"), {16, 18}, [](QPainter& p) {
                       p.setRenderHint(QPainter::Antialiasing, true);
                       p.setPen(Qt::NoPen);
                       p.setBrush(QColor(0, 0, 0, 38));
                       p.drawEllipse(QPointF(8, 9.8), 7.2, 7.2);
                       p.setPen(QPen(color::kAccent, 2));
                       p.setBrush(Qt::white);
                       p.drawEllipse(QPointF(8, 9), 6, 6);
                   }, Qt::transparent, g});
    // Two mirror-image selection handles, select.png and selectright.png, share one outline and
    // differ only in the white mark.
    for (bool right : {false, true}) {
        out.push_back({right ? QStringLiteral("selectright.png") : QStringLiteral("select.png"), {18, 18},
                       [right](QPainter& p) {
                           p.setRenderHint(QPainter::Antialiasing, true);
                           // The outline is a rounded box from (1.5, 4.5) to (16.5, 17.5) with a
                           // point rising to (9, 0.5) at the top centre. The half-pixel
                           // coordinates put the 1-pixel border on whole pixel rows and columns.
                           QPainterPath h;
                           h.moveTo(9, 0.5);
                           h.lineTo(13.5, 4.5);
                           h.lineTo(15.5, 4.5);
                           h.quadTo(16.5, 4.5, 16.5, 6.5);
                           h.lineTo(16.5, 15.5);
                           h.quadTo(16.5, 17.5, 14.5, 17.5);
                           h.lineTo(3.5, 17.5);
                           h.quadTo(1.5, 17.5, 1.5, 15.5);
                           h.lineTo(1.5, 6.5);
                           h.quadTo(1.5, 4.5, 3.5, 4.5);
                           h.lineTo(4.5, 4.5);
                           h.closeSubpath();
                           p.setPen(QPen(color::kAccentPressed, 1));
                           p.setBrush(color::kAccent);
                           p.drawPath(h);
                           p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                           QPainterPath b;
                           // The white mark is an open bracket spanning x 7.5 to 10.5. For the
                           // left handle it opens to the right, like "[", and for the right handle
                           // it opens to the left, like "]".
                           if (!right) {
                               b.moveTo(10.5, 7.5);
                               b.lineTo(7.5, 7.5);
                               b.lineTo(7.5, 14.5);
                               b.lineTo(10.5, 14.5);
                           } else {
                               b.moveTo(7.5, 7.5);
                               b.lineTo(10.5, 7.5);
                               b.lineTo(10.5, 14.5);
                               b.lineTo(7.5, 14.5);
                           }
                           p.drawPath(b);
                       }, Qt::transparent, g});
    }
    // Two progress tiles: which == 1 gives a blue gradient and 2 gives a green one, with the name
    // becoming progress1.png or progress2.png.
    for (int which : {1, 2}) {
        const QColor top = which == 1 ? QColor(0x93, 0xbb, 0xf4) : QColor(0xab, 0xe0, 0xc9);
        const QColor bottom = which == 1 ? QColor(0x74, 0xa5, 0xee) : QColor(0x86, 0xcf, 0xae);
        out.push_back({QStringLiteral("progress%1.png").arg(which), {16, 18}, [top, bottom](QPainter& p) {
                           QLinearGradient lg(0, 0, 0, 18);
                           lg.setColorAt(0, top);
                           lg.setColorAt(1, bottom);
                           p.fillRect(QRectF(0, 0, 16, 18), lg);
                           p.setRenderHint(QPainter::Antialiasing, true);
                           // Clipping keeps the stripes, which reach past the tile, inside the
                           // 16x18 image.
                           p.setClipRect(QRectF(0, 0, 16, 18));
                           QColor stripe(255, 255, 255, 40);
                           p.setPen(Qt::NoPen);
                           p.setBrush(stripe);
                           // Each band is a parallelogram leaning 18 pixels right over the
                           // 18-pixel height (bottom edge x to x+8, top edge x+18 to x+26). So
                           // bands must start left of the tile to cover its left side. The starts
                           // -32, -16, 0 and 16 repeat every 16 pixels, the tile's width, so
                           // copies placed side by side continue the stripes without a break.
                           for (int x = -32; x < 32; x += 16) {
                               QPainterPath band;
                               band.moveTo(x, 18);
                               band.lineTo(x + 8, 18);
                               band.lineTo(x + 26, 0);
                               band.lineTo(x + 18, 0);
                               band.closeSubpath();
                               p.drawPath(band);
                           }
                       }, Qt::transparent, g});
    }
}

// ---------------------------------------------------------------- windows

void Line(QPainter& p, qreal x1, qreal y1, qreal x2, qreal y2, const QColor& c = color::kLine) {
    // Draws an axis-aligned hairline as a filled rectangle from the smaller to the larger
    // coordinate, at least 1 pixel thick each way. For example, Line(p, 20, 421, 480, 421) fills a
    // 460x1 rectangle at (20, 421) in the default color::kLine.
    p.fillRect(QRectF(qMin(x1, x2), qMin(y1, y2), qMax(1.0, qAbs(x2 - x1)), qMax(1.0, qAbs(y2 - y1))), c);
}

// Paints the main dialog background: the frame, a white band from y 29 to 86 closed by a rule at y
// 86, then the preview, job-list and output-settings cards with their fixed labels and field
// frames. Positions mix L::main layout constants with literal coordinates, so both must move
// together when the layout changes.
void MainWindow(QPainter& p) {
    const QSize size = L::main::kSize;
    WindowFrame(p, size, QString());
    // The band starts at x 1 and is 2 pixels narrower than the window, leaving the first and last
    // columns as WindowFrame left them.
    p.fillRect(QRectF(1, 29, size.width() - 2, 57), Qt::white);
    Line(p, 1, 86, size.width() - 1, 86);
    // Preview card: video, position slider, transport buttons.
    Card(p, QRectF(8, 90, 297, 380));
    VideoArea(p, QRectF(L::main::kPreviewVideo), QStringLiteral("Preview"));
    // A short vertical divider from y 360 to 389 inside the preview card.
    Line(p, 197, 360, 197, 389);
    DrawText(p, QRectF(16, 404, 281, 56), Qt::AlignCenter | Qt::TextWordWrap,
             QStringLiteral("Select a file in the list to preview it.\nTrim or crop it before converting."),
             Font(11.5), color::kTextMuted);
    // Job list card with its buttons under the list.
    Card(p, QRectF(309, 89, 486, 381));
    Line(p, 311, 407, 792, 407);
    // Output settings.
    Card(p, QRectF(8, 477, 786, 106));
    DrawText(p, QRectF(L::main::kProfileLabel), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Profile:"),
             Font(12, QFont::DemiBold), color::kText);
    DrawText(p, QRectF(L::main::kOutputLabel), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Output:"),
             Font(12, QFont::DemiBold), color::kText);
    const QRectF profile(L::main::kProfileControl);
    FieldFrame(p, profile);
    // The chevron is a 16x16 icon placed 21 pixels in from the profile control's right edge and 4
    // below its top, so it follows kProfileControl if that moves.
    DrawIcon(p, Icon::ChevronDown, QRectF(profile.right() - 21, profile.top() + 4, 16, 16), color::kIcon, 1.6);
    FieldFrame(p, QRectF(100, 533, 319, 22));
    Line(p, 662, 490, 662, 571);
}

// Trim & Crop dialog: one large card holding two equal 380x284 video areas side by side (Original
// at x 14, Output at x 406). It also has a speaker icon, full-width rules at y 456 and 552, and a
// rounded grey pill at (38, 463).
void CropWindow(QPainter& p) {
    WindowFrame(p, L::kCropSize, QStringLiteral("Trim & Crop"));
    Card(p, QRectF(8, 34, 784, 416));
    VideoArea(p, QRectF(14, 70, 380, 284), QStringLiteral("Original"));
    VideoArea(p, QRectF(406, 70, 380, 284), QStringLiteral("Output"));
    DrawIcon(p, Icon::Speaker, QRectF(603, 414, 18, 18), color::kIcon, 1.5);
    Line(p, 16, 456, 784, 456);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe3, 0xe8, 0xef));
    p.drawRoundedRect(QRectF(38, 463, 110, 28), 7, 7);
    p.restore();
    Line(p, 16, 552, 784, 552);
}

// Converting dialog: the dark rounded panel from (12, 38) is filled first, and VideoArea is then
// drawn over it at C::kPreview.
void ConvertingWindow(QPainter& p) {
    namespace C = L::converting;
    WindowFrame(p, C::kSize, QString());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(color::kVideo);
    p.drawRoundedRect(QRectF(12, 38, 476, 278), 8, 8);
    p.restore();
    VideoArea(p, QRectF(C::kPreview), QStringLiteral("Live preview"));
    // Each bar gets a 1-pixel kLineStrong border by filling the bar grown by 1 on every side, then
    // filling the bar itself white. A 200x10 bar at (20, 330) gets a 202x12 fill at (19, 329).
    for (const QRect& bar : {C::kProgressFile, C::kProgressTotal}) {
        p.fillRect(QRectF(bar.adjusted(-1, -1, 1, 1)), color::kLineStrong);
        p.fillRect(QRectF(bar), Qt::white);
    }
    Card(p, QRectF(12, 396, 476, 72));
    Line(p, 20, 421, 480, 421);
    Line(p, 20, 443, 480, 443);
    Line(p, 12, 538, 488, 538);
}

void PreferencesWindow(QPainter& p) {
    WindowFrame(p, L::kPreferencesSize, QStringLiteral("Preferences"));
    Line(p, 21, 80, 561, 80);
}

// One background serves both preferences panels over a full-panel card. general selects the accent
// bars (y 4, 132, 210 against 9, 144) and the section rules (y 118 and 198 against 118 alone).
// Rules run from x 24 to 24 pixels short of the right edge.
void PreferencesPanel(QPainter& p, bool general) {
    const QSize s = L::kPreferencesPanelSize;
    Card(p, QRectF(0, 0, s.width(), s.height()));
    const QList<int> bars = general ? QList<int>{4, 132, 210} : QList<int>{9, 144};
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(color::kAccent);
    for (int y : bars)
        p.drawRoundedRect(QRectF(29, y, 3, 14), 1.5, 1.5);
    p.restore();
    for (int y : general ? QList<int>{118, 198} : QList<int>{118})
        Line(p, 24, y, s.width() - 24, y);
}

// Properties dialog: two cards, each marked with a 3x14 accent bar at x 52 (y 46 and 216).
// Separator rows run from x 56 to 528: four from y 71 to 155 within the first card's span of 38 to
// 196, and five more from y 241 to 365.
void PropertiesWindow(QPainter& p) {
    WindowFrame(p, L::kPropertiesSize, QStringLiteral("Properties"));
    Card(p, QRectF(40, 38, 504, 158));
    Card(p, QRectF(L::kPropertiesAudioCard));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(color::kAccent);
    p.drawRoundedRect(QRectF(52, 46, 3, 14), 1.5, 1.5);
    p.drawRoundedRect(QRectF(52, 216, 3, 14), 1.5, 1.5);
    p.restore();
    for (int y : {71, 105, 130, 155})
        Line(p, 56, y, 528, y);
    for (int y : {241, 277, 305, 333, 365})
        Line(p, 56, y, 528, y);
}

// Settings dialog: a preset field frame and three cards placed from the L::settings layout.
void SettingsWindow(QPainter& p) {
    namespace S = L::settings;
    WindowFrame(p, S::kSize, QString());
    FieldFrame(p, QRectF(S::kPreset));
    Card(p, QRectF(S::kVideoCard));
    Card(p, QRectF(S::kAudioCard));
    Card(p, QRectF(S::kHelpCard));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(color::kAccent);
    // Each card gets the same accent marker 6 pixels in from its left and 9 down from its top, so
    // moving a card in the layout moves its marker with it.
    for (const QRect& card : {S::kVideoCard, S::kAudioCard, S::kHelpCard})
        p.drawRoundedRect(QRectF(card.left() + 6, card.top() + 9, 3, 14), 1.5, 1.5);
    p.restore();
    Line(p, 28, 104, 240, 104);
    Line(p, 280, 104, 492, 104);
    Line(p, 16, 346, 504, 346);
}

// Message box background drawn without WindowFrame: a white body, a 3-pixel accent strip along the
// top, a pale footer from y 126 to the bottom with a rule on its top edge, and a 1-pixel kEdge
// outline.
void MessageWindow(QPainter& p) {
    const QSize s = L::message::kSize;
    p.fillRect(QRectF(0, 0, s.width(), s.height()), Qt::white);
    p.fillRect(QRectF(0, 0, s.width(), 3), color::kAccent);
    p.fillRect(QRectF(0, 126, s.width(), s.height() - 126), QColor(0xf5, 0xf7, 0xfa));
    Line(p, 0, 126, s.width(), 126);
    p.setPen(QPen(color::kEdge, 1));
    p.setBrush(Qt::NoBrush);
    // The rectangle is one pixel short in width and height, so the 1-pixel outline lands on the
    // first and last pixel rows and columns instead of running past the image.
    p.drawRect(QRectF(0, 0, s.width() - 1, s.height() - 1));
}

// Getting-started strip sized from L::main::kGettingStarted: a title at left, a right-aligned
// muted subtitle, and three numbered steps in equal cells along the bottom.
void GettingStarted(QPainter& p) {
    const QRectF r = QRectF(0, 0, L::main::kGettingStarted.width(), L::main::kGettingStarted.height());
    p.fillRect(r, Qt::white);
    DrawText(p, QRectF(18, 8, 300, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Getting started"),
             Font(15, QFont::DemiBold), color::kText);
    DrawText(p, QRectF(180, 8, r.width() - 198, 26), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("Three steps to a converted file"), Font(11.5), color::kTextMuted);
    const char* steps[] = {"Add your files", "Pick a profile", "Press Start"};
    // Three equal columns across the width, less 12-pixel margins on each side. A 600-pixel-wide
    // strip gives w = 192, with cells at x 12, 204 and 396.
    const qreal w = (r.width() - 24) / 3;
    for (int i = 0; i < 3; ++i) {
        // Each cell is 32 tall and ends 8 pixels above the bottom edge.
        const QRectF cell(12 + i * w, r.height() - 40, w, 32);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(color::kAccentTint2);
        // The circle's centre is 22 pixels into the cell with radius 11. The number is centred in
        // the 22x22 square around it, and the step text starts 18 pixels right of the centre, 44
        // pixels narrower than the cell.
        const QPointF c(cell.left() + 22, cell.center().y());
        p.drawEllipse(c, 11, 11);
        p.restore();
        DrawText(p, QRectF(c.x() - 11, c.y() - 11, 22, 22), Qt::AlignCenter, QString::number(i + 1),
                 Font(12, QFont::Bold), color::kAccentPressed);
        DrawText(p, QRectF(c.x() + 18, cell.top(), w - 44, cell.height()), Qt::AlignLeft | Qt::AlignVCenter,
                 QString::fromUtf8(steps[i]), Font(12.5), color::kText);
    }
}

// Fixed 480x300 splash: a diagonal dark-to-light blue gradient and faint concentric rings centred
// near the bottom-right corner. Over these go a translucent rounded square holding the logo, then
// the title, tagline, status line and version text.
void Splash(QPainter& p) {
    const QRectF r(0, 0, 480, 300);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x16, 0x2a, 0x4a));
    g.setColorAt(1, QColor(0x23, 0x5c, 0xb8));
    p.fillRect(r, g);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Soft rings in the corner.
    p.setBrush(Qt::NoBrush);
    // Five rings with radii 60, 94, 128, 162 and 196 and alpha rising 16, 19, 22, 25, 28, so each
    // outer ring is slightly brighter.
    for (int i = 0; i < 5; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 16 + i * 3), 1.2));
        p.drawEllipse(QPointF(430, 250), 60 + i * 34, 60 + i * 34);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 36));
    p.drawRoundedRect(QRectF(40, 78, 64, 64), 16, 16);
    DrawIcon(p, Icon::Logo, QRectF(48, 86, 48, 48), Qt::white);
    DrawText(p, QRectF(122, 76, 340, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Reel Converter"),
             Font(30, QFont::Bold), Qt::white);
    DrawText(p, QRectF(124, 114, 340, 28), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Convert, trim and crop your videos"), Font(14), QColor(0xd6, 0xe4, 0xfa));
    DrawText(p, QRectF(40, 246, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Starting\u2026"),
             Font(12), QColor(0xc2, 0xd5, 0xf3));
    // "Version " REEL_VERSION is joined at compile time, which only works if the REEL_VERSION
    // macro expands to a string literal.
    DrawText(p, QRectF(300, 246, 140, 20), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Version " REEL_VERSION),
             Font(11), QColor(0xa9, 0xc2, 0xea));
}

// Window backgrounds. Each image's size uses the same layout constant its draw function reads, so
// the two agree; the splash uses 480x300 in both places.
void AddWindows(std::vector<SkinImage>& out) {
    const QString g = QStringLiteral("Windows");
    out.push_back({QStringLiteral("maindlg.png"), L::main::kSize, MainWindow, Qt::transparent, g});
    out.push_back({QStringLiteral("cropbk.png"), L::kCropSize, CropWindow, Qt::transparent, g});
    out.push_back({QStringLiteral("convertingbk.png"), L::converting::kSize, ConvertingWindow, Qt::transparent, g});
    out.push_back({QStringLiteral("ProferencesDlg.png"), L::kPreferencesSize, PreferencesWindow, Qt::transparent, g});
    out.push_back({QStringLiteral("generalbk.png"), L::kPreferencesPanelSize,
                   [](QPainter& p) { PreferencesPanel(p, true); }, Qt::transparent, g});
    out.push_back({QStringLiteral("optionsbk.png"), L::kPreferencesPanelSize,
                   [](QPainter& p) { PreferencesPanel(p, false); }, Qt::transparent, g});
    out.push_back({QStringLiteral("propertiesbk.png"), L::kPropertiesSize, PropertiesWindow, Qt::transparent, g});
    out.push_back({QStringLiteral("setdlgbk.png"), L::settings::kSize, SettingsWindow, Qt::transparent, g});
    out.push_back({QStringLiteral("messagedlg.png"), L::message::kSize, MessageWindow, Qt::transparent, g});
    out.push_back({QStringLiteral("gettingstarted.png"), L::main::kGettingStarted.size(), GettingStarted,
                   Qt::transparent, g});
    // A JPEG has no alpha channel, so the splash gets an opaque background, the same colour as its
    // gradient's first stop.
    out.push_back({QStringLiteral("starup.jpg"), {480, 300}, Splash, QColor(0x16, 0x2a, 0x4a), g});
}

// ---------------------------------------------------------------- picker bitmaps

enum class Device { Tv, Player, PlayerTv, Phone, PhoneKeys, PhoneSlide, Tablet, Handheld, Console, Remote, Gamepad,
                    WidePlayer, Slim };

// Draws one device pictogram in 32x32 coordinates: the body in c with a c.darker(125) border, and
// screens in screen. screenRect saves and restores around its own pen and brush, so the body's pen
// and brush are still set for the shapes after it. Every enumerator has its own case.
void DrawDevice(QPainter& p, Device d, const QColor& c, const QColor& screen) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(c.darker(125), 1));
    p.setBrush(c);
    auto screenRect = [&](QRectF r) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(screen);
        p.drawRoundedRect(r, 1.5, 1.5);
        p.restore();
    };
    switch (d) {
    case Device::Tv:
        p.drawRoundedRect(QRectF(3.5, 6.5, 25, 17), 2.5, 2.5);
        screenRect(QRectF(6, 9, 20, 12));
        p.drawRect(QRectF(13.5, 24, 5, 2.5));
        p.drawRoundedRect(QRectF(9.5, 26.5, 13, 2), 1, 1);
        break;
    case Device::Player:
    // PlayerTv draws the same player, then adds a small dark TV with its own screen over the lower
    // right of the body.
    case Device::PlayerTv:
        p.drawRoundedRect(QRectF(9.5, 3.5, 14, 25), 3.5, 3.5);
        screenRect(QRectF(11.5, 6, 10, 8));
        p.setBrush(Qt::white);
        // A white wheel of radius 4.2 with a hub of radius 1.4 in the body colour.
        p.drawEllipse(QPointF(16.5, 21), 4.2, 4.2);
        p.setBrush(c);
        p.drawEllipse(QPointF(16.5, 21), 1.4, 1.4);
        if (d == Device::PlayerTv) {
            p.setBrush(QColor(0x44, 0x50, 0x5f));
            p.setPen(QPen(QColor(0x44, 0x50, 0x5f).darker(125), 1));
            p.drawRoundedRect(QRectF(17.5, 17.5, 12, 9), 1.5, 1.5);
            screenRect(QRectF(19, 19, 9, 6));
        }
        break;
    case Device::Phone:
    // Slim is a narrower Phone: its body is 11 wide from x 10.5 instead of 13 from 9.5, and its
    // screen is 8 wide instead of 10. Both keep the white dot at the bottom centre.
    case Device::Slim:
        p.drawRoundedRect(QRectF(d == Device::Slim ? 10.5 : 9.5, 2.5, d == Device::Slim ? 11 : 13, 27), 3, 3);
        screenRect(QRectF(d == Device::Slim ? 12 : 11, 6, d == Device::Slim ? 8 : 10, 18));
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(16, 26.8), 1.3, 1.3);
        break;
    case Device::PhoneKeys:
        p.drawRoundedRect(QRectF(8.5, 2.5, 15, 27), 3, 3);
        screenRect(QRectF(10.5, 5, 11, 9));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        // A 4x4 keypad of 2-pixel keys every 2.9 pixels from (10.5, 16.5). The last column ends at
        // x 21.2, inside the body's right edge at 23.5.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                p.drawRoundedRect(QRectF(10.5 + col * 2.9, 16.5 + row * 2.9, 2, 2), 0.5, 0.5);
        break;
    case Device::PhoneSlide:
        p.drawRoundedRect(QRectF(5.5, 8.5, 21, 14), 2.5, 2.5);
        screenRect(QRectF(8, 10.5, 16, 10));
        // The slide-out keyboard is drawn after the body, overlapping its bottom edge, in a
        // lighter shade with the body's border pen.
        p.setPen(QPen(c.darker(125), 1));
        p.setBrush(c.lighter(125));
        p.drawRoundedRect(QRectF(5.5, 21.5, 21, 5), 1.5, 1.5);
        break;
    case Device::Tablet:
        p.drawRoundedRect(QRectF(5.5, 3.5, 21, 26), 3, 3);
        screenRect(QRectF(8, 6, 16, 20));
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(16, 27.6), 1, 1);
        break;
    case Device::Handheld:
        p.drawRoundedRect(QRectF(2.5, 9.5, 27, 13), 6, 6);
        screenRect(QRectF(9.5, 11.5, 13, 9));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 210));
        p.drawEllipse(QPointF(5.8, 16), 1.6, 1.6);
        p.drawEllipse(QPointF(26.2, 16), 1.6, 1.6);
        break;
    case Device::Console:
        // Console and Remote skip screenRect; their details are painted straight in the screen
        // colour.
        p.drawRoundedRect(QRectF(4.5, 9.5, 23, 13), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(screen);
        p.drawRect(QRectF(7, 15, 12, 1.6));
        p.drawEllipse(QPointF(23.5, 16), 1.8, 1.8);
        break;
    case Device::Remote:
        p.drawRoundedRect(QRectF(12.5, 3.5, 7, 25), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(screen);
        p.drawEllipse(QPointF(16, 8.5), 2, 2);
        p.drawRect(QRectF(15, 13, 2, 6));
        p.drawRect(QRectF(13, 15, 6, 2));
        break;
    // The braces give the local pad path its own scope inside the switch.
    case Device::Gamepad: {
        QPainterPath pad;
        pad.moveTo(9, 10.5);
        pad.lineTo(23, 10.5);
        pad.cubicTo(28, 10.5, 30, 22, 27.5, 24.5);
        pad.cubicTo(25, 27, 22, 22, 20, 21);
        pad.lineTo(12, 21);
        pad.cubicTo(10, 22, 7, 27, 4.5, 24.5);
        pad.cubicTo(2, 22, 4, 10.5, 9, 10.5);
        pad.closeSubpath();
        p.drawPath(pad);
        p.setPen(Qt::NoPen);
        p.setBrush(screen);
        p.drawRect(QRectF(8.2, 13.5, 1.8, 5.5));
        p.drawRect(QRectF(6.4, 15.3, 5.5, 1.8));
        p.drawEllipse(QPointF(22.5, 14.6), 1.3, 1.3);
        p.drawEllipse(QPointF(24.8, 17), 1.3, 1.3);
        break;
    }
    case Device::WidePlayer:
        p.drawRoundedRect(QRectF(3.5, 7.5, 25, 17), 3, 3);
        screenRect(QRectF(6, 10, 15, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 210));
        p.drawEllipse(QPointF(24.5, 13), 1.4, 1.4);
        p.drawEllipse(QPointF(24.5, 19), 1.4, 1.4);
        break;
    }
    p.restore();
}

// A file badge with the format's name and, for HD, a corner tag.
void DrawBadge(QPainter& p, const QString& text, const QColor& c, bool hd) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath page;
    page.moveTo(6.5, 2.5);
    page.lineTo(20, 2.5);
    page.lineTo(26.5, 9);
    page.lineTo(26.5, 29.5);
    page.lineTo(6.5, 29.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(0xb9, 0xc3, 0xcf), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(20, 2.5);
    fold.lineTo(20, 9);
    fold.lineTo(26.5, 9);
    p.setBrush(QColor(0xe6, 0xea, 0xf0));
    p.drawPath(fold);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2, 15, 24, 11), 2, 2);
    // The label font shrinks with length: up to three characters get 8.5, four get 7.2 and more
    // get 6.2. So "AVI" gets 8.5, while "DivX" and "HEVC" get 7.2.
    qreal px = text.size() <= 3 ? 8.5 : (text.size() == 4 ? 7.2 : 6.2);
    DrawText(p, QRectF(2, 15, 24, 11), Qt::AlignCenter, text, Font(px, QFont::Bold), Qt::white);
    if (hd) {
        p.setBrush(QColor(0x7a, 0x4f, 0xd0));
        p.drawRoundedRect(QRectF(4.5, 4.5, 13, 8.5), 1.8, 1.8);
        DrawText(p, QRectF(4.5, 4.5, 13, 8.5), Qt::AlignCenter, QStringLiteral("HD"), Font(6.5, QFont::Bold), Qt::white);
    }
    p.restore();
}

// A 22-pixel tile centred in the 32-pixel bitmap, so that tiles stacked in the
// picker's 27-pixel rows keep a gap between them.
void CategoryTile(QPainter& p, const QColor& c, const std::function<void(QPainter&)>& glyph) {
    // Scaling by 22/28 about the centre (16, 16) shrinks the 28-pixel square at (2, 2) to span 5
    // to 27. The glyph is called inside the same scaled space, so glyph code can use the unscaled
    // 32-pixel layout.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(16, 16);
    p.scale(22.0 / 28.0, 22.0 / 28.0);
    p.translate(-16, -16);
    QLinearGradient g(0, 2, 0, 30);
    g.setColorAt(0, c.lighter(112));
    g.setColorAt(1, c);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
    glyph(p);
    p.restore();
}

// Picker bitmaps: 32x32 category tiles, format badges and device icons, plus four bottom bars and
// one small button. The bmp helper gives all of them the kPaneWhite background.
void AddPicker(std::vector<SkinImage>& out) {
    const QString gc = QStringLiteral("Picker: categories");
    const QString gi = QStringLiteral("Picker: items");
    const QString gb = QStringLiteral("Picker: bars");
    auto bmp = [&](const QString& name, QSize size, Draw d, const QString& group) {
        out.push_back({name, size, std::move(d), kPaneWhite, group});
    };
    // Glyph factories return closures that CategoryTile calls inside its scaled space. iconGlyph
    // draws an 18-pixel white icon centred at (16, 16), and textGlyph centres bold white text in
    // the tile square.
    auto iconGlyph = [](Icon icon) {
        return [icon](QPainter& p) { DrawIcon(p, icon, QRectF(7, 7, 18, 18), Qt::white, 1.7); };
    };
    auto textGlyph = [](const QString& text, qreal px) {
        return [text, px](QPainter& p) {
            DrawText(p, QRectF(2, 2, 28, 28), Qt::AlignCenter, text, Font(px, QFont::Bold), Qt::white);
        };
    };
    // deviceGlyph shrinks a white device by a further 0.72 about the centre, about 0.57 of full
    // size once the tile's 22/28 is applied.
    auto deviceGlyph = [](Device d) {
        return [d](QPainter& p) {
            p.save();
            p.translate(16, 16);
            p.scale(0.72, 0.72);
            p.translate(-16, -16);
            DrawDevice(p, d, Qt::white, QColor(0x9a, 0xa6, 0xb5));
            p.restore();
        };
    };
    struct Cat { const char* name; QColor color; std::function<void(QPainter&)> glyph; };
    const Cat cats[] = {
        {"General Video Title.bmp", color::kAccent, iconGlyph(Icon::Film)},
        {"General Audio Title.bmp", QColor(0x1f, 0x9d, 0x8a), iconGlyph(Icon::Music)},
        {"TV Title.bmp", QColor(0x44, 0x50, 0x5f), deviceGlyph(Device::Tv)},
        {"HD Title.bmp", QColor(0x7a, 0x4f, 0xd0), textGlyph(QStringLiteral("HD"), 12)},
        {"iPod Title.bmp", QColor(0xd9, 0x82, 0x2b), deviceGlyph(Device::Player)},
        {"iPad Title.bmp", QColor(0x4a, 0x5a, 0x6b), deviceGlyph(Device::Tablet)},
        {"iPhone Title.bmp", QColor(0x3b, 0x47, 0x56), deviceGlyph(Device::Phone)},
        {"LS Title.bmp", QColor(0x2e, 0x9e, 0x6a), textGlyph(QStringLiteral("LS"), 12)},
        {"Mobile Phone Title.bmp", QColor(0xc2, 0x56, 0x4a), deviceGlyph(Device::PhoneKeys)},
        {"Android Title.bmp", QColor(0x5f, 0xa3, 0x3b), deviceGlyph(Device::Slim)},
        {"Picture Title.bmp", QColor(0xe0, 0xa0, 0x20), iconGlyph(Icon::Play)},
        {"PMP Title.bmp", QColor(0x8a, 0x5c, 0xc7), deviceGlyph(Device::WidePlayer)},
        {"PS3 Title.bmp", QColor(0x2c, 0x3e, 0x66), deviceGlyph(Device::Gamepad)},
        {"PSP Title.bmp", QColor(0x37, 0x41, 0x51), deviceGlyph(Device::Handheld)},
        {"WD Title.bmp", QColor(0x5b, 0x9b, 0xd5), deviceGlyph(Device::Remote)},
        {"XBOX Title.bmp", QColor(0x3c, 0x8d, 0x3c), deviceGlyph(Device::Console)},
        {"Zune Title.bmp", QColor(0xc8, 0x55, 0x3d), deviceGlyph(Device::Player)},
        {"My Title.bmp", QColor(0x4f, 0x6d, 0x8f), textGlyph(QStringLiteral("MY"), 12)},
    };
    for (const Cat& c : cats) {
        const QColor col = c.color;
        const auto glyph = c.glyph;
        bmp(QString::fromUtf8(c.name), {32, 32}, [col, glyph](QPainter& p) { CategoryTile(p, col, glyph); }, gc);
    }

    // Badge colour families: video in the accent colour, plus separate audio, web and HD colours.
    // The 3GPP rows and user.bmp pick their own colours inline.
    const QColor video = color::kAccent, audio(0x1f, 0x9d, 0x8a), web(0xe0, 0x7a, 0x1f), hd(0x7a, 0x4f, 0xd0);
    struct Badge { const char* name; const char* text; QColor color; bool hd; };
    const Badge badges[] = {
        {"ASF.bmp", "ASF", video, false},   {"AVI.bmp", "AVI", video, false},   {"DV.bmp", "DV", video, false},
        {"DVD.bmp", "DVD", video, false},   {"DIVX.bmp", "DivX", video, false}, {"AVC.bmp", "AVC", video, false},
        {"MOV.bmp", "MOV", video, false},   {"MP4.bmp", "MP4", video, false},   {"MPEG.bmp", "MPEG", video, false},
        {"MPEG2.bmp", "MPG2", video, false}, {"WMV.bmp", "WMV", video, false},  {"MKV.bmp", "MKV", video, false},
        {"aac.bmp", "AAC", audio, false},   {"ac3.bmp", "AC3", audio, false},   {"aiff.bmp", "AIFF", audio, false},
        {"m4a.bmp", "M4A", audio, false},   {"mp2.bmp", "MP2", audio, false},   {"mp3.bmp", "MP3", audio, false},
        {"ogg.bmp", "OGG", audio, false},   {"OGG.bmp", "OGG", audio, false},   {"wav.bmp", "WAV", audio, false},
        {"wma.bmp", "WMA", audio, false},   {"flac.bmp", "FLAC", audio, false},
        {"HD ASF.bmp", "ASF", hd, true},    {"HD AVI.bmp", "AVI", hd, true},    {"HD DIVX.bmp", "DivX", hd, true},
        {"HD AVC.bmp", "AVC", hd, true},    {"HD MOV.bmp", "MOV", hd, true},    {"HD MPEG2.bmp", "MPG2", hd, true},
        {"HD MPEG4.bmp", "MP4", hd, true},  {"HD WMV.bmp", "WMV", hd, true},
        {"flv.bmp", "FLV", web, false},     {"swf.bmp", "SWF", web, false},     {"f4v.bmp", "F4V", web, false},
        {"3GPP.bmp", "3GP", QColor(0xc2, 0x56, 0x4a), false},
        {"3GPP2.bmp", "3G2", QColor(0xc2, 0x56, 0x4a), false},
        {"HEVC.bmp", "HEVC", video, false}, {"WEBM.bmp", "VP9", video, false},  {"AV1.bmp", "AV1", video, false},
        {"SAME.bmp", "SRC", video, false},  {"HD HEVC.bmp", "HEVC", hd, true},  {"opus.bmp", "OPUS", audio, false},
        {"user.bmp", "MY", QColor(0x4f, 0x6d, 0x8f), false},
    };
    for (const Badge& b : badges) {
        const QString text = QString::fromUtf8(b.text);
        const QColor col = b.color;
        const bool isHd = b.hd;
        bmp(QString::fromUtf8(b.name), {32, 32}, [text, col, isHd](QPainter& p) { DrawBadge(p, text, col, isHd); }, gi);
    }
    // All device icons share one light-blue screen colour; only the body colour varies per row.
    const QColor screen(0x8f, 0xc1, 0xf5);
    struct Dev { const char* name; Device device; QColor color; };
    const Dev devices[] = {
        {"TV.bmp", Device::Tv, QColor(0x44, 0x50, 0x5f)},
        {"ipod.bmp", Device::Player, QColor(0xd9, 0x82, 0x2b)},
        {"iPod tv.bmp", Device::PlayerTv, QColor(0xd9, 0x82, 0x2b)},
        {"ipod touch.bmp", Device::Slim, QColor(0x4a, 0x5a, 0x6b)},
        {"IPAD35.bmp", Device::Tablet, QColor(0x4a, 0x5a, 0x6b)},
        {"iPhone.bmp", Device::Phone, QColor(0x3b, 0x47, 0x56)},
        {"blackberry.bmp", Device::PhoneKeys, QColor(0x2b, 0x2f, 0x36)},
        {"Android.bmp", Device::Phone, QColor(0x5f, 0xa3, 0x3b)},
        {"motoroal cliq.bmp", Device::PhoneSlide, QColor(0x5a, 0x66, 0x74)},
        {"motorola droid.bmp", Device::Phone, QColor(0x9b, 0x2d, 0x2d)},
        {"nexus one.bmp", Device::Slim, QColor(0x5b, 0x4a, 0x3f)},
        {"samsung.bmp", Device::Phone, QColor(0x1f, 0x4f, 0x9e)},
        {"archos.bmp", Device::WidePlayer, QColor(0x3f, 0x4c, 0x5c)},
        {"zen.bmp", Device::Player, QColor(0x2f, 0x3a, 0x46)},
        {"IRIVER.bmp", Device::WidePlayer, QColor(0x8a, 0x5c, 0xc7)},
        {"PS3.bmp", Device::Console, QColor(0x2c, 0x3e, 0x66)},
        {"PSP.bmp", Device::Handheld, QColor(0x37, 0x41, 0x51)},
        {"wii.bmp", Device::Remote, QColor(0x8d, 0x99, 0xa8)},
        {"XBOX.bmp", Device::Gamepad, QColor(0x3c, 0x8d, 0x3c)},
        {"ZUNE.bmp", Device::Player, QColor(0xc8, 0x55, 0x3d)},
    };
    for (const Dev& d : devices) {
        const Device device = d.device;
        const QColor col = d.color;
        bmp(QString::fromUtf8(d.name), {32, 32}, [device, col, screen](QPainter& p) { DrawDevice(p, device, col, screen); }, gi);
    }

    // Bottom bars, drawn at (bar left - 3, bar top - 2): the arrows active by page state.
    struct Bar { const char* name; bool prev; bool next; };
    // The four bars cover every prev/next combination: both arrows active, only next, only prev,
    // and neither.
    const Bar bars[] = {{"Bottom.bmp", true, true}, {"Bottom_L.bmp", false, true},
                        {"Bottom_R.bmp", true, false}, {"Bottom_B.bmp", false, false}};
    for (const Bar& b : bars) {
        const bool prev = b.prev, next = b.next;
        bmp(QString::fromUtf8(b.name), {566, 36}, [prev, next](QPainter& p) {
            QLinearGradient g(0, 0, 0, 36);
            g.setColorAt(0, QColor(0xf8, 0xfa, 0xfc));
            g.setColorAt(1, QColor(0xee, 0xf2, 0xf7));
            p.fillRect(QRectF(0, 0, 566, 36), g);
            p.fillRect(QRectF(0, 0, 566, 1), color::kLine);
            // Just left of "Get More Format Online", centred in the link at (35, 5) - (230, 30).
            DrawIcon(p, Icon::Globe, QRectF(43, 11, 16, 16), color::kAccent, 1.4);
            // Active arrows get a strong border, a white fill and an accent chevron, while
            // inactive ones use the disabled line, fill and text colours. The rectangle is inset
            // half a pixel so the 1-pixel border stays on whole pixels inside r.
            auto arrow = [&p](QRectF r, bool active, Icon icon) {
                p.save();
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(QPen(active ? color::kLineStrong : color::kDisabledLine, 1));
                p.setBrush(active ? QColor(Qt::white) : color::kDisabledFill);
                p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
                DrawIcon(p, icon, QRectF(r.center().x() - 8, r.center().y() - 8, 16, 16),
                         active ? color::kAccent : color::kDisabledText, 1.8);
                p.restore();
            };
            // The +3 and +2 turn control positions into bitmap positions, since the bitmap's
            // origin sits 3 pixels left of and 2 above the bar. The prev arrow at (424, 6) in the
            // bar lands at (427, 8) here.
            arrow(QRectF(3 + 424, 2 + 6, 36, 20), prev, Icon::ChevronLeft);
            arrow(QRectF(3 + 498, 2 + 6, 36, 20), next, Icon::ChevronRight);
        }, gb);
    }
    // A 24x24 accent square with radius-5 corners and a white film icon, inset 2 pixels from each
    // edge.
    bmp(QStringLiteral("button.bmp"), {24, 24}, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(color::kAccent);
        p.drawRoundedRect(QRectF(2, 2, 20, 20), 5, 5);
        DrawIcon(p, Icon::Film, QRectF(5, 5, 14, 14), Qt::white, 1.5);
    }, gb);
}

}  // namespace

// Returns a fresh vector on each call. Images come out by group (windows, buttons, sliders and
// bars, then picker bitmaps), and within each group in table order.
std::vector<SkinImage> AllImages() {
    std::vector<SkinImage> out;
    AddWindows(out);
    AddButtons(out);
    AddSliders(out);
    AddPicker(out);
    return out;
}

}  // namespace skingen
