/*
 * Turns the command line into a running window. RunProgram answers help and version before any
 * display is needed, then checks for a display. It sets up the application, translations,
 * accessibility, services and profile catalog, shows the splash, and runs the main window modally
 * until it closes. The translators sit in file-level guarded pointers so they can be replaced or
 * taken off later. Services and the desktop bus are stack objects, registered globally and
 * unregistered before they go out of scope.
 */
#include "app/Startup.h"

#include "app/MainWindow.h"
#include "app/MainWindowHooks.h"
#include "app/WindowPlace.h"
#include "controls/SkinLayout.h"
#include "controls/SplashScreen.h"
#include "controls/WidgetServices.h"
#include "dialogs/Accessibility.h"
#include "graph/render/QtAudioDevice.h"
#include "platform/DesktopBus.h"
#include "platform/Services.h"
#include "profiles/AppSettings.h"
#include "profiles/Profile.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <QTimer>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace reel {

namespace {

// An empty variable counts as unset.
bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

constexpr int kSplashMs = 1500;

// $XDG_STATE_HOME/reelconv/jobs.ini, by default ~/.local/state/reelconv/jobs.ini.
std::string JobListPath() {
    // Only an absolute XDG_STATE_HOME is taken. With XDG_STATE_HOME=state and HOME=/home/u, the
    // path is /home/u/.local/state/reelconv/jobs.ini; with neither set, it falls back to /tmp.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    if (state && state[0] == '/') folder = state;
    else if (const char* home = std::getenv("HOME"); home && *home) folder = std::string(home) + "/.local/state";
    else folder = "/tmp";
    return folder + "/reelconv/jobs.ini";
}

constexpr char kUsage[] =
    "Usage: reelconv [OPTION...] [FILE...]\n"
    "Opens the Reel Converter window with each FILE in the job list.\n"
    "\n"
    "  -h, --help     show this text\n"
    "      --version  show the version\n"
    "      --         take every argument after it as a FILE\n"
    "\n"
    "Without windows: reelconv-cli --help\n";

}  // namespace

ProgramArguments ParseProgramArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    ProgramArguments read;
    // Help and version are read before the outcome is checked, so the early pass still sees them
    // when Qt's own options make the line fail.
    const bool ok = parser.parse(arguments);
    read.help = parser.isSet(help);
    read.version = parser.isSet(version);
    if (!ok) {
        const QStringList unknown = parser.unknownOptionNames();
        // With no unknown option, the parser's own text explains the failure. Otherwise only the
        // first unknown name is told, with one dash for a one-letter name: -x, but --colour.
        if (unknown.isEmpty()) {
            read.error = parser.errorText().toStdString();
        } else {
            const QString& name = unknown.first();
            read.error = "unknown option '" + std::string(name.size() == 1 ? "-" : "--") + name.toStdString() + "'";
        }
        return read;
    }
    for (const QString& a : parser.positionalArguments())
        if (!a.isEmpty())
            read.files.push_back(QFileInfo(a).absoluteFilePath().toStdString());
    return read;
}

// Screen readers see the main window, a dialog to Qt, as the program's
// window.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object) {
    // Returning null for every other class leaves them to Qt's other factories.
    if (className == QLatin1String("reel::MainWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

namespace {
// The installed translators, Qt's and the window's; owned by the application.
QPointer<QTranslator> gQtTranslator;
QPointer<QTranslator> gOwnTranslator;
}  // namespace

bool InstallTranslations(const QLocale& locale) {
    // The old translators go first, so a second call never stacks two languages.
    RemoveTranslations();
    QLocale::setDefault(locale);
    auto* qt = new QTranslator(QCoreApplication::instance());
    // Qt's texts are optional: without a qtbase file for the locale, the unused translator is
    // freed.
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
        gQtTranslator = qt;
    } else {
        delete qt;
    }
    auto* own = new QTranslator(QCoreApplication::instance());
    // The return value reports only the window's translation, read from :/i18n.
    if (own->load(locale, QStringLiteral("reelconv"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        QCoreApplication::installTranslator(own);
        gOwnTranslator = own;
        return true;
    }
    delete own;
    return false;
}

void RemoveTranslations() {
    for (QPointer<QTranslator>* translator : {&gQtTranslator, &gOwnTranslator}) {
        // Deleting a translator nulls its QPointer, so a repeated call skips it.
        if (!*translator) continue;
        QCoreApplication::removeTranslator(*translator);
        delete translator->data();
    }
    QLocale::setDefault(QLocale::c());
}

bool HasDisplay() {
    return EnvSet("QT_QPA_PLATFORM") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

int RunProgram(int argc, char** argv) {
    // Help and version answer without a display; Qt's own options are still
    // in the line here, so only once Qt has taken them out is an unknown
    // option an error.
    {
        QStringList raw;
        // This pass still holds Qt's options, so only help and version are used from it and its
        // error is ignored.
        for (int i = 0; i < argc; ++i)
            raw << QString::fromLocal8Bit(argv[i]);
        const ProgramArguments early = ParseProgramArguments(raw);
        if (early.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (early.version) {
            std::printf("reelconv %s\n", REEL_VERSION);
            return 0;
        }
    }
    // Qt aborts without a display; say so in one line instead.
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return 1;
    }
    // A window larger than the screen is drawn smaller; decided before Qt's
    // application object exists.
    ScaleToFitScreen(argc, argv, layout::main::kSize, SettingFilePath());
    // Qt removes its own options from argc and argv here, so the second parse sees only the
    // program's options and files.
    QApplication app(argc, argv);
    const ProgramArguments arguments = ParseProgramArguments(QApplication::arguments());
    // Exit status is 2 for an unreadable line, 1 for no display or no catalog, and 0 otherwise.
    if (!arguments.error.empty()) {
        std::fprintf(stderr, "reelconv: %s\nTry 'reelconv --help'.\n", arguments.error.c_str());
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("reelconv"));
    QApplication::setApplicationDisplayName(QStringLiteral("Reel Converter"));
    QApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileId));
    InstallTranslations(QLocale::system());
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);

    QAccessible::installFactory(MainWindowAccessible);
    InstallAccessibility();

    WidgetServices services;
    // services lives on this stack frame, so each return below unregisters it first.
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
        // The splash has its own scope, so it is gone before the main window is built. When Create
        // fails, no delay is spent.
        SplashScreen splash;
        if (splash.Create()) {
            splash.ShowSplash();
            GetServices().SplashDelay(kSplashMs);
            splash.hide();
        }
    }

    DesktopBus desktop;
    SetDesktopBus(&desktop);
    {
        // This scope ends before SetDesktopBus(nullptr), so the window's destructor runs while the
        // bus is still registered. The click connection, with the window as its context, ends with
        // it.
        MainWindow window;
        // A click on the notification of a run's end brings the window back.
        QObject::connect(&desktop, &DesktopBus::NotificationClicked, &window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
        window.SetHooks(ProgramHooks());
        // The list is restored before the argument files are queued, so those files go on top of
        // the restored jobs.
        window.RestoreAndKeepJobList(JobListPath());
        // Files given to the program join the list once the window is up, as
        // the add-file flow adds them.
        const std::vector<std::string>& files = arguments.files;
        if (!files.empty())
            QTimer::singleShot(0, &window, [&window, files] { window.AddFiles(files); });
        window.exec();
    }
    SetDesktopBus(nullptr);
    SetServices(nullptr);
    return 0;
}

}  // namespace reel
