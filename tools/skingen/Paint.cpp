/*
 * Paints the skin's pieces with QPainter: vector icons drawn on a 20 by 20 grid and scaled into
 * any box, button faces in four states, window chrome, cards, a video placeholder and field
 * frames. DrawStrip lays the four states of one control side by side in a single image, calling a
 * per-state callback with a painter moved to and clipped to each cell. The button painters pick
 * fill, edge and foreground colours by state number, then hand off to DrawIcon and DrawText, or to
 * IconLabel when an icon and a label are centred as one group. Each exported drawing function
 * brackets its work in save and restore, so the caller's pen, brush, transform and hints come back
 * unchanged.
 */
#include "Paint.h"

#include <QPainterPath>
#include <QtMath>

namespace skingen {

// The pixel size is rounded and clamped to at least 1: 12.6 gives 13, and 0.4 rounds to 0 and
// becomes 1. The weight arrives as an int, so callers pass QFont::Weight values such as
// QFont::DemiBold.
QFont Font(qreal pixels, int weight) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qMax(1, qRound(pixels)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Saves and restores around the call, so the font and pen set here do not leak into later drawing
// on the same painter.
void DrawText(QPainter& p, const QRectF& box, int flags, const QString& text, const QFont& font,
              const QColor& color) {
    p.save();
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, flags, text);
    p.restore();
}

namespace {

// Both radii are equal and in absolute units, so the corners stay circular whatever the size of r.
QPainterPath RoundRect(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void Line(QPainter& p, qreal x1, qreal y1, qreal x2, qreal y2) {
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// The triangle is both filled and stroked in the same colour with a 1.4 round-join pen. This
// rounds the corners and grows the shape by about 0.7 units on each side. The pen width is in the
// current coordinates, so inside DrawIcon it scales with k like the icon's points.
void FillTriangle(QPainter& p, QPointF a, QPointF b, QPointF c, const QColor& col) {
    QPainterPath t;
    t.moveTo(a);
    t.lineTo(b);
    t.lineTo(c);
    t.closeSubpath();
    p.save();
    QPen pen(col, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(col);
    p.drawPath(t);
    p.restore();
}

// The body is drawn first. When open is true, a front flap follows as an open polyline that rises
// to y 10 and reaches x 19, past the body's right edge at 17.5. The current brush applies, and
// that is NoBrush when called from DrawIcon.
void FolderPath(QPainter& p, bool open) {
    QPainterPath f;
    f.moveTo(2.5, 5.5);
    f.lineTo(7.5, 5.5);
    f.lineTo(9.5, 7.5);
    f.lineTo(17.5, 7.5);
    f.lineTo(17.5, 15.5);
    f.lineTo(2.5, 15.5);
    f.closeSubpath();
    p.drawPath(f);
    if (open) {
        QPainterPath front;
        front.moveTo(2.5, 15.5);
        front.lineTo(5.0, 10.0);
        front.lineTo(19.0, 10.0);
        front.lineTo(17.5, 15.5);
        p.drawPath(front);
    }
}

}  // namespace

// Each icon is written on a 20 by 20 grid with its centre at (10, 10), then mapped uniformly into
// box. Icon::None returns before touching the painter.
void DrawIcon(QPainter& p, Icon icon, const QRectF& box, const QColor& col, qreal stroke) {
    if (icon == Icon::None)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // k uses the shorter side, so a non-square box gets a centred square icon. For a 30 by 20 box,
    // k is 1 and the grid sits 5 px in from the left. For 22 by 22, k is 1.1.
    const qreal k = qMin(box.width(), box.height()) / 20.0;
    p.translate(box.center().x() - 10 * k, box.center().y() - 10 * k);
    p.scale(k, k);
    // Dividing by k cancels the scale, so the line is stroke pixels wide at any box size. With
    // stroke 1.7 and k 1.1, the pen is about 1.545 units, which is 1.7 px on screen.
    QPen pen(col, stroke / k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case Icon::Plus:
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        Line(p, 10, 6.5, 10, 13.5);
        Line(p, 6.5, 10, 13.5, 10);
        break;
    case Icon::Crop:
        Line(p, 5.5, 2.5, 5.5, 14.5);
        Line(p, 5.5, 14.5, 17.5, 14.5);
        Line(p, 2.5, 5.5, 14.5, 5.5);
        Line(p, 14.5, 5.5, 14.5, 17.5);
        break;
    case Icon::Trim:  // scissors
        p.drawEllipse(QPointF(5.5, 14.5), 2.6, 2.6);
        p.drawEllipse(QPointF(14.5, 14.5), 2.6, 2.6);
        Line(p, 7.3, 12.6, 15.5, 3.0);
        Line(p, 12.7, 12.6, 4.5, 3.0);
        break;
    case Icon::Trash:
        Line(p, 3.5, 5.5, 16.5, 5.5);
        Line(p, 8, 5.5, 8.5, 3.0);
        Line(p, 8.5, 3.0, 11.5, 3.0);
        Line(p, 11.5, 3.0, 12, 5.5);
        {
            QPainterPath can;
            can.moveTo(5.0, 5.5);
            can.lineTo(6.0, 17.0);
            can.lineTo(14.0, 17.0);
            can.lineTo(15.0, 5.5);
            p.drawPath(can);
        }
        Line(p, 8.5, 8.5, 8.7, 14.0);
        Line(p, 11.5, 8.5, 11.3, 14.0);
        break;
    case Icon::Gear: {
        QPainterPath g;
        // Sixteen points step by pi/8, or 22.5 degrees. Even steps sit at radius 7.6 and odd steps
        // at 5.9, which gives 8 teeth. Each point is split into two corners at plus and minus
        // pi/20.8, about 8.7 degrees, so tooth tops and gaps come out flat rather than pointed.
        const int teeth = 8;
        for (int i = 0; i < teeth * 2; ++i) {
            const qreal a = (i * M_PI) / teeth;
            const qreal r = (i % 2 == 0) ? 7.6 : 5.9;
            const qreal a1 = a - M_PI / (teeth * 2.6);
            const qreal a2 = a + M_PI / (teeth * 2.6);
            const QPointF q1(10 + r * qCos(a1), 10 + r * qSin(a1));
            const QPointF q2(10 + r * qCos(a2), 10 + r * qSin(a2));
            if (i == 0)
                g.moveTo(q1);
            else
                g.lineTo(q1);
            g.lineTo(q2);
        }
        g.closeSubpath();
        p.drawPath(g);
        p.drawEllipse(QPointF(10, 10), 2.4, 2.4);
        break;
    }
    case Icon::Help: {
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        QPainterPath q;
        q.moveTo(7.6, 8.0);
        q.cubicTo(7.6, 5.3, 12.6, 5.3, 12.5, 8.0);
        q.cubicTo(12.4, 9.8, 10.0, 9.8, 10.0, 11.8);
        p.drawPath(q);
        // A wider round-capped pen makes drawPoint render a round dot 1.25 times the stroke width
        // in pixels.
        p.setPen(QPen(col, stroke * 1.25 / k, Qt::SolidLine, Qt::RoundCap));
        p.drawPoint(QPointF(10, 14.3));
        break;
    }
    case Icon::File: {
        QPainterPath d;
        d.moveTo(4.5, 2.5);
        d.lineTo(11.5, 2.5);
        d.lineTo(15.5, 6.5);
        d.lineTo(15.5, 17.5);
        d.lineTo(4.5, 17.5);
        d.closeSubpath();
        p.drawPath(d);
        Line(p, 11.5, 2.5, 11.5, 6.5);
        Line(p, 11.5, 6.5, 15.5, 6.5);
        break;
    }
    // Pencil and Edit share one drawing.
    case Icon::Pencil:
    case Icon::Edit: {
        QPainterPath pen2;
        pen2.moveTo(3.5, 16.5);
        pen2.lineTo(4.5, 12.5);
        pen2.lineTo(13.0, 4.0);
        pen2.lineTo(16.0, 7.0);
        pen2.lineTo(7.5, 15.5);
        pen2.closeSubpath();
        p.drawPath(pen2);
        Line(p, 11.0, 6.0, 14.0, 9.0);
        break;
    }
    case Icon::Film:
        p.drawRoundedRect(QRectF(2.5, 4.5, 15, 11), 1.5, 1.5);
        Line(p, 6, 4.5, 6, 15.5);
        Line(p, 14, 4.5, 14, 15.5);
        Line(p, 2.5, 8, 6, 8);
        Line(p, 2.5, 12, 6, 12);
        Line(p, 14, 8, 17.5, 8);
        Line(p, 14, 12, 17.5, 12);
        break;
    case Icon::Sliders:
        Line(p, 3, 6, 17, 6);
        Line(p, 3, 14, 17, 14);
        // The white brush fills the knobs so they hide the track beneath, whatever col is.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(7, 6), 2.2, 2.2);
        p.drawEllipse(QPointF(13, 14), 2.2, 2.2);
        break;
    case Icon::Previous:
        Line(p, 5.5, 5, 5.5, 15);
        FillTriangle(p, {15, 5}, {15, 15}, {7.5, 10}, col);
        break;
    case Icon::Next:
        Line(p, 14.5, 5, 14.5, 15);
        FillTriangle(p, {5, 5}, {5, 15}, {12.5, 10}, col);
        break;
    case Icon::Play:
        FillTriangle(p, {7, 4.5}, {7, 15.5}, {15.5, 10}, col);
        break;
    case Icon::Pause:
        // This width is not divided by k, so the bars grow with the box. At k 1.1 they are about
        // 2.86 px wide, unlike the stroke-based lines of the other icons.
        p.setPen(QPen(col, 2.6, Qt::SolidLine, Qt::RoundCap));
        Line(p, 7.5, 5.5, 7.5, 14.5);
        Line(p, 12.5, 5.5, 12.5, 14.5);
        break;
    case Icon::Stop:
        // A brush in the icon colour makes this a solid square rather than an outline.
        p.setBrush(col);
        p.drawRoundedRect(QRectF(5.5, 5.5, 9, 9), 1.2, 1.2);
        break;
    case Icon::Camera:
        p.drawRoundedRect(QRectF(2.5, 6, 15, 10.5), 2, 2);
        {
            QPainterPath top;
            top.moveTo(6.5, 6);
            top.lineTo(8, 3.5);
            top.lineTo(12, 3.5);
            top.lineTo(13.5, 6);
            p.drawPath(top);
        }
        p.drawEllipse(QPointF(10, 11.2), 3.0, 3.0);
        break;
    case Icon::Folder:
        FolderPath(p, false);
        break;
    case Icon::FolderOpen:
        FolderPath(p, true);
        break;
    case Icon::Info:
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        Line(p, 10, 9, 10, 14);
        p.setPen(QPen(col, stroke * 1.3 / k, Qt::SolidLine, Qt::RoundCap));
        p.drawPoint(QPointF(10, 6.2));
        break;
    case Icon::ArrowUp:
        Line(p, 10, 16, 10, 4.5);
        Line(p, 5, 9.5, 10, 4.5);
        Line(p, 15, 9.5, 10, 4.5);
        break;
    case Icon::ArrowDown:
        Line(p, 10, 4, 10, 15.5);
        Line(p, 5, 10.5, 10, 15.5);
        Line(p, 15, 10.5, 10, 15.5);
        break;
    case Icon::Minus:
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        Line(p, 6.5, 10, 13.5, 10);
        break;
    case Icon::CheckAll:
        p.drawRoundedRect(QRectF(3.5, 3.5, 13, 13), 2.5, 2.5);
        Line(p, 6.8, 10.2, 9.0, 12.6);
        Line(p, 9.0, 12.6, 13.4, 7.4);
        break;
    case Icon::UncheckAll:
        p.drawRoundedRect(QRectF(3.5, 3.5, 13, 13), 2.5, 2.5);
        break;
    case Icon::Search:
        p.drawEllipse(QPointF(8.5, 8.5), 5, 5);
        Line(p, 12.2, 12.2, 16.5, 16.5);
        break;
    case Icon::Convert: {
        QPainterPath a1;
        // Qt arc angles start at 3 o'clock and run counter-clockwise. Each arc sweeps 150 degrees
        // clockwise: the first from 160 to 10 degrees over the top, the second from -20 to -170
        // under the bottom. The two filled triangles sit at the arc ends as arrowheads.
        a1.arcMoveTo(QRectF(3, 3, 14, 14), 160);
        a1.arcTo(QRectF(3, 3, 14, 14), 160, -150);
        p.drawPath(a1);
        QPainterPath a2;
        a2.arcMoveTo(QRectF(3, 3, 14, 14), -20);
        a2.arcTo(QRectF(3, 3, 14, 14), -20, -150);
        p.drawPath(a2);
        FillTriangle(p, {17.6, 6.0}, {17.2, 10.8}, {13.4, 8.2}, col);
        FillTriangle(p, {2.4, 14.0}, {2.8, 9.2}, {6.6, 11.8}, col);
        break;
    }
    case Icon::Minimize:
        Line(p, 5, 13.5, 15, 13.5);
        break;
    case Icon::Close:
        Line(p, 5.5, 5.5, 14.5, 14.5);
        Line(p, 14.5, 5.5, 5.5, 14.5);
        break;
    case Icon::SeekStart:
        Line(p, 4.5, 5, 4.5, 15);
        Line(p, 16, 10, 7, 10);
        Line(p, 7, 10, 10.5, 6.5);
        Line(p, 7, 10, 10.5, 13.5);
        break;
    case Icon::MarkIn:
        Line(p, 8, 4, 5, 4);
        Line(p, 5, 4, 5, 16);
        Line(p, 5, 16, 8, 16);
        FillTriangle(p, {9.5, 6.5}, {9.5, 13.5}, {15, 10}, col);
        break;
    case Icon::MarkOut:
        Line(p, 12, 4, 15, 4);
        Line(p, 15, 4, 15, 16);
        Line(p, 15, 16, 12, 16);
        FillTriangle(p, {10.5, 6.5}, {10.5, 13.5}, {5, 10}, col);
        break;
    case Icon::Check:
        Line(p, 4.5, 10.5, 8.3, 14.3);
        Line(p, 8.3, 14.3, 15.5, 5.8);
        break;
    case Icon::Reset: {
        QPainterPath a;
        // The arc sweeps 290 degrees counter-clockwise from 110 degrees, leaving a 70 degree gap
        // near the top. The start point is about (7.8, 3.9), which is where the arrowhead triangle
        // sits.
        a.arcMoveTo(QRectF(3.5, 3.5, 13, 13), 110);
        a.arcTo(QRectF(3.5, 3.5, 13, 13), 110, 290);
        p.drawPath(a);
        FillTriangle(p, {4.0, 3.2}, {8.6, 4.6}, {5.0, 8.0}, col);
        break;
    }
    case Icon::Save:
        p.drawRoundedRect(QRectF(3.5, 3.5, 13, 13), 1.5, 1.5);
        p.drawRect(QRectF(6.5, 3.5, 7, 4.5));
        p.drawRect(QRectF(6, 11, 8, 5.5));
        break;
    case Icon::Speaker: {
        QPainterPath s;
        s.moveTo(3, 7.5);
        s.lineTo(6, 7.5);
        s.lineTo(10, 4);
        s.lineTo(10, 16);
        s.lineTo(6, 12.5);
        s.lineTo(3, 12.5);
        s.closeSubpath();
        p.drawPath(s);
        QPainterPath w1;
        w1.arcMoveTo(QRectF(8, 6.5, 6, 7), 60);
        w1.arcTo(QRectF(8, 6.5, 6, 7), 60, -120);
        p.drawPath(w1);
        QPainterPath w2;
        w2.arcMoveTo(QRectF(8, 3.5, 10, 13), 60);
        w2.arcTo(QRectF(8, 3.5, 10, 13), 60, -120);
        p.drawPath(w2);
        break;
    }
    case Icon::Globe:
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        p.drawEllipse(QPointF(10, 10), 3.2, 7.5);
        Line(p, 2.5, 10, 17.5, 10);
        break;
    case Icon::ChevronLeft:
        Line(p, 12, 5, 7, 10);
        Line(p, 7, 10, 12, 15);
        break;
    case Icon::ChevronRight:
        Line(p, 8, 5, 13, 10);
        Line(p, 13, 10, 8, 15);
        break;
    case Icon::ChevronDown:
        Line(p, 5.5, 8, 10, 12.5);
        Line(p, 10, 12.5, 14.5, 8);
        break;
    case Icon::Music:
        Line(p, 8, 14.5, 8, 4.5);
        Line(p, 8, 4.5, 15, 3);
        Line(p, 15, 3, 15, 13);
        // The brush fills only the two note heads drawn after it. The stem lines above it are
        // unaffected.
        p.setBrush(col);
        p.drawEllipse(QPointF(6.2, 14.8), 2.1, 1.7);
        p.drawEllipse(QPointF(13.2, 13.3), 2.1, 1.7);
        break;
    case Icon::Logo: {
        // A film reel: a ring with five holes around a hub.
        p.setPen(Qt::NoPen);
        QPainterPath reel;
        reel.addEllipse(QPointF(10, 10), 8.5, 8.5);
        QPainterPath holes;
        for (int i = 0; i < 5; ++i) {
            const qreal a = -M_PI / 2 + i * 2 * M_PI / 5;
            holes.addEllipse(QPointF(10 + 4.6 * qCos(a), 10 + 4.6 * qSin(a)), 2.0, 2.0);
        }
        holes.addEllipse(QPointF(10, 10), 1.1, 1.1);
        p.setBrush(col);
        p.drawPath(reel.subtracted(holes));
        break;
    }
    case Icon::None:
        break;
    }
    p.restore();
}

// Cell s starts at x equal to s times the cell width, so a 60 by 48 cell gives a 240 px strip and
// state 2 at x 120. The callback gets a rect at (0, 0) and a painter clipped to that cell, so
// nothing it draws spills into a neighbouring state.
void DrawStrip(QPainter& p, QSizeF cell, const std::function<void(QPainter&, QRectF, int)>& state) {
    for (int s = 0; s < 4; ++s) {
        p.save();
        p.translate(s * cell.width(), 0);
        p.setClipRect(QRectF(QPointF(0, 0), cell));
        state(p, QRectF(QPointF(0, 0), cell), s);
        p.restore();
    }
}

void ToolbarButton(QPainter& p, QRectF r, int state, Icon icon, const QString& label) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // State 0 draws no background. States 1 and 2 fill this 2 px inset body, and state 3 only
    // changes the icon and text colours.
    const QRectF body = r.adjusted(2, 2, -2, -2);
    QColor iconColor = color::kIcon;
    QColor textColor = color::kText;
    if (state == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(color::kAccentTint);
        p.drawRoundedRect(body, 7, 7);
        iconColor = color::kAccent;
    } else if (state == 2) {
        p.setPen(QPen(color::kAccentTint2.darker(108), 1));
        p.setBrush(color::kAccentTint2);
        // The half-pixel inset centres the 1 px edge on pixel centres, so the antialiased line
        // covers one pixel instead of blurring across two.
        p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        iconColor = color::kAccentPressed;
        textColor = color::kAccentPressed;
    } else if (state == 3) {
        iconColor = color::kDisabledText;
        textColor = color::kDisabledText;
    }
    // The layout uses fixed offsets from the top: a 22 px icon at top + 4 and a 16 px label band
    // from top + 28. It expects r to be about 44 px tall or more.
    DrawIcon(p, icon, QRectF(r.center().x() - 11, r.top() + 4, 22, 22), iconColor, 1.7);
    DrawText(p, QRectF(r.left(), r.top() + 28, r.width(), 16), Qt::AlignHCenter | Qt::AlignVCenter, label,
             Font(12, state == 2 ? QFont::DemiBold : QFont::Normal), textColor);
    p.restore();
}

namespace {

// Icon and label centred as one group.
void IconLabel(QPainter& p, QRectF r, Icon icon, const QString& label, const QFont& font, const QColor& fg,
               qreal iconSize, const QColor& iconFg) {
    // The whole group is centred in r. The 6 px gap is added only when there is both an icon and a
    // label. Example: centre x 50, icon 16, text 40 gives a total of 62, so the icon spans 19 to
    // 35 and the text starts at 41.
    const QFontMetricsF fm(font);
    const qreal textW = fm.horizontalAdvance(label);
    const qreal gap = (icon != Icon::None && !label.isEmpty()) ? 6 : 0;
    const qreal iconW = icon != Icon::None ? iconSize : 0;
    const qreal total = iconW + gap + textW;
    qreal x = r.center().x() - total / 2;
    if (icon != Icon::None) {
        DrawIcon(p, icon, QRectF(x, r.center().y() - iconSize / 2, iconSize, iconSize), iconFg, 1.5);
        x += iconW + gap;
    }
    // The text box is the measured width plus 2 px of slack, left-aligned from the computed x.
    DrawText(p, QRectF(x, r.top(), textW + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label, font, fg);
}

}  // namespace

void SecondaryButton(QPainter& p, QRectF r, int state, Icon icon, const QString& label, qreal textPx) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // These defaults are for state 0. Each case replaces only the colours it lists, and any other
    // state number keeps the defaults.
    QColor fill = Qt::white, edge = color::kLineStrong, fg = color::kText, iconFg = color::kIcon;
    switch (state) {
    case 1: fill = color::kAccentTint; edge = color::kAccent; iconFg = color::kAccent; break;
    case 2: fill = color::kAccentTint2; edge = color::kAccentPressed; fg = color::kAccentPressed; iconFg = fg; break;
    case 3: fill = color::kDisabledFill; edge = color::kDisabledLine; fg = color::kDisabledText; iconFg = fg; break;
    default: break;
    }
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    // The icon size is the rect height less 8, capped at 16. A 22 px button gives 14, and 30 px or
    // more gives 16.
    IconLabel(p, r, icon, label, Font(textPx, QFont::Normal), fg, qMin(16.0, r.height() - 8), iconFg);
    p.restore();
}

void PrimaryButton(QPainter& p, QRectF r, int state, Icon icon, const QString& label, qreal textPx) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = color::kAccent, fg = Qt::white;
    switch (state) {
    case 1: fill = color::kAccentHover; break;
    case 2: fill = color::kAccentPressed; break;
    case 3: fill = QColor(0xc9, 0xcf, 0xd7); fg = QColor(0xf6, 0xf7, 0xf9); break;
    default: break;
    }
    // A vertical gradient runs from 6 percent lighter at the top to the base fill. For state 3,
    // lighter(100) leaves the colour unchanged, so the face is flat, and the edge darkens less, by
    // 104 instead of 112.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, fill.lighter(state == 3 ? 100 : 106));
    g.setColorAt(1, fill);
    p.setPen(QPen(fill.darker(state == 3 ? 104 : 112), 1));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    IconLabel(p, r, icon, label, Font(textPx, QFont::DemiBold), fg, qMin(16.0, r.height() - 8), fg);
    p.restore();
}

void RoundButton(QPainter& p, QRectF r, int state, Icon icon, bool primary) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF c = r.adjusted(1.5, 1.5, -1.5, -1.5);
    QColor fill = Qt::white, edge = color::kLineStrong, fg = color::kIcon;
    // primary sets the base colours first. State 1 then differs by primary, while states 2 and 3
    // overwrite fill, edge and fg whether or not primary is set.
    if (primary) {
        fill = color::kAccent;
        edge = color::kAccent.darker(112);
        fg = Qt::white;
    }
    switch (state) {
    case 1:
        if (primary) {
            fill = color::kAccentHover;
        } else {
            fill = color::kAccentTint;
            edge = color::kAccent;
            fg = color::kAccent;
        }
        break;
    case 2:
        fill = color::kAccentPressed;
        edge = color::kAccentPressed.darker(110);
        fg = Qt::white;
        break;
    case 3:
        fill = color::kDisabledFill;
        edge = color::kDisabledLine;
        fg = color::kDisabledText;
        break;
    default: break;
    }
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawEllipse(c);
    // The icon box is half of r's width, taken from the width only, and centred. A 40 px button
    // gets a 20 px box, so k is 1.
    const qreal s = r.width() * 0.5;
    DrawIcon(p, icon, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), fg, 1.7);
    p.restore();
}

void TabButton(QPainter& p, QRectF r, int state, const QString& label, bool segmented) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor fg = color::kTextMuted;
    int weight = QFont::Normal;
    // There are two styles. Segmented tabs mark state 1 with a tinted pill and state 2 with a
    // white pill, an accent outline and a DemiBold label. Plain tabs mark state 1 with a tint and
    // state 2 with an underline bar.
    if (segmented) {
        if (state == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(color::kAccentTint);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 5, 5);
            fg = color::kAccent;
        } else if (state == 2) {
            p.setPen(QPen(color::kAccent, 1));
            p.setBrush(Qt::white);
            p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
            fg = color::kAccent;
            weight = QFont::DemiBold;
        } else if (state == 3) {
            fg = color::kDisabledText;
        }
    } else {
        if (state == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(color::kAccentTint);
            // The bottom inset of 4 keeps the tint clear of the 3 px band where the state 2
            // underline would go.
            p.drawRoundedRect(r.adjusted(1, 1, -1, -4), 6, 6);
            fg = color::kAccent;
        } else if (state == 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(color::kAccent);
            // QRectF::bottom() is top + height, so this 3 px bar lies inside r along its bottom
            // edge, inset 10 px from each side.
            p.drawRoundedRect(QRectF(r.left() + 10, r.bottom() - 3, r.width() - 20, 3), 1.5, 1.5);
            fg = color::kText;
            weight = QFont::DemiBold;
        } else if (state == 3) {
            fg = color::kDisabledText;
        }
    }
    // Plain tabs centre the label above that 3 px band, so the underline never overlaps the text.
    DrawText(p, segmented ? r : r.adjusted(0, 0, 0, -3), Qt::AlignCenter, label, Font(12, weight), fg);
    p.restore();
}

void WindowButton(QPainter& p, QRectF r, int state, bool close) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor fg = color::kIcon;
    if (state == 1 || state == 2) {
        // States 1 and 2 share one shape. Close buttons use kDanger with a white glyph and others
        // use kAccentTint2. State 2 is a darker variant of each.
        const QColor fill = close ? (state == 1 ? color::kDanger : color::kDanger.darker(115))
                                  : (state == 1 ? color::kAccentTint2 : color::kAccentTint2.darker(108));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 3, 3);
        fg = close ? QColor(Qt::white) : color::kAccentPressed;
    } else if (state == 3) {
        fg = color::kDisabledText;
    }
    DrawIcon(p, close ? Icon::Close : Icon::Minimize, r.adjusted(2, 2, -2, -2), fg, 1.4);
    p.restore();
}

void BigStartButton(QPainter& p, QRectF r, int state) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The 4 px inset leaves room outside the disc for the halo.
    const QRectF c = r.adjusted(4, 4, -4, -4);
    QColor fill = color::kAccent;
    QColor fg = Qt::white;
    if (state == 1) fill = color::kAccentHover;
    if (state == 2) fill = color::kAccentPressed;
    if (state == 3) { fill = QColor(0xc9, 0xcf, 0xd7); fg = QColor(0xf4, 0xf6, 0xf8); }
    // Soft halo.
    if (state != 3) {
        // The gradient radius is c.width/2 + 4. Before the 0.86 stop the colour stays at the first
        // stop's alpha, then it fades to zero. Example: r is 120, c is 112 and the radius is 60.
        // The fade runs from about 51.6 to 60 px, the disc covers up to about 55.5, and only a
        // ring of about 4.5 px shows.
        QRadialGradient halo(c.center(), c.width() / 2 + 4);
        QColor h = fill;
        h.setAlpha(state == 1 ? 70 : 45);
        halo.setColorAt(0.86, h);
        h.setAlpha(0);
        halo.setColorAt(1.0, h);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(r.adjusted(0, 0, 0, 0));
    }
    QLinearGradient g(c.topLeft(), c.bottomLeft());
    g.setColorAt(0, fill.lighter(state == 3 ? 100 : 112));
    g.setColorAt(1, fill);
    p.setPen(QPen(fill.darker(115), 1));
    p.setBrush(g);
    p.drawEllipse(c.adjusted(0.5, 0.5, -0.5, -0.5));
    // The icon and text use fixed offsets from c's top: a 34 px icon at +17 and a 22 px label at
    // +56. The circle should be around 80 px or more across.
    DrawIcon(p, Icon::Convert, QRectF(c.center().x() - 17, c.top() + 17, 34, 34), fg, 2.4);
    DrawText(p, QRectF(c.left(), c.top() + 56, c.width(), 22), Qt::AlignCenter, QStringLiteral("Start"),
             Font(16, QFont::Bold), fg);
    p.restore();
}

void DropZoneButton(QPainter& p, QRectF r, int state) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF zone = r.adjusted(12.5, 6.5, -12.5, -6.5);
    QColor fill(0xf7, 0xf9, 0xfc), edge(0xa9, 0xb8, 0xcb), fg = color::kAccent, text = color::kText;
    switch (state) {
    case 1: fill = color::kAccentTint; edge = color::kAccent; break;
    case 2: fill = color::kAccentTint2; edge = color::kAccentPressed; fg = color::kAccentPressed; break;
    case 3: fill = color::kDisabledFill; edge = color::kDisabledLine; fg = color::kDisabledText; text = fg; break;
    default: break;
    }
    // Qt dash patterns are in units of pen width, so {4, 3} at width 1.5 gives 6 px dashes and 4.5
    // px gaps.
    QPen dash(edge, 1.5, Qt::CustomDashLine, Qt::RoundCap);
    dash.setDashPattern({4, 3});
    p.setPen(dash);
    p.setBrush(fill);
    p.drawRoundedRect(zone, 12, 12);
    // The badge centre is a fixed 78 px below the zone top. Both text lines hang from it, at +40
    // and +66.
    const QPointF c(zone.center().x(), zone.top() + 78);
    p.setPen(Qt::NoPen);
    p.setBrush(state == 3 ? color::kDisabledLine : fg);
    p.drawEllipse(c, 30, 30);
    // For state 3, the colours invert relative to the other states: the circle takes the disabled
    // line colour and the plus sign takes the disabled fill.
    p.setPen(QPen(state == 3 ? color::kDisabledFill : QColor(Qt::white), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x(), c.y() - 13), QPointF(c.x(), c.y() + 13));
    p.drawLine(QPointF(c.x() - 13, c.y()), QPointF(c.x() + 13, c.y()));
    DrawText(p, QRectF(zone.left(), c.y() + 40, zone.width(), 26), Qt::AlignCenter,
             QStringLiteral("Add video or audio files"), Font(18, QFont::DemiBold), text);
    DrawText(p, QRectF(zone.left(), c.y() + 66, zone.width(), 20), Qt::AlignCenter,
             QStringLiteral("Click here, or drop files onto this window"), Font(12),
             state == 3 ? text : color::kTextMuted);
    p.restore();
}

void WindowFrame(QPainter& p, QSizeF size, const QString& title, bool logo) {
    p.save();
    const QRectF all(QPointF(0, 0), size);
    p.fillRect(all, color::kWindow);
    // The title bar is a 28 px white band with a 1 px kLine rule at y 28, drawn over the kWindow
    // fill.
    p.fillRect(QRectF(0, 0, size.width(), 28), Qt::white);
    p.fillRect(QRectF(0, 28, size.width(), 1), color::kLine);
    if (logo) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(color::kAccent);
        p.drawRoundedRect(QRectF(9, 5, 18, 18), 5, 5);
        DrawIcon(p, Icon::Logo, QRectF(11, 7, 14, 14), Qt::white);
    }
    if (!title.isEmpty())
        DrawText(p, QRectF(logo ? 34 : 14, 0, size.width() - 120, 28), Qt::AlignLeft | Qt::AlignVCenter, title,
                 Font(13, QFont::DemiBold), color::kText);
    // Antialiasing is turned off so the 1 px border, drawn on a rect one pixel smaller than size,
    // lands exactly on the outermost row and column of pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(color::kEdge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0, 0, size.width() - 1, size.height() - 1));
    p.restore();
}

void Card(QPainter& p, QRectF r, qreal radius, const QColor& fill) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color::kLine, 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the 1 px kLine edge inside r and on pixel centres.
    p.drawPath(RoundRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    p.restore();
}

void VideoArea(QPainter& p, QRectF r, const QString& caption) {
    p.save();
    p.fillRect(r, color::kVideo);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor faint(0x3a, 0x42, 0x4e);
    const QPointF c = r.center();
    // The 36 px film icon spans from 26 px above centre to 10 px below it, leaving room for the
    // caption band that starts 14 px below centre.
    DrawIcon(p, Icon::Film, QRectF(c.x() - 18, c.y() - 26, 36, 36), faint, 1.8);
    if (!caption.isEmpty())
        DrawText(p, QRectF(r.left(), c.y() + 14, r.width(), 18), Qt::AlignCenter, caption, Font(12), faint.lighter(135));
    p.restore();
}

void FieldFrame(QPainter& p, QRectF r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color::kLineStrong, 1));
    p.setBrush(Qt::white);
    // Unlike Card, this grows r by half a pixel, so the 1 px line falls on the pixels just outside
    // r and the white fill covers all of r.
    p.drawRoundedRect(r.adjusted(-0.5, -0.5, 0.5, 0.5), 3, 3);
    p.restore();
}

}  // namespace skingen
