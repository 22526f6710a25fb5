#include "app/Startup.h"

#include "app/MainWindow.h"
#include "app/MainWindowHooks.h"
#include "controls/SplashScreen.h"
#include "controls/WidgetServices.h"
#include "graph/render/QtAudioDevice.h"
#include "platform/Services.h"
#include "profiles/Profile.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>

namespace reel {

namespace {

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

constexpr int kSplashMs = 1500;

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

    // Without a catalog there is nothing to convert to: say which file, then stop.
    std::string catalogError;
    if (!ProfileCatalog::Instance().LoadCatalog(&catalogError)) {
        std::fprintf(stderr, "reelconv: %s\n", catalogError.c_str());
        GetServices().ShowMessage(catalogError);
        SetServices(nullptr);
        return 1;
    }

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
        window.exec();
    }
    SetServices(nullptr);
    return 0;
}

}  // namespace reel
