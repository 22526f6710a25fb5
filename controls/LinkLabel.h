// A clickable, underlined text that opens its address in the web browser
// (through the platform services). Blue, purple once visited, red while the
// mouse is over it; sized to its text.
#pragma once

#include <QWidget>

namespace reel {

class LinkLabel : public QWidget {
    Q_OBJECT

public:
    static inline const QColor kLinkColor{0, 0, 255};
    static inline const QColor kVisitedColor{85, 26, 139};
    static inline const QColor kHoverColor{255, 0, 0};

    explicit LinkLabel(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const { return text_; }
    // The address; the text when none is set.
    void SetUrl(const QString& url) { url_ = url; }
    QString Url() const { return url_.isEmpty() ? text_ : url_; }

    bool IsVisited() const { return visited_; }
    void SetVisited(bool visited);
    // The colour the text is drawn in now.
    QColor CurrentColor() const;

    // Opens the address; on failure shows "Unable to open hyperlink:" with
    // the error. True when it opened.
    bool Open();

    QSize sizeHint() const override;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString text_;
    QString url_;
    bool visited_ = false;
    bool hover_ = false;
    bool pressed_ = false;
};

}  // namespace reel
