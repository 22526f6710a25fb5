// libFuzzer entry: probes arbitrary bytes as a media file.
#include "media/DecodeContext.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An in-memory regular file, opened by path like any source.
    const int fd = memfd_create("probe_fuzz", 0);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    reel::StreamInfo info{};
    reel::ProbeForPlayback(path.c_str(), info);
    close(fd);
    return 0;
}
