// The program's one unit of time: signed 64-bit counts of 100-nanosecond
// units, used by the records, the graph's samples and clocks, and every
// interface that passes a position or a length. Seconds (double) appear only
// inside the media source and at the windows' edge.
#pragma once

#include <cstdint>

namespace reel {

inline constexpr int64_t kUnitsPerSecond = 10'000'000;
inline constexpr int64_t kUnitsPerMs = 10'000;

}  // namespace reel
