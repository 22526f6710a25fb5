/*
 * Thread naming and sizing helpers: the core count comes from the process affinity mask, falling
 * back to 1, and a share rounds half up, so 6 cores at 25% gives (150 + 50) / 100 = 2.
 */
#include "platform/Threads.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace reel {

void SetCurrentThreadName(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

int ThreadsForShare(int cores, int percent) {
    cores = std::max(1, cores);
    percent = std::clamp(percent, 1, 100);
    // Rounded half up, in integers.
    return std::max(1, (cores * percent + 50) / 100);
}

}  // namespace reel
