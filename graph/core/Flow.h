// How a graph call went, and the times and event codes shared by every part
// of the graph.
#pragma once

#include "platform/Time.h"

#include <cstdint>
#include <iosfwd>
#include <limits>

namespace reel {

// The result of a graph call. Only Ok means "done as asked". Flushing and
// EndOfStream are the ordinary ends of a stream, never reported to the user;
// NotConnected, WrongState and Refused name what the caller got wrong; Error
// is a real failure.
enum class [[nodiscard]] Flow : uint8_t {
    Ok,            // done as asked
    Flushing,      // a flush is under way: the sample or request was dropped
    EndOfStream,   // nothing more: the stream has ended, or a list is past its end
    NotConnected,  // the pin has no peer, or the filter is in no graph
    WrongState,    // not now: stopped, not stopped, committed or not, still changing state
    Refused,       // the type, argument or request is not taken, or not offered
    Error,         // anything else that failed (memory, an engine error)
};

// The value's name ("ok", "flushing", ...), for messages and test output.
const char* FlowName(Flow flow);
std::ostream& operator<<(std::ostream& out, Flow flow);

// Stream and clock times: signed counts of 100-nanosecond units
// (kUnitsPerSecond).
using RefTime = int64_t;
// "No time": a sample without time stamps, a wait without a deadline.
inline constexpr RefTime kNoTime = std::numeric_limits<int64_t>::min();

// Wait limit meaning "no limit" wherever a call takes milliseconds.
inline constexpr int32_t kInfinite = -1;

// Graph event codes (GraphEvent::code).
inline constexpr int32_t kEventComplete = 1;    // param1: the Flow, param2: the sending filter
inline constexpr int32_t kEventUserAbort = 2;
inline constexpr int32_t kEventErrorAbort = 3;  // param1: the Flow of the failure

}  // namespace reel
