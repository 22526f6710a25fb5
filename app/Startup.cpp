#include "app/Startup.h"

#include "app/MainWindow.h"
#include "app/MainWindowHooks.h"
#include "controls/SplashScreen.h"
#include "controls/WidgetServices.h"
#include "graph/render/QtAudioDevice.h"
#include "platform/Services.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace reel {

namespace {

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

constexpr int kSplashMs = 1500;

// $XDG_STATE_HOME/reelconv/jobs.ini, by default ~/.local/state/reelconv/jobs.ini.
std::string JobListPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    if (state && state[0] == '/') folder = state;
    else if (const char* home = std::getenv("HOME"); home && *home) folder = std::string(home) + "/.local/state";
    else folder = "/tmp";
    return folder + "/reelconv/jobs.ini";
}

}  // namespace

bool HasDisplay() {
    return EnvSet("QT_QPA_PLATFORM") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

int RunProgram(int argc, char** argv) {
    // Qt aborts without a display; say so in one line instead.
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("reelconv"));
    QApplication::setApplicationDisplayName(QStringLiteral("Reel Converter"));
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);

    WidgetServices services;
    SetServices(&services);
    InstallQtAudioOutput();

    {
        SplashScreen splash;
        if (splash.Create()) {
            splash.ShowSplash();
            GetServices().SplashDelay(kSplashMs);
            splash.hide();
        }
    }

    {
        MainWindow window;
        window.SetHooks(ProgramHooks());
        window.SetJobListFile(JobListPath());
        window.exec();
    }
    SetServices(nullptr);
    return 0;
}

}  // namespace reel
