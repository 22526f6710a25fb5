/*
 * Gives each Flow value a printable name for messages and stream output; any value outside the
 * listed cases prints "unknown".
 */
#include "graph/core/Flow.h"

#include <ostream>

namespace reel {

const char* FlowName(Flow flow) {
    switch (flow) {
    case Flow::Ok: return "ok";
    case Flow::Flushing: return "flushing";
    case Flow::EndOfStream: return "end of stream";
    case Flow::NotConnected: return "not connected";
    case Flow::WrongState: return "wrong state";
    case Flow::Refused: return "refused";
    case Flow::Error: return "error";
    }
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, Flow flow) { return out << FlowName(flow); }

}  // namespace reel
