/*
 * Computes the folders the program reads and writes, and finds data files in them. DataDirs builds
 * an ordered list of search places without duplicates from the executable's folder and the XDG
 * data variables, unless a list set through OverrideDataDirs replaces it. FindDataFile,
 * FindSkinFile and ResolveDataPath all walk that list in order and return the first regular file.
 * The override vector is shared between threads and is read or written only under its mutex.
 * ConfigDir and StateDir only build strings, while DefaultMediaFolder also reads the user-dirs
 * file and checks which folders exist.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace reel {
namespace {

namespace fs = std::filesystem;

// Any error, such as a missing file or no permission, counts as not a file instead of throwing.
bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::mutex g_overrideLock;
std::vector<std::string> g_override;  // protected by g_overrideLock

// Works on a copy of the list, so a concurrent OverrideDataDirs cannot change it in the middle of
// a walk.
std::vector<fs::path> SearchDirs() {
    std::vector<fs::path> dirs;
    for (const std::string& d : DataDirs()) dirs.emplace_back(d);
    return dirs;
}

// An XDG variable's value when it is an absolute path, else `fallback`.
std::string XdgDir(const char* name, const std::string& fallback) {
    if (const char* v = std::getenv(name); v && *v == '/') return v;
    return fallback;
}

// Matches "skin" without regard to case: "Skin" and "SKIN" pass, while "skins" fails on length.
bool IsSkinName(const std::string& name) {
    static constexpr std::string_view kSkin = "skin";
    if (name.size() != kSkin.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kSkin[i]) return false;
    return true;
}

// Uses a non-empty HOME first, then the password entry of the real user, and finally "/" so
// callers always get a base folder.
std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// XDG_VIDEOS_DIR from the user-dirs file, "" when not set there.
std::string XdgVideosDir(const std::string& home) {
    const std::string config = XdgDir("XDG_CONFIG_HOME", home + "/.config");
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_VIDEOS_DIR=";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        // A line such as XDG_VIDEOS_DIR="$HOME/Videos" loses its quotes and has $HOME replaced,
        // giving home + "/Videos". A result that is not absolute is skipped, and the next matching
        // line is tried.
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return {};
}

}  // namespace

std::string ExecutableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Without /proc, or with an unreadable link, this returns "", and DataDirs then skips both
    // places that are relative to the executable.
    if (ec) return {};
    return exe.parent_path().string();
}

std::vector<std::string> DataDirs() {
    {
        std::lock_guard guard(g_overrideLock);
        // A non-empty override replaces the whole computed list and is copied out while the lock
        // is held.
        if (!g_override.empty()) return g_override;
    }
    std::vector<std::string> dirs;
    // Normalizes before comparing, so "/opt/r/bin/../share/reelconv" and "/opt/r/share/reelconv"
    // count as one place, and only its first position is kept.
    auto add = [&dirs](const fs::path& dir) {
        const std::string d = dir.lexically_normal().string();
        if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
    };
    if (const std::string exe = ExecutableDir(); !exe.empty()) {
        add(exe);
        add(fs::path(exe) / ".." / "share" / "reelconv");
    }
    add(fs::path(XdgDir("XDG_DATA_HOME", HomeDir() + "/.local/share")) / "reelconv");
    std::string list = "/usr/local/share:/usr/share";
    if (const char* v = std::getenv("XDG_DATA_DIRS"); v && *v) list = v;
    size_t from = 0;
    for (;;) {
        // When at is npos, substr takes the rest of the string, so "/a::/b" yields "/a", "" and
        // "/b". Empty and relative entries are skipped.
        const size_t at = list.find(':', from);
        const std::string dir = list.substr(from, at - from);
        if (!dir.empty() && dir.front() == '/') add(fs::path(dir) / "reelconv");
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return dirs;
}

std::string DataDirsText() {
    std::string text;
    for (const std::string& d : DataDirs()) text += (text.empty() ? "" : ", ") + d;
    return text;
}

void OverrideDataDirs(std::vector<std::string> dirs) {
    std::lock_guard guard(g_overrideLock);
    g_override = std::move(dirs);
}

std::string ConfigDir() { return XdgDir("XDG_CONFIG_HOME", HomeDir() + "/.config") + "/reelconv"; }

std::string StateDir() { return XdgDir("XDG_STATE_HOME", HomeDir() + "/.local/state") + "/reelconv"; }

std::string FindDataFile(std::string_view relative) {
    if (relative.empty()) return {};
    fs::path rel(relative);
    // An absolute path skips the search places entirely.
    if (rel.is_absolute()) return IsFile(rel) ? rel.string() : std::string();
    for (const fs::path& dir : SearchDirs()) {
        fs::path candidate = dir / rel;
        if (IsFile(candidate)) return candidate.lexically_normal().string();
    }
    return {};
}

std::string FindSkinFile(std::string_view fileName) {
    if (fileName.empty()) return {};
    for (const fs::path& dir : SearchDirs()) {
        std::vector<std::string> skinDirs;
        std::error_code ec;
        // An error while opening or reading a folder quietly ends its scan, so a missing folder
        // just adds no skin folders.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::error_code typeEc;
            if (IsSkinName(name) && it->is_directory(typeEc)) skinDirs.push_back(name);
        }
        // directory_iterator order is unspecified, so sorting makes the choice repeatable; byte
        // order puts "SKIN" before "Skin" before "skin".
        std::sort(skinDirs.begin(), skinDirs.end());
        for (const std::string& skin : skinDirs) {
            fs::path candidate = dir / skin / fs::path(fileName);
            if (IsFile(candidate)) return candidate.lexically_normal().string();
        }
    }
    return {};
}

std::string ResolveDataPath(std::string_view path) {
    std::string p(path);
    bool oldForm = p.find('\\') != std::string::npos;
    std::replace(p.begin(), p.end(), '\\', '/');
    // Only a path without backslashes may be absolute. "\Skin\MP4.bmp" becomes "/Skin/MP4.bmp",
    // loses its leading "/" below, and ends as FindSkinFile("MP4.bmp").
    if (!oldForm && !p.empty() && p.front() == '/') return IsFile(p) ? p : std::string();
    // "\Skin\x" and ".\skin\x" are both relative to the search places.
    while (p.compare(0, 2, "./") == 0 || (!p.empty() && p.front() == '/'))
        p.erase(0, p.front() == '/' ? 1 : 2);
    size_t slash = p.find('/');
    if (slash != std::string::npos && IsSkinName(p.substr(0, slash)))
        return FindSkinFile(p.substr(slash + 1));
    return FindDataFile(p);
}

std::string DefaultMediaFolder() {
    std::string home = HomeDir();
    std::error_code ec;
    // The user-dirs folder is used only when it exists as a directory; otherwise ~/Videos is
    // tried, then home itself.
    if (std::string videos = XdgVideosDir(home); !videos.empty() && fs::is_directory(videos, ec))
        return videos;
    if (fs::is_directory(home + "/Videos", ec)) return home + "/Videos";
    return home;
}

}  // namespace reel
