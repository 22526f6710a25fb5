// Drawing helpers of the skin generator: the palette, fonts, line icons and
// the button styles. Everything is drawn in logical pixels; the caller's
// painter decides the scale.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <functional>

namespace skingen {

// One calm light theme with a single blue accent.
namespace color {
inline const QColor kAccent(0x2f, 0x6f, 0xd6);
inline const QColor kAccentHover(0x3d, 0x7f, 0xe6);
inline const QColor kAccentPressed(0x22, 0x57, 0xb0);
inline const QColor kAccentTint(0xea, 0xf1, 0xfc);
inline const QColor kAccentTint2(0xd5, 0xe4, 0xfa);
inline const QColor kText(39, 39, 39);
inline const QColor kTextMuted(0x68, 0x72, 0x7f);
inline const QColor kIcon(0x3b, 0x45, 0x52);
inline const QColor kWindow(0xf1, 0xf4, 0xf8);
inline const QColor kCard(0xff, 0xff, 0xff);
inline const QColor kLine(0xdc, 0xe2, 0xea);
inline const QColor kLineStrong(0xc4, 0xcd, 0xd8);
inline const QColor kEdge(0xb7, 0xc1, 0xce);       // outer window edge
inline const QColor kVideo(0x10, 0x13, 0x18);
inline const QColor kDisabledFill(0xee, 0xf0, 0xf3);
inline const QColor kDisabledLine(0xdb, 0xdf, 0xe5);
inline const QColor kDisabledText(0xa8, 0xaf, 0xb8);
inline const QColor kDanger(0xd6, 0x45, 0x3d);
}  // namespace color

QFont Font(qreal pixels, int weight = QFont::Normal);

enum class Icon {
    None, Plus, Crop, Trim, Trash, Gear, Help, File, Edit, Film, Sliders, Previous, Play, Pause,
    Stop, Next, Camera, Folder, FolderOpen, Pencil, Info, ArrowUp, ArrowDown, Minus, CheckAll,
    UncheckAll, Search, Convert, Minimize, Close, SeekStart, MarkIn, MarkOut, Check, Reset, Save,
    Speaker, Globe, ChevronLeft, ChevronRight, ChevronDown, Music, Logo
};

// A line icon centred in `box` (designed on a 20-pixel grid).
void DrawIcon(QPainter& p, Icon icon, const QRectF& box, const QColor& color, qreal stroke = 1.6);

// Text in `box` with flags, colour and font.
void DrawText(QPainter& p, const QRectF& box, int flags, const QString& text, const QFont& font,
              const QColor& color);

// Draws a four-state strip: `state` is called for states 0..3 with the cell
// rectangle (at the origin) after the painter is moved to the cell.
void DrawStrip(QPainter& p, QSizeF cell, const std::function<void(QPainter&, QRectF, int)>& state);

// Button styles; `state` 0 normal, 1 hover, 2 pressed or selected, 3 disabled.
void ToolbarButton(QPainter& p, QRectF r, int state, Icon icon, const QString& label);
void SecondaryButton(QPainter& p, QRectF r, int state, Icon icon, const QString& label, qreal textPx = 12);
void PrimaryButton(QPainter& p, QRectF r, int state, Icon icon, const QString& label, qreal textPx = 12);
void RoundButton(QPainter& p, QRectF r, int state, Icon icon, bool primary);
void TabButton(QPainter& p, QRectF r, int state, const QString& label, bool segmented);
void WindowButton(QPainter& p, QRectF r, int state, bool close);
void BigStartButton(QPainter& p, QRectF r, int state);
void DropZoneButton(QPainter& p, QRectF r, int state);

// Window parts.
void WindowFrame(QPainter& p, QSizeF size, const QString& title, bool logo = true);
void Card(QPainter& p, QRectF r, qreal radius = 8, const QColor& fill = color::kCard);
void VideoArea(QPainter& p, QRectF r, const QString& caption);
void FieldFrame(QPainter& p, QRectF r);

}  // namespace skingen
