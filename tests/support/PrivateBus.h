// A fake D-Bus service in a private D-Bus session (dbus-run-session), for as
// long as the object lives. The fake prints "ready <bus address>" once it
// owns its names, then one line per thing it sees; its standard input takes
// commands, and its end ends the fake and the session with it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace reel::test {

// True when `program` is an executable file in a folder of PATH.
bool OnPath(const std::string& program);

class PrivateBus {
public:
    // `fake` is the fake's argument vector (its program first).
    explicit PrivateBus(const std::vector<std::string>& fake);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The private bus; empty when the fake did not come up.
    const std::string& Address() const { return address_; }
    // The next line the fake printed (waits for it); "" at its end.
    std::string ReadLine();
    // Sends one line to the fake's standard input.
    void WriteLine(const std::string& line);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string address_;
};

}  // namespace reel::test
