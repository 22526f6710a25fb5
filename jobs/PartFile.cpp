#include "jobs/PartFile.h"

#include "platform/Text.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reel {
namespace {

// The longest file name the folder takes, in bytes.
size_t NameMaxIn(const std::string& folder) {
    const long max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? size_t(max) : size_t(NAME_MAX);
}

std::string FolderText(const std::string& folder) { return folder.empty() ? "the current folder" : folder; }

}  // namespace

std::string PartPathOf(const std::string& finalPath) {
    const size_t slash = finalPath.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = finalPath.substr(0, nameAt);
    const std::string name = finalPath.substr(nameAt);
    const std::string readable = "." + name + ".part";
    if (readable.size() <= NameMaxIn(folder)) return folder + readable;
    // The extension is kept (when it is a plausible one) for the writer.
    const size_t dot = name.rfind('.');
    const std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
    return folder + ".reelconv-" + StableHashHex(name) + ext + ".part";
}

PartFile::~PartFile() { Discard(); }

PartFile::Result PartFile::Reserve(const std::string& finalPath, std::string& error) {
    Discard();
    const std::string part = PartPathOf(finalPath);
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const auto failed = [&](const std::string& why) {
        error = why + ": " + std::strerror(errno);
        return Result::Failed;
    };
    // A name the folder cannot hold is refused, not cut.
    if (const size_t max = NameMaxIn(folder); finalPath.size() - folder.size() > max) {
        error = "cannot create " + finalPath + ": the name is too long (the folder takes names of at most " +
                std::to_string(max) + " bytes)";
        return Result::Failed;
    }
    // A few turns: each one that finds the part file renamed or removed
    // under its lock starts again.
    for (int turn = 0; turn < 8; ++turn) {
        int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool created = fd >= 0;
        if (!created) {
            if (errno != EEXIST) return failed("cannot create a file in " + FolderText(folder));
            // Not a FIFO's open that waits for a reader, not a link followed.
            fd = ::open(part.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0 && errno == ENOENT) continue;  // gone meanwhile
            if (fd < 0) return failed("cannot take over the part file of " + finalPath + " (" + part + ")");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return Result::InUse;  // a running conversion holds it
            errno = err;
            return failed("cannot lock the part file of " + finalPath);
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) != 0 || ::lstat(part.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino) {
            ::close(fd);  // locked a file no longer at the name
            continue;
        }
        if (!S_ISREG(held.st_mode)) {
            ::close(fd);
            error = "the name " + finalPath + " cannot be reserved: " + part + " is not a regular file";
            return Result::Failed;
        }
        // Left by a conversion that was killed: ours now, emptied.
        if (!created && ::ftruncate(fd, 0) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return failed("cannot take over the part file of " + finalPath + " (" + part + ")");
        }
        final_ = finalPath;
        part_ = part;
        fd_ = fd;
        return Result::Reserved;
    }
    return Result::InUse;
}

bool PartFile::Commit(std::string& error) {
    if (part_.empty()) {
        error = "nothing to rename";
        return false;
    }
    // Renamed while still locked: no other run can take the file over
    // between the two.
    if (std::rename(part_.c_str(), final_.c_str()) != 0) {
        error = "cannot rename " + part_ + " to " + final_ + ": " + std::strerror(errno);
        return false;
    }
    part_.clear();
    Unlock();
    return true;
}

void PartFile::Discard() {
    if (!part_.empty()) ::unlink(part_.c_str());
    part_.clear();
    Unlock();
}

void PartFile::Unlock() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace reel
