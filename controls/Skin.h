// The skinned control set: how the pieces fit together.
//
// Every window of the program is drawn from pictures in the skin folder
// (drawn at build time by tools/skingen, found through FindSkinFile). A window
// derives from SkinDialog: it takes its size from its background picture,
// has no frame, is dragged by any background point outside the rectangles it
// excludes, and paints the background from a pixmap cached at the screen's
// device pixel ratio. Its children are the controls of this folder, placed at
// fixed pixel positions:
//
//   SkinButton             four-state picture strip (normal, hover, pressed or
//                         selected, disabled) plus a selected flag for pages
//   SkinLabel             label in RGB(39, 39, 39) on its background patch
//   SkinProgressBar       tiled picture over the done fraction, "n%" centred
//   SkinSlider         background, fill and thumb pictures; posts its track
//                         and release messages (Messages.h) to its parent
//   SkinLineEdit             line edit with a one-pixel frame in a given colour
//   SkinCheckBox  check box drawn over the skin
//   LinkLabel            clickable address opened through the services
//   SkinMessageBox        the skinned Yes/No question (1 for Yes)
//   SplashScreen            start-up picture, hidden by any key or click
//   CellEditor            in-place editor of a list cell
//
// A skin picture is a SkinPicture: the picture at scale 1 and, when the skin
// has one, its "@2x" twin, used on screens with a device pixel ratio above 1.
// Positions and sizes are always logical pixels (those of the scale-1
// picture), so layouts are pixel-exact at scale 1. A missing picture is not an
// error: the element stays undrawn and the control keeps working.
//
// Everything here runs on the user-interface thread. Painting reads only the
// widget's own state.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace reel {

// Text colour of static text on every skinned window.
inline const QColor kStaticTextColor{39, 39, 39};

// The interface font ("DejaVu Sans") at a height in pixels.
QFont SkinFont(int pixelHeight, int weight = QFont::Normal);

// The file name part of a skin path as the tables write it:
// ".\skin\ok2.png", ".//skin//starup.jpg" and "\Skin\MP4.bmp" give
// "ok2.png", "starup.jpg" and "MP4.bmp".
QString SkinFileName(const QString& path);

// Full path of a skin file ("" when missing), through the platform look-up.
QString FindSkin(const QString& fileNameOrPath);

// The colours of every skinned window, set whole on the window so that its
// controls keep them under any desktop theme: dark text on light fields, the
// skin's blue for selections and links, grey for disabled text. Windows that
// are not skinned (message boxes, file dialogs, tool tips) keep the desktop's.
QPalette SkinPalette();

// Colour of the keyboard focus ring.
inline const QColor kFocusRingColor{0x2f, 0x6f, 0xd6};

// True when `widget` has the focus and the focus last moved by keyboard
// (Tab, Shift+Tab, a shortcut): the moment to show where it is.
bool ShowsFocusRing(const QWidget* widget);
// Draws the focus ring just inside `r` when ShowsFocusRing(widget).
void DrawFocusRing(QPainter& painter, const QWidget* widget, const QRect& r);

// A control without text is named for screen readers by its tool tip: call
// on every QEvent::ToolTipChange. A name set by other means is kept, and a
// key hint (SetKeyHint) stays out of the name.
void NameFromToolTip(QWidget* widget);

// Shows `keys` after the control's name in its tool tip: "Add file (Ctrl+O)".
// The name screen readers read stays "Add file".
void SetKeyHint(QWidget* widget, const QString& keys);

// A skin picture at scale 1 with its optional scale-2 twin.
class SkinPicture {
public:
    SkinPicture() = default;
    explicit SkinPicture(QImage scale1, QImage scale2 = {});

    // Loads `fileNameOrPath` from the skin folder, and "<name>@2x.<ext>" when
    // it exists beside it. False (and a null picture) when it is missing or
    // unreadable.
    bool Load(const QString& fileNameOrPath);

    bool isNull() const { return image1_.isNull(); }
    // Logical size: the size of the scale-1 picture.
    QSize size() const { return image1_.size(); }
    int width() const { return image1_.width(); }
    int height() const { return image1_.height(); }

    // The picture to draw at device pixel ratio `dpr`.
    const QImage& ForScale(qreal dpr) const;
    const QImage& scale1() const { return image1_; }
    bool hasScale2() const { return !image2_.isNull(); }

    // The part under the logical rectangle `r` (clipped), at both scales.
    SkinPicture Copy(const QRect& r) const;

    // Draws the logical part `source` into the logical rectangle `target`:
    // pixel for pixel at scale 1, from the scale-2 twin at higher ratios.
    void Draw(QPainter& painter, const QRect& target, const QRect& source) const;
    void Draw(QPainter& painter, const QPoint& at) const { Draw(painter, QRect(at, size()), rect()); }
    QRect rect() const { return image1_.rect(); }

private:
    QImage image1_;
    QImage image2_;
};

}  // namespace reel
