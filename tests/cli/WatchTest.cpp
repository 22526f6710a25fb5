// Watching a folder: when a file counts as finished, what is remembered
// across restarts, and reelconv-cli --watch converting files as they come.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "CliHarness.h"
#include "cli/WatchFolder.h"

namespace reel::test {
namespace {

namespace fs = std::filesystem;
using cli::FileStamp;
using cli::SettleTracker;
using cli::WatchLedger;

TEST(Watch, AFileSettlesOnlyAfterStayingTheSame) {
    SettleTracker t(1000);
    t.Observe("/w/a", {10, 1}, 0);
    t.Observe("/w/b", {5, 1}, 500);
    EXPECT_TRUE(t.Settled(999).empty());
    EXPECT_EQ(t.NextSettleInMs(600), 400);
    EXPECT_EQ(t.Settled(1000), std::vector<std::string>{"/w/a"});
    // The same stamp seen again keeps its time; a new size or time starts it over.
    t.Observe("/w/a", {10, 1}, 1200);
    t.Observe("/w/b", {6, 1}, 1200);
    EXPECT_EQ(t.Settled(1500), std::vector<std::string>{"/w/a"});
    t.Observe("/w/a", {10, 2}, 1600);
    EXPECT_TRUE(t.Settled(2199).empty());
    EXPECT_EQ(t.Settled(2200), std::vector<std::string>{"/w/b"});
    EXPECT_EQ(t.Settled(2600), (std::vector<std::string>{"/w/a", "/w/b"}));
    t.KeepOnly({"/w/b"});
    EXPECT_EQ(t.Settled(5000), std::vector<std::string>{"/w/b"});
    t.Forget("/w/b");
    EXPECT_FALSE(t.NextSettleInMs(5000));
}

TEST(Watch, TheLedgerKeepsDecisionsAcrossRunsAndHasOneWatcher) {
    TempDir dir;
    const std::string file = dir.path() + "/state/ledger.list";
    const std::string odd = dir.path() + "/in/a\tb\nc\\d.mp4";
    std::string error;
    {
        WatchLedger ledger;
        ASSERT_TRUE(ledger.Open(file, "/in", error)) << error;
        WatchLedger second;
        EXPECT_FALSE(second.Open(file, "/in", error));
        EXPECT_NE(error.find("already watched"), std::string::npos) << error;
        ASSERT_TRUE(ledger.Record(WatchLedger::Kind::Converted, odd, {100, 7}, error));
        ASSERT_TRUE(ledger.Record(WatchLedger::Kind::Failed, "/in/bad.mp4", {3, 1}, error));
        ASSERT_TRUE(ledger.Record(WatchLedger::Kind::Output, "/in/a_trans.mp4", {9, 9}, error));
    }
    {
        std::ofstream(file, std::ios::app) << "C 12";  // a line cut short by a crash
    }
    WatchLedger again;
    ASSERT_TRUE(again.Open(file, "/in", error)) << error;
    EXPECT_EQ(again.ConvertedCount(), 1u);
    const struct {
        std::string path;
        FileStamp stamp;
        bool settled;
    } cases[] = {
        {odd, {100, 7}, true},               // converted, unchanged
        {odd, {100, 8}, false},              // converted, changed since
        {"/in/bad.mp4", {3, 1}, true},       // failed: not again until it changes
        {"/in/bad.mp4", {4, 1}, false},
        {"/in/a_trans.mp4", {1, 1}, true},   // an output, whatever it holds now
        {"/in/new.mp4", {1, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(again.Settled(c.path, c.stamp), c.settled) << c.path;
}

TEST(Watch, AFileOpenForWritingIsSeen) {
    TempDir dir;
    const std::string path = dir.path() + "/f";
    ASSERT_TRUE(WriteFile(path, "x"));
    const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(cli::OpenForWriting(path));
    const int writer = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_TRUE(cli::OpenForWriting(path));
    close(writer);
    EXPECT_FALSE(cli::OpenForWriting(path));
    close(reader);
}

void WaitFor(const std::string& path) {
    std::error_code ec;
    while (!fs::exists(path, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The watched folder is also the output folder, spelled another way: the
// outputs appear beside the inputs and must never be taken as new inputs.
TEST(Watch, ConvertsWhatArrivesOnceFinishedAndOnlyOnceAcrossRestarts) {
    TempDir dir;
    const std::string in = dir.path() + "/in";
    fs::create_directories(in);
    const std::vector<std::string> args = {"--watch", in, "--settle", "1", "-p", "H.264/MPEG-4 AVC Video(*.mp4)",
                                           "--size", "160x120", "-o", in + "/../in/."};
    const std::string clip = ReadFile(ShortClip());
    ASSERT_GT(clip.size(), 1000u);

    std::string firstRun;
    {
        CliProcess watcher(args);
        // Written in two halves with a pause longer than the settle time: the
        // file is open for writing all along, so it is not taken half-done.
        {
            std::ofstream a(in + "/a.mp4", std::ios::binary);
            a.write(clip.data(), std::streamsize(clip.size() / 2));
            a.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            EXPECT_FALSE(fs::exists(in + "/a_trans.mp4"));
            a.write(clip.data() + clip.size() / 2, std::streamsize(clip.size() - clip.size() / 2));
        }
        WaitFor(in + "/a_trans.mp4");
        // Moved in from elsewhere, and a file that is no media.
        ASSERT_TRUE(WriteFile(dir.path() + "/b.mp4", clip));
        fs::rename(dir.path() + "/b.mp4", in + "/b.mp4");
        ASSERT_TRUE(WriteFile(in + "/notes.mp4", "not a video"));
        WaitFor(in + "/b_trans.mp4");

        const RunResult second = Cli({"--watch", in});
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_NE(second.err.find("already watched"), std::string::npos) << second.err;

        watcher.Signal(SIGTERM);
        const RunResult r = watcher.Wait();
        EXPECT_EQ(r.exitCode, 143) << r.err;
        firstRun = r.err;
    }
    EXPECT_EQ(Count(firstRun, "a.mp4 ->"), 1u) << firstRun;
    EXPECT_EQ(Count(firstRun, "b.mp4 ->"), 1u) << firstRun;
    EXPECT_EQ(Count(firstRun, "notes.mp4\" is tried again once it changes"), 1u) << firstRun;
    EXPECT_FALSE(fs::exists(in + "/a_trans_trans.mp4"));
    EXPECT_TRUE(fs::exists(in + "/a_trans.mp4"));
    const auto converted = fs::last_write_time(in + "/a_trans.mp4");

    // A restart takes only what is new: c, and notes once it has changed.
    CliProcess watcher(args);
    ASSERT_TRUE(WriteFile(in + "/c.mp4", clip));
    WaitFor(in + "/c_trans.mp4");
    watcher.Signal(SIGTERM);
    const RunResult r = watcher.Wait();
    EXPECT_EQ(r.exitCode, 143) << r.err;
    EXPECT_NE(r.err.find("2 converted before are left alone"), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, "a.mp4 ->") + Count(r.err, "b.mp4 ->") + Count(r.err, "notes.mp4"), 0u) << r.err;
    EXPECT_EQ(fs::last_write_time(in + "/a_trans.mp4"), converted);
    for (const auto& entry : fs::directory_iterator(in))
        EXPECT_FALSE(std::regex_search(entry.path().filename().string(), std::regex("trans_trans|\\.part$")))
            << entry.path();
}

}  // namespace
}  // namespace reel::test
