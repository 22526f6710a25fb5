/*
 * A widget drawing an underlined 12-pixel text with a pointing-hand cursor, coloured by hover and
 * visited state. A left press followed by a left release inside the widget emits Clicked and then
 * opens Url() through the platform services.
 */
#include "controls/LinkLabel.h"

#include "controls/Skin.h"
#include "platform/Services.h"

#include <QMouseEvent>
#include <QPainter>

#include <cerrno>

namespace reel {

LinkLabel::LinkLabel(QWidget* parent) : QWidget(parent) {
    QFont f = SkinFont(12);
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::SetText(const QString& text) {
    text_ = text;
    // Resizes to sizeHint, the text advance plus one pixel by the font height, so the widget
    // always fits its text.
    resize(sizeHint());
    update();
}

void LinkLabel::SetVisited(bool visited) {
    visited_ = visited;
    update();
}

QColor LinkLabel::CurrentColor() const {
    if (hover_)
        return kHoverColor;
    return visited_ ? kVisitedColor : kLinkColor;
}

QSize LinkLabel::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text_) + 1, fm.height());
}

bool LinkLabel::Open() {
    // Cleared so the code shown on failure is what errno holds after the call, 0 if nothing set
    // it.
    errno = 0;
    if (GetServices().OpenUrl(Url().toStdString())) {
        SetVisited(true);
        return true;
    }
    const int code = errno;
    GetServices().ShowMessage(tr("Unable to open hyperlink:\n\nUnknown error (%1) occurred.").arg(code).toStdString());
    return false;
}

void LinkLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(CurrentColor());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QWidget::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QWidget::leaveEvent(event);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A press elsewhere, another button, or a release dragged outside the widget gives no click.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) {
        // Clicked is emitted before Open, so it fires whether or not the address opens.
        emit Clicked();
        Open();
    }
}

}  // namespace reel
