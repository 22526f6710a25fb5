/*
 * Implements the recording test double. Each overridden service appends a ServiceCall and, where
 * the real service returns a value, takes the next scripted answer from its queue or falls back to
 * a fixed default. Count, Texts and Log read the recorded calls back. ScopedServices swaps the
 * installed Services for one scope and restores the previous one when it ends.
 */
#include "platform/FakeServices.h"

namespace reel {
namespace {

// An empty queue is not an error: `fallback` is returned instead. Otherwise the front element is
// moved out, so each queued answer is used exactly once.
template <typename T>
T TakeFront(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}

}  // namespace

// Every enumerator has a case, so "?" is reached only for a value outside the enum.
const char* KindName(ServiceCall::Kind kind) {
    switch (kind) {
    case ServiceCall::Kind::ShowMessage: return "ShowMessage";
    case ServiceCall::Kind::AskYesNo: return "AskYesNo";
    case ServiceCall::Kind::OpenFiles: return "OpenFiles";
    case ServiceCall::Kind::PickFolder: return "PickFolder";
    case ServiceCall::Kind::OpenPath: return "OpenPath";
    case ServiceCall::Kind::OpenUrl: return "OpenUrl";
    case ServiceCall::Kind::ShutDown: return "ShutDown";
    case ServiceCall::Kind::SplashDelay: return "SplashDelay";
    case ServiceCall::Kind::CountDown: return "CountDown";
    case ServiceCall::Kind::DismissQuestion: return "DismissQuestion";
    }
    return "?";
}

void FakeServices::ShowMessage(const std::string& text) {
    calls.push_back({ServiceCall::Kind::ShowMessage, text, {}, 0});
}

void FakeServices::ShowReport(const std::string& text, const std::string& file) {
    // Shares the ShowMessage kind, so Messages() and Count(ShowMessage) include reports as well.
    calls.push_back({ServiceCall::Kind::ShowMessage, text, file, 0});
}

int FakeServices::AskYesNo(const std::string& text, int kind) {
    calls.push_back({ServiceCall::Kind::AskYesNo, text, {}, kind});
    // The hook is moved out and cleared before it runs, so a nested AskYesNo inside it does not
    // run it again. The call is recorded first, so it comes before anything the hook triggers.
    if (whileAsking) {
        auto hook = std::move(whileAsking);
        whileAsking = nullptr;
        hook();
    }
    return TakeFront(yesNoAnswers, 1);
}

std::vector<std::string> FakeServices::OpenFiles(const FileDialogRequest& request) {
    // `number` is 1 for a multiple-selection request and 0 otherwise.
    calls.push_back({ServiceCall::Kind::OpenFiles, request.title, request.filter, request.multiple ? 1 : 0});
    fileRequests.push_back(request);
    return TakeFront(filesToOpen, std::vector<std::string>{});
}

std::string FakeServices::PickFolder(const std::string& title, const std::string& startFolder) {
    calls.push_back({ServiceCall::Kind::PickFolder, title, startFolder, 0});
    return TakeFront(folders, std::string{});
}

bool FakeServices::OpenPath(const std::string& path) {
    calls.push_back({ServiceCall::Kind::OpenPath, path, {}, 0});
    return TakeFront(openPathResults, true);
}

bool FakeServices::OpenUrl(const std::string& url) {
    calls.push_back({ServiceCall::Kind::OpenUrl, url, {}, 0});
    return TakeFront(openUrlResults, true);
}

bool FakeServices::ShutDown(std::string& reason) {
    calls.push_back({ServiceCall::Kind::ShutDown, {}, {}, 0});
    const bool accepted = TakeFront(shutDownResults, true);
    // `reason` is written only on refusal; an accepted ShutDown leaves the caller's string as it
    // was.
    if (!accepted) reason = shutDownRefusal;
    return accepted;
}

bool FakeServices::CountDown(const std::string& text, int seconds) {
    calls.push_back({ServiceCall::Kind::CountDown, text, {}, seconds});
    return TakeFront(countDownResults, true);
}

void FakeServices::DismissQuestion() {
    calls.push_back({ServiceCall::Kind::DismissQuestion, {}, {}, 0});
}

void FakeServices::SplashDelay(int ms) {
    calls.push_back({ServiceCall::Kind::SplashDelay, {}, {}, ms});
}

int FakeServices::Count(ServiceCall::Kind kind) const {
    int n = 0;
    for (const ServiceCall& c : calls) n += c.kind == kind ? 1 : 0;
    return n;
}

std::vector<std::string> FakeServices::Texts(ServiceCall::Kind kind) const {
    std::vector<std::string> texts;
    for (const ServiceCall& c : calls)
        if (c.kind == kind) texts.push_back(c.text);
    return texts;
}

std::string FakeServices::Log() const {
    std::string log;
    for (const ServiceCall& c : calls) log += std::string(KindName(c.kind)) + ":" + c.text + "\n";
    return log;
}

// Only the records are cleared; queued answers, shutDownRefusal and whileAsking stay as they are.
void FakeServices::Clear() {
    calls.clear();
    fileRequests.clear();
}

// The previous services are read before the new ones are installed, and the destructor puts them
// back. Nested scopes restore correctly only when they end in reverse order.
ScopedServices::ScopedServices(Services& services) : previous_(&GetServices()) {
    SetServices(&services);
}

ScopedServices::~ScopedServices() { SetServices(previous_); }

}  // namespace reel
