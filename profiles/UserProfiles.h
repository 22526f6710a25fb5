// Where the user's own profiles live: profiles.xml in the user's settings
// folder ($XDG_CONFIG_HOME/reelconv, by default ~/.config/reelconv). The
// catalog (Profile.h) reads, saves and deletes them.
#pragma once

#include <string>

namespace reel {

std::string UserProfilesFile();

}  // namespace reel
