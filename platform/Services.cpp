/*
 * Holds the process-wide Services pointer. SetServices publishes it with release ordering, and
 * GetServices reads it with acquire, falling back to a SystemServices built on first use.
 */
#include "platform/Services.h"

#include "platform/SystemServices.h"

#include <atomic>

namespace reel {
namespace {

std::atomic<Services*> g_installed{nullptr};

Services& DefaultServices() {
    static SystemServices services;
    return services;
}

}  // namespace

Services& GetServices() {
    Services* s = g_installed.load(std::memory_order_acquire);
    return s ? *s : DefaultServices();
}

void SetServices(Services* services) { g_installed.store(services, std::memory_order_release); }

}  // namespace reel
