// The program's one unit of time: signed 64-bit counts of 100-nanosecond
// units, used by the records, the graph's samples and clocks, and every
// interface that passes a position or a length. Seconds (double) appear only
// inside the media source and at the windows' edge.
#pragma once

#include <chrono>
#include <cstdint>

namespace reel {

inline constexpr int64_t kUnitsPerSecond = 10'000'000;
inline constexpr int64_t kUnitsPerMs = 10'000;

// Milliseconds of the steady clock, for measuring spans.
inline int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace reel
