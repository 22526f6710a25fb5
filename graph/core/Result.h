// Result codes, times and event codes shared by every part of the graph.
//
// Results are 32-bit codes: zero and positive values succeed (S_OK, S_FALSE
// and the informational codes), negative values fail. The values are the ones
// filter code conventionally uses, so a code read from a log means what it
// always meant.
#pragma once

#include "platform/Time.h"

#include <cstdint>
#include <limits>

namespace reel {

using HRESULT = int32_t;

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

namespace detail {
constexpr HRESULT Code(uint32_t value) { return static_cast<HRESULT>(value); }
}  // namespace detail

// Success.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = detail::Code(0x00040103);
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = detail::Code(0x0004022D);
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = detail::Code(0x00040237);
inline constexpr HRESULT VFW_S_NO_STOP_TIME = detail::Code(0x00040270);

// General failures.
inline constexpr HRESULT E_NOTIMPL = detail::Code(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = detail::Code(0x80004002);
inline constexpr HRESULT E_POINTER = detail::Code(0x80004003);
inline constexpr HRESULT E_ABORT = detail::Code(0x80004004);
inline constexpr HRESULT E_FAIL = detail::Code(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = detail::Code(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = detail::Code(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = detail::Code(0x80070057);

// Graph failures.
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = detail::Code(0x80040204);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = detail::Code(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = detail::Code(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = detail::Code(0x80040209);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = detail::Code(0x8004020A);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = detail::Code(0x8004020D);
inline constexpr HRESULT VFW_E_BADALIGN = detail::Code(0x8004020E);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = detail::Code(0x8004020F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = detail::Code(0x80040210);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = detail::Code(0x80040211);
inline constexpr HRESULT VFW_E_SIZENOTSET = detail::Code(0x80040212);
inline constexpr HRESULT VFW_E_NO_CLOCK = detail::Code(0x80040213);
inline constexpr HRESULT VFW_E_NOT_FOUND = detail::Code(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = detail::Code(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = detail::Code(0x80040218);
inline constexpr HRESULT VFW_E_NOT_STOPPED = detail::Code(0x80040224);
inline constexpr HRESULT VFW_E_WRONG_STATE = detail::Code(0x80040227);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = detail::Code(0x8004022A);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = detail::Code(0x8004022C);
inline constexpr HRESULT VFW_E_TIMEOUT = detail::Code(0x8004022E);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = detail::Code(0x80040249);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = detail::Code(0x80040251);

// Stream and clock times: signed counts of 100-nanosecond units
// (kUnitsPerSecond).
using RefTime = int64_t;
// "No time": a sample without time stamps, a wait without a deadline.
inline constexpr RefTime kNoTime = std::numeric_limits<int64_t>::min();

// Wait limit meaning "no limit" wherever a call takes milliseconds.
inline constexpr int32_t kInfinite = -1;

// Graph event codes (GraphEvent::code).
inline constexpr int32_t kEventComplete = 1;    // param1: result, param2: the sending filter
inline constexpr int32_t kEventUserAbort = 2;
inline constexpr int32_t kEventErrorAbort = 3;  // param1: the failure

}  // namespace reel
