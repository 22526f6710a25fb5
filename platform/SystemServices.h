// The services without windows: what the command line and the engine run on,
// and the base the window implementation derives from.
//
// Dialogs have no window to show here: a message goes to the standard error
// stream, a question is answered No, and the file and folder pickers return
// nothing. Opening files and addresses starts a program by argument vector,
// detached from this process and never through a shell. Shutting down asks
// the power-off service given (logind over D-Bus in the program, see
// LogindPowerOff.h) and starts `systemctl poweroff` only when that service
// cannot be reached; a refusal is not worked around. The program starter and
// the power-off service are injectable, so tests check the argument vectors
// and the calls without starting or shutting down anything.
#pragma once

#include "platform/Services.h"

#include <functional>
#include <string>
#include <vector>

namespace reel {

// Starts argv[0] (looked up on PATH when it has no "/") with `argv`, detached:
// the caller neither waits for it nor has to reap it. True when the program
// was started (its image was executed); false when it cannot be found or run.
bool StartDetached(const std::vector<std::string>& argv);

// What a power-off service answered.
enum class PowerOffAnswer {
    Accepted,     // the computer is being shut down
    Refused,      // the service said no (not allowed, authentication failed)
    Unreachable,  // no bus, or no such service on it: another way may work
};

class SystemServices : public Services {
public:
    // Starts a program; returns true when it started.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
    // Asks a power-off service; sets `reason` unless it accepted.
    using PowerOff = std::function<PowerOffAnswer(std::string& reason)>;

    // `launcher` defaults to StartDetached; without `powerOff` a shut-down
    // goes straight to systemctl.
    explicit SystemServices(Launcher launcher = {}, PowerOff powerOff = {});

    void ShowMessage(const std::string& text) override;
    int AskYesNo(const std::string& text, int kind = 0) override;
    std::vector<std::string> OpenFiles(const FileDialogRequest& request) override;
    std::string PickFolder(const std::string& title, const std::string& startFolder) override;
    // xdg-open with the path made absolute.
    bool OpenPath(const std::string& path) override;
    // xdg-open, then each program named in BROWSER (":"-separated), then
    // x-www-browser, until one starts. An empty address or one that begins
    // with "-" (it would read as an option) is refused.
    bool OpenUrl(const std::string& url) override;
    // The power-off service; systemctl poweroff only when it is unreachable.
    bool ShutDown(std::string& reason) override;
    // No window to cancel from: tells the text and answers at once.
    bool CountDown(const std::string& text, int seconds) override;
    void DismissQuestion() override {}
    void SplashDelay(int ms) override;

protected:
    bool Launch(const std::vector<std::string>& argv);

private:
    Launcher launcher_;
    PowerOff powerOff_;
};

}  // namespace reel
