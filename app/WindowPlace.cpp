/*
 * Fits the fixed-size main window to its screen and keeps its place between runs. FitScale turns
 * the window and screen sizes into a factor. ScaleToFitScreen finds the screen through a
 * short-lived QGuiApplication and hands that factor to Qt as QT_SCALE_FACTOR before the real
 * application exists. The place lives in the [Window] section of an ini file, and PlaceWindow
 * pulls it back inside the available area, or centres the window when none is saved.
 */
#include "app/WindowPlace.h"

#include "platform/Ini.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace reel {

namespace {

constexpr char kSection[] = "Window";

}  // namespace

double FitScale(QSize window, QSize available) {
    if (window.isEmpty() || available.isEmpty())
        return 1.0;
    const double exact = std::min(double(available.width()) / window.width(),
                                  double(available.height()) / window.height());
    if (exact >= 1.0)
        return 1.0;
    // Rounding down keeps the scaled window inside the room: 800 x 590 into 960 x 500 gives
    // min(1.2, 0.847), which floors to 0.84. Anything under 0.5 becomes kMinimumWindowScale.
    return std::max(kMinimumWindowScale, std::floor(exact * 100.0) / 100.0);
}

QPoint PlaceWindow(const std::optional<QPoint>& saved, QSize window, const QRect& available) {
    const QPoint at = saved ? *saved
                            : available.topLeft() + QPoint((available.width() - window.width()) / 2,
                                                           (available.height() - window.height()) / 2);
    // Larger than the room: the start shows.
    auto clamp = [](int from, int length, int first, int room) {
        // The inner min moves the far edge in, and the outer max then lets the near edge win. With
        // room 0..960 and length 800, from 300 gives min(300, 160) = 160; at length 1000 it gives
        // -40, which is raised to 0.
        return std::max(first, std::min(from, first + room - length));
    };
    return {clamp(at.x(), window.width(), available.left(), available.width()),
            clamp(at.y(), window.height(), available.top(), available.height())};
}

std::optional<QPoint> ReadWindowPlace(const std::string& iniPath) {
    constexpr int kNone = std::numeric_limits<int>::min();
    const int left = IniReadInt(iniPath, kSection, "Left", kNone);
    const int top = IniReadInt(iniPath, kSection, "Top", kNone);
    if (left == kNone || top == kNone)
        return std::nullopt;
    return QPoint(left, top);
}

bool WriteWindowPlace(const QPoint& topLeft, const std::string& iniPath) {
    return IniWriteStrings(iniPath, kSection,
                           {{"Left", std::to_string(topLeft.x())}, {"Top", std::to_string(topLeft.y())}});
}

void ScaleToFitScreen(int argc, char** argv, QSize window, const std::string& iniPath) {
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        return;
    double scale = 1.0;
    {
        // The application object takes Qt's own options out of what it is
        // given: it gets a copy, and the real one sees them all.
        int probeArgc = argc;
        std::vector<char*> probeArgv(argv, argv + argc);
        probeArgv.push_back(nullptr);
        // Qt reads QT_SCALE_FACTOR when an application object is built, so this probe is destroyed
        // at the block's end, before the variable is set for the real one.
        QGuiApplication probe(probeArgc, probeArgv.data());
        QScreen* screen = nullptr;
        if (const std::optional<QPoint> saved = ReadWindowPlace(iniPath))
            screen = QGuiApplication::screenAt(*saved);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            scale = FitScale(window, screen->availableGeometry().size());
    }
    if (scale < 1.0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scale, 'f', 2));
}

}  // namespace reel
