/*
 * Replaces a file's contents by writing a uniquely named temporary file beside it, copying the old
 * permissions onto it, flushing it, renaming it over the target and then flushing the containing
 * folder. Once the temporary file exists, every failure removes it before reporting. All failures
 * go through `fail`, which fills `error` from an errno value and returns false.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace reel {

namespace fs = std::filesystem;

bool WriteFileAtomically(const std::string& target, std::string_view bytes, std::string& error) {
    const auto fail = [&](int err) {
        error = "cannot write " + target + ": " + std::strerror(err);
        return false;
    };
    std::string path = target;
    std::error_code ec;
    // A symbolic link is resolved first so that the rename replaces the file it points to rather
    // than the link itself.
    if (fs::is_symlink(path, ec)) {
        const fs::path real = fs::weakly_canonical(path, ec);
        if (ec) return fail(ec.value());
        path = real.string();
    }
    mode_t mode = 0644;
    // When stat fails, for example because the file does not exist yet, the mode stays 0644. The
    // mask keeps only the permission, setuid, setgid and sticky bits.
    if (struct stat st {}; ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno);
    int err = 0;
    // Short writes continue from where they stopped and EINTR retries. A write of zero bytes is
    // reported as EIO so the loop cannot spin.
    for (size_t done = 0; !err && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : EIO;
        else done += size_t(n);
    }
    if (!err && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return fail(err);
    }
    // The rename reaches the disk with the folder.
    const std::string folder = fs::path(path).parent_path().string();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Only EIO from the folder fsync counts as a failure; other fsync errors, and a folder
        // that cannot be opened, are ignored after the rename has already succeeded.
        const bool synced = ::fsync(dir) == 0 || errno != EIO;
        err = errno;
        ::close(dir);
        if (!synced) return fail(err);
    }
    return true;
}

}  // namespace reel
