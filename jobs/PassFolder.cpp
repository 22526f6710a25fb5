#include "jobs/PassFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace reel {

bool PassFolder::Make(std::string& error) {
    Remove();
    // x265 reads its statistics path out of a ':'-separated list, so a
    // temporary folder whose path holds one is passed over.
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/' && !std::strpbrk(tmp, ":=,"))
        base = tmp;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/reelconv-pass-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        error = "cannot make a folder for the first pass in " + base + ": " + std::strerror(errno);
        return false;
    }
    folder_ = name.data();
    return true;
}

void PassFolder::Remove() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
}

}  // namespace reel
