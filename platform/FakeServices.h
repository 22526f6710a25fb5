// The recording stand-in for Services that tests install.
//
// Every call is appended to `calls` in order, with its kind and arguments.
// Answers come from queues the test fills before acting; an empty queue gives
// the default answer: AskYesNo 1 (Yes), OpenFiles nothing, PickFolder "",
// OpenPath, OpenUrl and ShutDown true. SplashDelay returns at once. Nothing is
// shown, started or shut down.
//
//   FakeServices fake;
//   ScopedServices installed(fake);
//   fake.yesNoAnswers.push_back(2);
//   ... act ...
//   EXPECT_EQ(fake.Texts(ServiceCall::Kind::AskYesNo), ...);
#pragma once

#include "platform/Services.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace reel {

struct ServiceCall {
    enum class Kind {
        ShowMessage, AskYesNo, OpenFiles, PickFolder, OpenPath, OpenUrl, ShutDown, SplashDelay, CountDown,
        DismissQuestion
    };

    Kind kind;
    std::string text;    // message, question, dialog title, path or address
    std::string detail;  // OpenFiles: filter; PickFolder: start folder; ShowReport: its file
    int number = 0;      // AskYesNo: kind; SplashDelay, CountDown: ms, s; OpenFiles: multiple
};

const char* KindName(ServiceCall::Kind kind);

class FakeServices : public Services {
public:
    // Calls made, in order.
    std::vector<ServiceCall> calls;
    // Full requests of the OpenFiles calls, in order.
    std::vector<FileDialogRequest> fileRequests;

    // Answers, used from the front.
    std::deque<int> yesNoAnswers;
    std::deque<std::vector<std::string>> filesToOpen;
    std::deque<std::string> folders;
    std::deque<bool> openPathResults;
    std::deque<bool> openUrlResults;
    std::deque<bool> shutDownResults;
    // The reason a refused ShutDown gives.
    std::string shutDownRefusal = "Permission denied";
    std::deque<bool> countDownResults;   // default true: the count ran out
    // Runs inside AskYesNo before it answers, as events do while a real
    // question is open.
    std::function<void()> whileAsking;

    void ShowMessage(const std::string& text) override;
    // Recorded as ShowMessage, the file in `detail`.
    void ShowReport(const std::string& text, const std::string& file) override;
    int AskYesNo(const std::string& text, int kind = 0) override;
    std::vector<std::string> OpenFiles(const FileDialogRequest& request) override;
    std::string PickFolder(const std::string& title, const std::string& startFolder) override;
    bool OpenPath(const std::string& path) override;
    bool OpenUrl(const std::string& url) override;
    bool ShutDown(std::string& reason) override;
    bool CountDown(const std::string& text, int seconds) override;
    void DismissQuestion() override;
    void SplashDelay(int ms) override;

    // Number of calls of `kind`.
    int Count(ServiceCall::Kind kind) const;
    // Texts of the calls of `kind`, in order.
    std::vector<std::string> Texts(ServiceCall::Kind kind) const;
    // Messages shown with ShowMessage, in order.
    std::vector<std::string> Messages() const { return Texts(ServiceCall::Kind::ShowMessage); }
    // The calls as "Kind:text" lines, for readable failure output.
    std::string Log() const;
    void Clear();
};

// Installs `services` for its lifetime and puts back what was installed
// before.
class ScopedServices {
public:
    explicit ScopedServices(Services& services);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    Services* previous_;
};

}  // namespace reel
