// Where the program's files are.
//
// Data files (Format.xml, Set.xml, help/, skin/) are looked up in these
// places, in this order: the folder of the executable (a build tree),
// "../share/reelconv" relative to it (an installed tree, whatever its
// prefix), then "reelconv" in $XDG_DATA_HOME (default ~/.local/share) and in
// each folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share). The
// current folder is never searched: a stray file there must not replace the
// program's own. The skin folder's name is matched without regard to case
// ("skin", "Skin", "SKIN"); file names are matched exactly. Paths written in
// the old form with backslashes ("\Skin\MP4.bmp", ".\skin\bg.png") resolve
// through the same look-up.
//
// Settings live in $XDG_CONFIG_HOME/reelconv (default ~/.config/reelconv).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reel {

// Folder of the running executable, without a trailing "/"; "" when unknown.
std::string ExecutableDir();

// The folders searched for data, in order (existing or not).
std::vector<std::string> DataDirs();
// The search places as one line for messages: "a, b, c".
std::string DataDirsText();

// Replaces the search places with `dirs` (tests); an empty list puts the
// usual places back.
void OverrideDataDirs(std::vector<std::string> dirs);

// The program's settings folder, $XDG_CONFIG_HOME/reelconv or
// ~/.config/reelconv; not created here.
std::string ConfigDir();

// The program's state folder (what it remembers between runs),
// $XDG_STATE_HOME/reelconv or ~/.local/state/reelconv; not created here.
std::string StateDir();

// Full path of the first existing `relative` (which may contain folders) in
// the search places; "" when it exists in none. An absolute path is returned
// when it exists.
std::string FindDataFile(std::string_view relative);

// Full path of `fileName` inside the skin folder of the first place that has
// it; "" when none has.
std::string FindSkinFile(std::string_view fileName);

// Resolves a path as the tables and dialogs write it: backslashes or slashes,
// with or without a leading "\" or ".\". A path whose first folder is the
// skin folder goes through FindSkinFile, any other through FindDataFile.
std::string ResolveDataPath(std::string_view path);

// The user's Videos folder (from the XDG user-dirs file, else ~/Videos when
// it exists), or the home folder.
std::string DefaultMediaFolder();

}  // namespace reel
