/*
 * Checks the two Services implementations. SystemServices is built here with a launcher that
 * records argument vectors instead of starting anything. FakeServices logs every call and answers
 * from queues the test fills beforehand. Paths and URLs must reach programs as one argument each,
 * with no shell. OpenUrl tries a fixed chain of browsers, and empty or dash-led addresses launch
 * nothing. StartDetached runs real programs without leaving children. ScopedServices must swap the
 * global instance and put back the previous one in nesting order.
 */
#include "platform/FakeServices.h"
#include "platform/SystemServices.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/wait.h>

namespace reel {
namespace {

using Argv = std::vector<std::string>;

// A SystemServices whose launcher records each argument vector and starts
// nothing; programs in `working` report success, all others failure.
struct RecordingSystem {
    // Every argument vector the launcher was given, in call order.
    std::vector<Argv> launched;
    std::set<std::string> working;
    // Declared last, so launched and working exist before the lambda can run. The lambda captures
    // this, which ties it to this object. at(0) throws on an empty vector, so an empty launch
    // would fail the test loudly.
    SystemServices services{[this](const Argv& argv) {
        launched.push_back(argv);
        return working.count(argv.at(0)) > 0;
    }};
};

// Sets or clears BROWSER for the scope and restores the earlier state afterwards.
class ScopedBrowserEnv {
public:
    explicit ScopedBrowserEnv(std::optional<std::string> value) {
        if (const char* old = std::getenv("BROWSER")) old_ = old;
        if (value) setenv("BROWSER", value->c_str(), 1);
        else unsetenv("BROWSER");
    }
    ~ScopedBrowserEnv() {
        if (old_) setenv("BROWSER", old_->c_str(), 1);
        else unsetenv("BROWSER");
    }

private:
    std::optional<std::string> old_;
};

TEST(SystemServices, StartsProgramsByArgumentVector) {
    RecordingSystem sys;
    sys.working = {"xdg-open", "systemctl"};

    // Blanks, ';' and "$(...)" must reach xdg-open unchanged as a single argument.
    EXPECT_TRUE(sys.services.OpenPath("/videos/out dir/a;b $(rm).mp4"));
    std::string reason;
    // No power-off service was given, so ShutDown falls back to systemctl poweroff.
    EXPECT_TRUE(sys.services.ShutDown(reason));  // no power-off service: systemctl
    const std::string relative = "-rf out.mp4";  // must not read as options
    // The relative path is made absolute against the current folder, so the argument starts with
    // '/' and not with '-'.
    EXPECT_TRUE(sys.services.OpenPath(relative));

    ASSERT_EQ(sys.launched.size(), 3u);
    EXPECT_EQ(sys.launched[0], (Argv{"xdg-open", "/videos/out dir/a;b $(rm).mp4"}));
    EXPECT_EQ(sys.launched[1], (Argv{"systemctl", "poweroff"}));
    EXPECT_EQ(sys.launched[2],
              (Argv{"xdg-open", (std::filesystem::current_path() / relative).string()}));
}

TEST(SystemServices, OpenUrlFallsBackThroughTheBrowserChain) {
    // The '&' would split the command in a shell; here it must arrive intact.
    const std::string url = "https://reelconverter.example.org/?a=1&b=2";
    struct Case {
        const char* why;
        std::optional<std::string> browserEnv;
        std::set<std::string> working;
        bool result;
        std::vector<std::string> tried;
    } cases[] = {
        {"xdg-open works", "firefox", {"xdg-open", "firefox"}, true, {"xdg-open"}},
        {"BROWSER entries in order", "nope:firefox", {"firefox"}, true, {"xdg-open", "nope", "firefox"}},
        {"no BROWSER", std::nullopt, {"x-www-browser"}, true, {"xdg-open", "x-www-browser"}},
        {"empty entries skipped", ":", {}, false, {"xdg-open", "x-www-browser"}},
        {"nothing starts", "lynx", {}, false, {"xdg-open", "lynx", "x-www-browser"}},
    };
    // Trace for "nope:firefox" with only firefox working: xdg-open fails, then nope fails, then
    // firefox succeeds and the chain stops before x-www-browser. With ":", both entries are empty
    // and skipped.
    for (const Case& c : cases) {
        ScopedBrowserEnv env(c.browserEnv);
        RecordingSystem sys;
        sys.working = c.working;
        EXPECT_EQ(sys.services.OpenUrl(url), c.result) << c.why;
        std::vector<std::string> tried;
        for (const Argv& argv : sys.launched) {
            // Every launch is exactly a program plus the unchanged URL.
            ASSERT_EQ(argv.size(), 2u) << c.why;
            EXPECT_EQ(argv[1], url) << c.why;
            tried.push_back(argv[0]);
        }
        EXPECT_EQ(tried, c.tried) << c.why;
    }
}

TEST(SystemServices, RefusesAddressesThatWouldReadAsOptions) {
    RecordingSystem sys;
    sys.working = {"xdg-open"};
    // An empty address, or one starting with '-', returns false before anything is launched.
    EXPECT_FALSE(sys.services.OpenUrl(""));
    EXPECT_FALSE(sys.services.OpenUrl("--new-window=evil"));
    EXPECT_FALSE(sys.services.OpenPath(""));
    EXPECT_TRUE(sys.launched.empty());
}

TEST(SystemServices, DialogsWithoutWindowsAnswerNothing) {
    RecordingSystem sys;
    // Without windows, AskYesNo answers 2, the file and folder pickers return nothing, and
    // ShowMessage writes the text plus a newline to stderr.
    EXPECT_EQ(sys.services.AskYesNo("Exit now?"), 2);
    EXPECT_TRUE(sys.services.OpenFiles({"Open", "All files (*.*)|*.*||", "/tmp", true}).empty());
    EXPECT_EQ(sys.services.PickFolder("Browser", "/tmp"), "");
    testing::internal::CaptureStderr();
    sys.services.ShowMessage("Load Format.xml error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Load Format.xml error\n");
    EXPECT_TRUE(sys.launched.empty());
}

TEST(StartDetached, ReportsWhetherTheProgramStartedAndLeavesNoChild) {
    EXPECT_TRUE(StartDetached({"true"}));
    EXPECT_TRUE(StartDetached({"/bin/true", "--any", "; not a shell"}));
    EXPECT_FALSE(StartDetached({"reel-no-such-program"}));
    EXPECT_FALSE(StartDetached({"/no/such/program"}));
    // The file exists but cannot be executed, which also counts as not started.
    EXPECT_FALSE(StartDetached({"/etc/hostname"}));  // not executable
    EXPECT_FALSE(StartDetached({}));
    EXPECT_FALSE(StartDetached({""}));
    // The started programs belong to init, not to us: nothing to reap.
    int status = 0;
    // waitpid on any child returns -1 with ECHILD only when the process has no children at all, so
    // each started program was not left as our child.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(FakeServices, RecordsCallsInOrderAndAnswersFromQueues) {
    FakeServices fake;
    // Each queued answer is used once. Once a queue is empty, the fake gives the answers these
    // checks expect: Yes (1) from AskYesNo, nothing from the pickers, and true from OpenUrl and
    // ShutDown.
    fake.yesNoAnswers = {2};
    fake.filesToOpen = {{"/m/a.avi", "/m/b.mp4"}};
    fake.folders = {"/out"};
    fake.openUrlResults = {false};
    fake.shutDownResults = {false};

    EXPECT_EQ(fake.AskYesNo("Exit now?", 3), 2);
    EXPECT_EQ(fake.AskYesNo("Quit video converting?"), 1);  // queue empty: Yes
    EXPECT_EQ(fake.OpenFiles({"Open", "All files (*.*)|*.*||", "/m", true}),
              (std::vector<std::string>{"/m/a.avi", "/m/b.mp4"}));
    EXPECT_TRUE(fake.OpenFiles({"Open", "", "", false}).empty());
    EXPECT_EQ(fake.PickFolder("Browser", "/start"), "/out");
    EXPECT_EQ(fake.PickFolder("Browser", "/start"), "");
    EXPECT_FALSE(fake.OpenUrl("https://a/"));
    EXPECT_TRUE(fake.OpenUrl("https://b/"));
    EXPECT_TRUE(fake.OpenPath("/out"));
    std::string reason;
    EXPECT_FALSE(fake.ShutDown(reason));
    // A refused ShutDown sets reason to the fake's shutDownRefusal text.
    EXPECT_EQ(reason, fake.shutDownRefusal);
    EXPECT_TRUE(fake.ShutDown(reason));
    fake.ShowMessage("Video Convert OK");
    fake.SplashDelay(1500);

    // One "Kind:detail" line per call in order; ShutDown and SplashDelay log an empty detail.
    EXPECT_EQ(fake.Log(),
              "AskYesNo:Exit now?\nAskYesNo:Quit video converting?\nOpenFiles:Open\nOpenFiles:Open\n"
              "PickFolder:Browser\nPickFolder:Browser\nOpenUrl:https://a/\nOpenUrl:https://b/\n"
              "OpenPath:/out\nShutDown:\nShutDown:\nShowMessage:Video Convert OK\nSplashDelay:\n");
    // Numbers go into calls[].number: 3 from the first AskYesNo, and 1500 from SplashDelay.
    // calls[4], the first PickFolder, keeps its start folder as detail.
    EXPECT_EQ(fake.calls[0].number, 3);
    EXPECT_EQ(fake.calls[4].detail, "/start");
    EXPECT_EQ(fake.calls.back().number, 1500);
    // Both OpenFiles requests are kept whole, including the multiple flag and start folder.
    ASSERT_EQ(fake.fileRequests.size(), 2u);
    EXPECT_TRUE(fake.fileRequests[0].multiple);
    EXPECT_EQ(fake.fileRequests[0].startFolder, "/m");
    EXPECT_EQ(fake.Count(ServiceCall::Kind::ShutDown), 2);
    EXPECT_EQ(fake.Messages(), std::vector<std::string>{"Video Convert OK"});
}

TEST(FakeServices, ScopedInstallRestoresWhatWasThere) {
    Services* original = &GetServices();
    // The default instance is a SystemServices.
    EXPECT_NE(dynamic_cast<SystemServices*>(original), nullptr);
    FakeServices outer, inner;
    {
        // Nested ScopedServices restore in reverse order: inner gives back outer, then outer gives
        // back the original.
        ScopedServices a(outer);
        EXPECT_EQ(&GetServices(), &outer);
        {
            ScopedServices b(inner);
            GetServices().ShowMessage("inner");
        }
        EXPECT_EQ(&GetServices(), &outer);
        GetServices().ShowMessage("outer");
    }
    EXPECT_EQ(&GetServices(), original);
    EXPECT_EQ(inner.Messages(), std::vector<std::string>{"inner"});
    EXPECT_EQ(outer.Messages(), std::vector<std::string>{"outer"});
    // Passing null leaves GetServices returning the original default.
    SetServices(nullptr);
    EXPECT_EQ(&GetServices(), original);
}

}  // namespace
}  // namespace reel
