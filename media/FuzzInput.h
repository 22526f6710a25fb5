// Fuzz input as an in-memory regular file, opened by path like any source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace reel {

class FuzzInputFile {
public:
    FuzzInputFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz_input", 0)) {
        if (fd_ < 0) return;
        size_t written = 0;
        while (written < size) {
            const ssize_t n = write(fd_, data + written, size - written);
            if (n <= 0) break;
            written += size_t(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~FuzzInputFile() {
        if (fd_ >= 0) close(fd_);
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // Empty when the file could not be made.
    const std::string& Path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

}  // namespace reel
