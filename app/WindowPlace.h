// Where the main window goes on the screen, and at what scale.
//
// The skinned window has one size, its picture's (800 x 590 logical pixels),
// with every control at a fixed place on it. A screen whose available area
// is smaller (a 1080p screen at 200 % offers 960 x 540 less its panels) gets
// the whole program drawn smaller: FitScale gives the factor, and
// ScaleToFitScreen hands it to Qt as QT_SCALE_FACTOR before the application
// object exists, reading the screens through a short-lived first one. The
// pictures are then drawn from their "@2x" twins at the reduced ratio.
//
// The window's place is kept in setting.ini ([Window] Left, Top, in the
// logical pixels of the run that wrote it) and put back inside the available
// area at the next start; its size follows from the skin and the scale.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

namespace reel {

inline constexpr double kMinimumWindowScale = 0.5;

// The factor that makes `window` fit into `available`: 1 when it fits,
// otherwise the largest hundredth below the exact ratio, never below
// kMinimumWindowScale.
double FitScale(QSize window, QSize available);

// The top-left of `window` inside `available`: `saved` moved in by as little
// as keeps the window inside (its top-left corner first when it is larger);
// centred without a saved place.
QPoint PlaceWindow(const std::optional<QPoint>& saved, QSize window, const QRect& available);

std::optional<QPoint> ReadWindowPlace(const std::string& iniPath);
bool WriteWindowPlace(const QPoint& topLeft, const std::string& iniPath);

// Before the QApplication exists: sets QT_SCALE_FACTOR so that `window` fits
// the screen of the saved place in `iniPath` (else the primary screen).
// Nothing when QT_SCALE_FACTOR is set already or the window fits. `argv` is
// left as it is.
void ScaleToFitScreen(int argc, char** argv, QSize window, const std::string& iniPath);

}  // namespace reel
