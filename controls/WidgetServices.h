// The services with windows: Qt message boxes and file dialogs, the skinned
// question box, the desktop's opener, and shutting down through logind. The
// program installs one at start (SetServices); tests use the recording fake
// instead.
#pragma once

#include "platform/LogindPowerOff.h"
#include "platform/SystemServices.h"

#include <QString>

namespace reel {

class WidgetServices : public SystemServices {
public:
    explicit WidgetServices(Launcher launcher = {}, PowerOff powerOff = LogindPowerOff())
        : SystemServices(std::move(launcher), std::move(powerOff)) {}

    void ShowMessage(const std::string& text) override;
    void ShowReport(const std::string& text, const std::string& file) override;
    int AskYesNo(const std::string& text, int kind = 0) override;
    std::vector<std::string> OpenFiles(const FileDialogRequest& request) override;
    std::string PickFolder(const std::string& title, const std::string& startFolder) override;
    bool OpenPath(const std::string& path) override;
    void SplashDelay(int ms) override;
    bool CountDown(const std::string& text, int seconds) override;
    void DismissQuestion() override;
};

// "All files (*.*)|*.*|Flash files (*.flv)|*.flv||" in Qt's form:
// "All files (*.*);;Flash files (*.flv)". Each description loses a trailing
// "(...)" of its own and gets its real patterns, blank-separated.
QString ConvertFileFilter(const std::string& filter);

}  // namespace reel
