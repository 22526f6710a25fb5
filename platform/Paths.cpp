#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#ifndef REEL_INSTALLED_DATA_DIR
#define REEL_INSTALLED_DATA_DIR "/usr/local/share/reelconv"
#endif

namespace reel {
namespace {

namespace fs = std::filesystem;

bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::vector<fs::path> SearchDirs() {
    std::vector<fs::path> dirs;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec) dirs.push_back(cwd);
    if (std::string exe = ExecutableDir(); !exe.empty()) dirs.emplace_back(exe);
    dirs.emplace_back(InstalledDataDir());
    return dirs;
}

bool IsSkinName(const std::string& name) {
    static constexpr std::string_view kSkin = "skin";
    if (name.size() != kSkin.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kSkin[i]) return false;
    return true;
}

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// XDG_VIDEOS_DIR from the user-dirs file, "" when not set there.
std::string XdgVideosDir(const std::string& home) {
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/') config = c;
    else config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_VIDEOS_DIR=";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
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
    if (ec) return {};
    return exe.parent_path().string();
}

std::string InstalledDataDir() { return REEL_INSTALLED_DATA_DIR; }

std::string FindDataFile(std::string_view relative) {
    if (relative.empty()) return {};
    fs::path rel(relative);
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
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::error_code typeEc;
            if (IsSkinName(name) && it->is_directory(typeEc)) skinDirs.push_back(name);
        }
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
    if (std::string videos = XdgVideosDir(home); !videos.empty() && fs::is_directory(videos, ec))
        return videos;
    if (fs::is_directory(home + "/Videos", ec)) return home + "/Videos";
    return home;
}

}  // namespace reel
