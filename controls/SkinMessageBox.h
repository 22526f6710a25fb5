// The skinned question box: a title (when set), one of five icons, the
// message, and one or two buttons. Show() asks Yes/No and answers 1 for Yes;
// No, the close button and Escape answer 2. Return answers as Yes (or OK)
// does, unless a focused button takes it.
#pragma once

#include "controls/SkinDialog.h"

namespace reel {

class SkinButton;

class SkinMessageBox : public SkinDialog {
    Q_OBJECT

public:
    // Button flags.
    enum Button { Ok = 0x1, Yes = 0x2, Cancel = 0x4, No = 0x8 };
    // Icons for `kind`.
    enum Kind { Question = 0, Information = 1, Warning = 2, Error = 3, Success = 4 };
    // Results.
    enum Result { ResultYes = 1, ResultNo = 2 };

    explicit SkinMessageBox(QWidget* parent = nullptr);

    // Yes and No, no title, runs modally; 1 for Yes, 2 otherwise.
    int Show(const QString& text, int kind = Question);

    // The parts, for callers that want other buttons or a title.
    void SetButtons(int flags);
    void SetText(const QString& text);
    void SetKind(int kind);
    void SetTitle(const QString& title);
    QString Text() const { return text_; }
    QString Title() const { return title_; }

    // The button for a flag (null when it is not shown), and the close button.
    SkinButton* ButtonFor(Button flag) const;
    SkinButton* CloseButton() const { return close_; }

public slots:
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateAccessibleText();
    void Layout();

    QString text_;
    QString title_;
    int kind_ = Question;
    int flags_ = Yes | No;
    SkinButton* ok_;
    SkinButton* yes_;
    SkinButton* cancel_;
    SkinButton* no_;
    SkinButton* close_;
};

// Draws the message-box icon for `kind` into `r` (also used by the skin tools).
void DrawMessageIcon(QPainter& painter, const QRectF& r, int kind);

}  // namespace reel
