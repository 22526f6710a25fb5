/*
 * Reserves an output name by exclusively creating its hidden part file and holding an flock on it
 * until the job either renames it over the final name (Commit) or removes it (Discard, which the
 * destructor also runs). If a part file already exists, Reserve tries to lock it. An unlocked one
 * is unlinked and creation is tried again, while a locked one means InUse.
 */
#include "jobs/OutputReservation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace reel {

std::string PartPathOf(const std::string& finalPath) {
    const size_t slash = finalPath.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // For "out/a.mkv", nameAt is 4 and the result is "out/.a.mkv.part". A path with no slash gives
    // ".a.mkv.part" in the current folder.
    return finalPath.substr(0, nameAt) + "." + finalPath.substr(nameAt) + ".part";
}

OutputReservation::~OutputReservation() { Discard(); }

OutputReservation::Result OutputReservation::Reserve(const std::string& finalPath, std::string& error) {
    // Any earlier reservation is released and its part file removed first, so one object holds at
    // most one name.
    Discard();
    const std::string part = PartPathOf(finalPath);
    // Two turns: a stale part file found on the first is removed and made anew.
    for (int turn = 0; turn < 2; ++turn) {
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                // Someone opened it between our create and lock: theirs now.
                ::close(fd);
                return Result::InUse;
            }
            final_ = finalPath;
            part_ = part;
            fd_ = fd;
            return Result::Reserved;
        }
        if (errno != EEXIST) {
            error = "cannot create " + part + ": " + std::strerror(errno);
            return Result::Failed;
        }
        const int old = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        if (old < 0) continue;  // gone meanwhile: try again
        const bool free = ::flock(old, LOCK_EX | LOCK_NB) == 0;
        if (free) ::unlink(part.c_str());  // left by a conversion that was killed
        ::close(old);
        if (!free) return Result::InUse;
    }
    return Result::InUse;
}

bool OutputReservation::Commit(std::string& error) {
    if (part_.empty()) {
        error = "nothing to rename";
        return false;
    }
    if (std::rename(part_.c_str(), final_.c_str()) != 0) {
        error = "cannot rename " + part_ + " to " + final_ + ": " + std::strerror(errno);
        return false;
    }
    // Cleared before Unlock, so a later Discard or the destructor never unlinks the part name,
    // which another run may have made anew.
    part_.clear();
    Unlock();
    return true;
}

void OutputReservation::Discard() {
    if (!part_.empty()) ::unlink(part_.c_str());
    part_.clear();
    Unlock();
}

void OutputReservation::Unlock() {
    // Closing the descriptor also drops its flock, which is what frees the name for other runs.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace reel
