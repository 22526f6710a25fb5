// Where the program's files are.
//
// Data files (Format.xml, Set.xml, help/, skin/) are looked up in three
// places, in this order: the current directory, the folder of the executable,
// and the installed data folder. The skin folder's name is matched without
// regard to case ("skin", "Skin", "SKIN"); file names are matched exactly.
// Paths written in the old form with backslashes ("\Skin\MP4.bmp",
// ".\skin\bg.png") resolve through the same look-up.
#pragma once

#include <string>
#include <string_view>

namespace reel {

// Folder of the running executable, without a trailing "/"; "" when unknown.
std::string ExecutableDir();

// The installed data folder, the last place searched.
std::string InstalledDataDir();

// Full path of the first existing `relative` (which may contain folders) in
// the three places; "" when it exists in none. An absolute path is returned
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
