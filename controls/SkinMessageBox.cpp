/*
 * Builds a modal question box on top of the skinned dialog. The constructor makes five buttons
 * once, and Layout shows and places only the ones whose flags are set, centred along the bottom
 * edge. The setters for text, title and kind store the value and repaint; text and title also
 * refresh what screen readers hear. Every button, Escape and Return end the box through done()
 * with ResultYes or ResultNo, and exec() in Show returns that value. The icon is painted by
 * DrawMessageIcon, a free function that works with any painter and rectangle.
 */
#include "controls/SkinMessageBox.h"

#include "controls/SkinButton.h"
#include "controls/SkinLayout.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace reel {

namespace lm = layout::message;

SkinMessageBox::SkinMessageBox(QWidget* parent)
    : SkinDialog(parent),
      ok_(new SkinButton(this)),
      yes_(new SkinButton(this)),
      cancel_(new SkinButton(this)),
      no_(new SkinButton(this)),
      close_(new SkinButton(this)) {
    // When the skin picture cannot be loaded, the box falls back to a fixed size, so the centring
    // in Layout and the close button's place still have a width and height to work from.
    if (!SetSkin(QStringLiteral("messagedlg.png")))
        setFixedSize(lm::kSize);
    for (SkinButton* b : {ok_, yes_, cancel_, no_, close_})
        b->resize(layout::kDialogButton);
    // The close button is shrunk after the loop gave it the dialog-button size; it is placed 24
    // pixels in from the right edge, so its right side ends 8 pixels from the edge.
    close_->resize(16, 16);
    close_->SetImage(QStringLiteral("close.png"), width() - 24, lm::kClose.y());
    ok_->setToolTip(tr("OK"));
    yes_->setToolTip(tr("Yes"));
    cancel_->setToolTip(tr("Cancel"));
    no_->setToolTip(tr("No"));
    close_->setToolTip(tr("Close"));
    // OK counts as Yes, and Cancel and the close button count as No, so callers test just the two
    // Result values.
    connect(ok_, &SkinButton::clicked, this, [this] { done(ResultYes); });
    connect(yes_, &SkinButton::clicked, this, [this] { done(ResultYes); });
    connect(cancel_, &SkinButton::clicked, this, [this] { done(ResultNo); });
    connect(no_, &SkinButton::clicked, this, [this] { done(ResultNo); });
    connect(close_, &SkinButton::clicked, this, [this] { done(ResultNo); });
    // Lays out the Yes and No buttons, because flags_ starts as Yes | No.
    Layout();
}

// Each call resets the buttons, kind and title, so a SetButtons or SetTitle made before Show is
// lost.
int SkinMessageBox::Show(const QString& text, int kind) {
    SetButtons(Yes | No);
    SetText(text);
    SetKind(kind);
    SetTitle(QString());
    CenterOnScreen();
    // The value returned is the one passed to done() by whichever button, key or reject call ends
    // the box.
    return exec();
}

void SkinMessageBox::SetText(const QString& text) {
    text_ = text;
    UpdateAccessibleText();
    update();
}

// Screen readers announce the box by its title, or by its message when it
// has none, and read the message as its description.
void SkinMessageBox::UpdateAccessibleText() {
    setAccessibleName(title_.isEmpty() ? text_ : title_);
    setAccessibleDescription(text_);
}

void SkinMessageBox::SetKind(int kind) {
    // Out-of-range kinds are clamped, not refused: -1 draws the Question icon and 9 draws the
    // Success icon.
    kind_ = qBound(0, kind, 4);
    update();
}

void SkinMessageBox::SetTitle(const QString& title) {
    title_ = title;
    UpdateAccessibleText();
    update();
}

void SkinMessageBox::SetButtons(int flags) {
    flags_ = flags;
    Layout();
}

SkinButton* SkinMessageBox::ButtonFor(Button flag) const {
    // A flag that is not set gives null even though the button object exists, because Layout has
    // hidden that button; the close button is not returned here.
    if (!(flags_ & flag))
        return nullptr;
    switch (flag) {
    case Ok: return ok_;
    case Yes: return yes_;
    case Cancel: return cancel_;
    case No: return no_;
    }
    // Reached for a value that is not one of the four single flags, such as Ok | Yes, because the
    // switch matches only exact enumerators.
    return nullptr;
}

void SkinMessageBox::reject() {
    // Escape and other rejections end with ResultNo (2) instead of the dialog's usual rejected
    // code, which matches the No button.
    done(ResultNo);
}

void SkinMessageBox::keyPressEvent(QKeyEvent* event) {
    // A focused button takes Return itself; elsewhere Return confirms.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (flags_ & (Ok | Yes))) {
        event->accept();
        done(ResultYes);
        return;
    }
    // Other keys, and Return when neither Ok nor Yes is shown, go on to the skinned dialog's own
    // handling.
    SkinDialog::keyPressEvent(event);
}

void SkinMessageBox::Layout() {
    // Shown buttons in reading order: the confirming one first.
    QList<SkinButton*> shown;
    for (auto [flag, button] : {std::pair{Ok, ok_}, {Yes, yes_}, {Cancel, cancel_}, {No, no_}}) {
        button->setVisible(flags_ & flag);
        if (flags_ & flag)
            shown.push_back(button);
    }
    // Centres the row. The total is the button widths plus one gap between each pair. With two
    // 80-pixel buttons, a 10-pixel gap and a 400-pixel box, the total is 170, so the first button
    // starts at x = 115 and the second at 205.
    int total = 0;
    for (SkinButton* b : shown)
        total += b->width();
    total += lm::kButtonGap * qMax(0, int(shown.size()) - 1);
    int x = (width() - total) / 2;
    // The bottom of every button sits 20 pixels above the dialog's bottom edge, so all shown
    // buttons share one row.
    const int y = height() - 20 - layout::kDialogButton.height();
    for (SkinButton* b : shown) {
        // The picture is chosen by which button this is; a button that is not ok_, yes_ or cancel_
        // can only be no_, since only those four are put into shown.
        b->SetImage(b == ok_ ? QStringLiteral("ok2.png")
                    : b == yes_ ? QStringLiteral("yes.png")
                    : b == cancel_ ? QStringLiteral("cancel.png")
                                   : QStringLiteral("no.png"),
                    x, y);
        x += b->width() + lm::kButtonGap;
    }
}

void SkinMessageBox::paintEvent(QPaintEvent* event) {
    // The base class paints the skin first, so the title, icon and text land on top of it.
    SkinDialog::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // With no title, the title row stays blank and the message serves as the accessible name
    // instead.
    if (!title_.isEmpty()) {
        painter.setFont(SkinFont(19, QFont::DemiBold));
        painter.setPen(kStaticTextColor);
        painter.drawText(lm::kTitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
    }
    DrawMessageIcon(painter, lm::kIcon, kind_);
    painter.setFont(SkinFont(16));
    painter.setPen(kStaticTextColor);
    // The message area reaches to 20 pixels from the right edge and stops 70 pixels above the
    // bottom, which keeps the button row free. Long text is word-wrapped and centred vertically in
    // that space.
    const QRect textRect(lm::kText.left(), lm::kText.top(), width() - lm::kText.left() - 20,
                         height() - lm::kText.top() - 70);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
}

void DrawMessageIcon(QPainter& painter, const QRectF& r, int kind) {
    static const QColor colors[5] = {QColor(0x2f, 0x6f, 0xd6), QColor(0x2f, 0x6f, 0xd6),
                                     QColor(0xe0, 0x9a, 0x1f), QColor(0xd6, 0x45, 0x3d),
                                     QColor(0x2e, 0x9e, 0x6a)};
    // Kind is clamped again because this public function can receive any int; save and restore
    // leave the caller's painter as it was.
    kind = qBound(0, kind, 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors[kind]);
    const QPointF c = r.center();
    // Every shape scales with s, the shorter side, so the icon stays square and centred in a
    // non-square rect. With s = 48 the circle has radius 24 and the white strokes are 4.8 pixels
    // wide.
    const qreal s = qMin(r.width(), r.height());
    if (kind == SkinMessageBox::Warning) {
        QPainterPath tri;
        tri.moveTo(c.x(), r.top() + s * 0.06);
        tri.lineTo(r.left() + s * 0.98, r.top() + s * 0.92);
        tri.lineTo(r.left() + s * 0.02, r.top() + s * 0.92);
        tri.closeSubpath();
        // The triangle is merged with its own round-jointed outline, which rounds its corners;
        // with the pen off, the merged path is only filled.
        QPainterPathStroker round;
        round.setWidth(s * 0.08);
        round.setJoinStyle(Qt::RoundJoin);
        painter.drawPath(tri.united(round.createStroke(tri)));
    } else {
        painter.drawEllipse(c, s / 2, s / 2);
    }
    // Round caps make each drawPoint a round dot as wide as the strokes.
    QPen pen(Qt::white, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Kind is 0 to 4 here, so every value has its own case.
    switch (kind) {
    case SkinMessageBox::Question: {
        QPainterPath q;
        q.moveTo(c.x() - s * 0.13, c.y() - s * 0.12);
        q.cubicTo(c.x() - s * 0.13, c.y() - s * 0.32, c.x() + s * 0.15, c.y() - s * 0.32,
                  c.x() + s * 0.14, c.y() - s * 0.13);
        q.cubicTo(c.x() + s * 0.13, c.y() - s * 0.01, c.x(), c.y() - s * 0.02, c.x(), c.y() + s * 0.1);
        painter.drawPath(q);
        painter.drawPoint(QPointF(c.x(), c.y() + s * 0.25));
        break;
    }
    case SkinMessageBox::Information:
        painter.drawPoint(QPointF(c.x(), c.y() - s * 0.22));
        painter.drawLine(QPointF(c.x(), c.y() - s * 0.05), QPointF(c.x(), c.y() + s * 0.24));
        break;
    case SkinMessageBox::Warning:
        painter.drawLine(QPointF(c.x(), c.y() - s * 0.14), QPointF(c.x(), c.y() + s * 0.12));
        painter.drawPoint(QPointF(c.x(), c.y() + s * 0.3));
        break;
    case SkinMessageBox::Error:
        painter.drawLine(QPointF(c.x() - s * 0.16, c.y() - s * 0.16), QPointF(c.x() + s * 0.16, c.y() + s * 0.16));
        painter.drawLine(QPointF(c.x() + s * 0.16, c.y() - s * 0.16), QPointF(c.x() - s * 0.16, c.y() + s * 0.16));
        break;
    case SkinMessageBox::Success: {
        QPainterPath t;
        t.moveTo(c.x() - s * 0.2, c.y() + s * 0.01);
        t.lineTo(c.x() - s * 0.05, c.y() + s * 0.16);
        t.lineTo(c.x() + s * 0.21, c.y() - s * 0.13);
        painter.drawPath(t);
        break;
    }
    }
    painter.restore();
}

}  // namespace reel
