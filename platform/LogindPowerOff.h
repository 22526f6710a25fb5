// Powering the computer off through logind over D-Bus.
//
// PowerOffThroughLogind calls PowerOff(interactive = true) on logind's
// Manager object, so that polkit may ask the user for a password, and waits
// for the answer (at most kLogindWaitMs: the user may be typing). logind's
// reply accepts; an error reply (not allowed, authentication failed or
// dismissed) is a refusal with logind's message as the reason; a bus that
// cannot be reached, or one without logind, is Unreachable, and the caller
// may try another way. The bus is the system bus unless an address is given
// (tests point it at a private bus with a fake logind). Called on one thread
// at a time; the connection lasts for the call only.
#pragma once

#include "platform/SystemServices.h"

#include <string>

namespace reel {

inline constexpr char kLogindService[] = "org.freedesktop.login1";
inline constexpr char kLogindPath[] = "/org/freedesktop/login1";
inline constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
inline constexpr int kLogindWaitMs = 120000;

// `busAddress` "" is the system bus.
PowerOffAnswer PowerOffThroughLogind(const std::string& busAddress, std::string& reason);

// The same as a SystemServices power-off service.
SystemServices::PowerOff LogindPowerOff(std::string busAddress = {});

}  // namespace reel
