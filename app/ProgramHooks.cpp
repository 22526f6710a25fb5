#include "app/MainWindowHooks.h"

namespace reel {

// The windows other parts of the program provide are connected here as they
// come: the conversion run (runConversion), the trim and crop editor
// (editJob), the media properties (showProperties), the preferences
// (editPreferences) and the profile settings (editProfile).
MainWindowHooks ProgramHooks() {
    MainWindowHooks hooks;
    return hooks;
}

}  // namespace reel
