// Start-up of the program: display check, application object, services,
// splash picture, then the main window until it closes.
#pragma once

#include <QLocale>
#include <QStringList>

#include <string>
#include <vector>

namespace reel {

// True when a window can be shown: QT_QPA_PLATFORM names a platform, or
// DISPLAY or WAYLAND_DISPLAY is set (all read from the environment).
bool HasDisplay();

// The line printed when there is none.
inline constexpr char kNoDisplayMessage[] =
    "reelconv: no display available (set DISPLAY or use reelconv-cli)";

// The window's command line, read with QCommandLineParser.
struct ProgramArguments {
    bool help = false;               // -h, --help
    bool version = false;            // --version
    std::vector<std::string> files;  // full paths; after "--" anything is a file
    std::string error;               // why the line cannot be read; "" when it can
};
// `arguments` is the program, then its arguments, Qt's own options already
// taken out.
ProgramArguments ParseProgramArguments(const QStringList& arguments);

// Loads the window's translation for the user's locale (`locale`, by
// default the system's) and Qt's own texts for it where Qt has them, and
// makes that locale the default for numbers; the English source texts need
// none. True when the window's translation was found.
bool InstallTranslations(const QLocale& locale);
// Takes the translations off again and puts the C locale back as the default.
void RemoveTranslations();

// Runs the program: --version and --help answer at once; an option it does
// not know is told on stderr (exit status 2); otherwise each file argument
// joins the job list as the add-file flow adds it. The process's exit code.
int RunProgram(int argc, char** argv);

}  // namespace reel
