// The conversion run window on small fixtures, headless: whole runs, merge,
// failures, the overwrite question, cancel and close, pause and the clock.
#include "app/ConversionRunDialog.h"
#include "app/MainWindow.h"
#include "jobs/Job.h"
#include "app/MainWindowHooks.h"
#include "jobs/Preferences.h"
#include "jobs/RunLog.h"
#include "platform/DesktopBus.h"
#include "tests/support/PrivateBus.h"
#include "controls/SkinButton.h"
#include "controls/SkinProgressBar.h"
#include "controls/SkinLabel.h"
#include "controls/SkinCheckBox.h"
#include "graph/render/VideoRenderer.h"
#include "jobs/PartFile.h"
#include "jobs/WorkerDriver.h"
#include "platform/Text.h"
#include "tests/app/AppTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <signal.h>

namespace reel {
namespace {

namespace fs = std::filesystem;
using D = ConversionRunDialog;

// mpeg4 and aac at 160x120, 25 frames per second.
Profile TestProfile(const char* videoCodec = "mpeg4") {
    // The codec name is a parameter, so tests can pass an encoder that does not exist to make a
    // job fail. The frame rate is in thousandths, as in the catalog's "25000$25 fps".
    Profile p = DefaultProfile();
    OutputSettings& s = p.settings;
    CopyText(s.videoCodecName, videoCodec);
    CopyText(s.audioCodecName, "aac");
    s.videoOn = 1;
    s.audioOn = 1;
    s.outWidth = 160;
    s.outHeight = 120;
    s.frameRate = 25000;
    s.videoBitRate = 400000;
    s.sampleRate = 44100;
    s.channels = 2;
    s.audioBitRate = 96000;
    CopyText(p.FormatExt, u".mp4");
    return p;
}

double Duration(const std::string& path) {
    const test::ProbeMap probe = test::Probe(path);
    const auto it = probe.find("format.duration");
    // Returns -1 when the probe has no format duration, for example when no output file was
    // written.
    return it == probe.end() ? -1.0 : std::atof(it->second.c_str());
}

// Runs `step` on every turn of the window's event loop until it returns true.
void EveryTurn(QObject* context, std::function<bool()> step) {
    // The timer has the context as parent, so it is destroyed with the dialog. With a zero
    // interval it fires on each turn of the running exec loop until the step returns true.
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, step] {
        if (step()) timer->stop();
    });
    timer->start(0);
}

class ConversionRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Preferences are global. They are reset and pointed at this test's output folder here,
        // and reset again in TearDown, so no test sees another's choices.
        fs::create_directory(out());
        ResetPreferences();
        GetPreferences().OutputFolder = out();
    }
    void TearDown() override { ResetPreferences(); }

    std::string out() const { return scratch_.file("out"); }
    std::string outFile(const std::string& name) const { return out() + "/" + name; }
    FakeServices& fake() { return scratch_.fake(); }

    // A job for `path`, checked or not, written as `outputName`.
    Job Row(const std::string& path, bool checked, const std::string& outputName,
            const Profile& profile = TestProfile()) {
        Job job;
        // MakeJob must succeed for the path. Only the checked flag and the output name are changed
        // afterwards.
        EXPECT_TRUE(MakeJob(path, profile, job)) << path;
        job.checked = checked;
        job.outputName = outputName;
        return job;
    }

    test::ScratchFolder scratch_;
};

TEST_F(ConversionRunTest, ConvertsTheCheckedJobsInOrderAndEndsAtTheFullBar) {
    const std::string clip = test::ClipFixture("run-a.avi", 2);
    const std::string other = test::ClipFixture("run-b.avi", 1);
    // No sound: the job ends on its pictures.
    const std::string silent = test::VideoOnlyFixture("run-silent.avi", 2);
    ASSERT_FALSE(clip.empty() || other.empty() || silent.empty());

    // The unchecked 1 s job is left out, so two jobs of 2 s each make a total of about 4 s.
    D dialog({Row(clip, true, "a.mp4"), Row(other, false, "b.mp4"), Row(silent, true, "c.mp4")}, false);
    EXPECT_EQ(dialog.JobTotal(), 2);
    EXPECT_NEAR(dialog.TotalSeconds(), 4.0, 0.1);
    std::vector<QString> counters;
    // Only changes of the counter are recorded, so each job's counter text appears once, in order.
    EveryTurn(&dialog, [&] {
        const QString c = dialog.Text(D::kIdCounter);
        if (!c.isEmpty() && (counters.empty() || counters.back() != c)) counters.push_back(c);
        return false;
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted) << fake().Log();

    EXPECT_EQ(counters, (std::vector<QString>{"[ 1/2 ]", "[ 2/2 ]"}));
    EXPECT_NEAR(Duration(outFile("a.mp4")), 2.0, 0.15);
    EXPECT_FALSE(fs::exists(outFile("b.mp4")));
    const test::ProbeMap silentOut = test::Probe(outFile("c.mp4"));
    EXPECT_EQ(test::FindStream(silentOut, "audio"), -1);
    EXPECT_EQ(test::StreamField(silentOut, test::FindStream(silentOut, "video"), "width"), "160");

    // After a fully successful run, both bars end at 1000. The runner is gone and the progress
    // timer has stopped.
    EXPECT_EQ(dialog.Progress(D::kIdProgressFile)->Pos(), 1000);
    EXPECT_EQ(dialog.Progress(D::kIdProgressTotal)->Pos(), 1000);
    EXPECT_EQ(fake().Texts(ServiceCall::Kind::OpenPath), std::vector<std::string>{out()});
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Video Convert OK"});
    EXPECT_EQ(fake().Count(ServiceCall::Kind::ShutDown), 0);
    EXPECT_EQ(dialog.Runner(), nullptr);
    EXPECT_FALSE(dialog.ProgressTimerActive());
}

// A run that worked never shuts down at once: a minute's countdown with
// Cancel comes first, whether the box or the preference asked for it.
TEST_F(ConversionRunTest, EveryShutDownCountsDownFirstAndCanBeCancelled) {
    const std::string clip = test::ClipFixture("run-a.avi", 2);
    ASSERT_FALSE(clip.empty());
    const struct Case {
        const char* why;
        bool byPreference;   // the preference says Shut Down, else the box is checked
        bool unchecked;      // the user unchecks the box the preference checked
        bool countRunsOut;   // else Cancel
        bool refused;        // the system says no
    } cases[] = {
        {"box", false, false, true, false},
        {"preference", true, false, true, false},
        {"cancelled", false, false, false, false},
        {"refused", true, false, true, true},
        {"preference overruled by the box", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fake().Clear();
        // Each case queues one answer for the countdown (true when it runs out) and one for the
        // shut-down (true when the system agrees).
        fake().countDownResults = {c.countRunsOut};
        fake().shutDownResults = {!c.refused};
        // The preference decides whether the Shut Down box starts checked. Cases that do not use
        // it check the box by hand.
        GetPreferences().ConvertDoneAction = c.byPreference ? kShutDownAction : kNoAction;
        D dialog({Row(clip, true, std::string(c.why) + ".mp4")}, false);
        EXPECT_EQ(dialog.CheckBox(D::kIdShutDown)->isChecked(), c.byPreference);
        if (!c.byPreference) dialog.CheckBox(D::kIdShutDown)->setChecked(true);
        if (c.unchecked) dialog.CheckBox(D::kIdShutDown)->setChecked(false);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted) << fake().Log();

        if (c.unchecked) {
            EXPECT_EQ(fake().Count(ServiceCall::Kind::CountDown), 0) << fake().Log();
            EXPECT_EQ(fake().Count(ServiceCall::Kind::ShutDown), 0);
            EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Video Convert OK"});
            continue;
        }
        ASSERT_EQ(fake().Count(ServiceCall::Kind::CountDown), 1) << fake().Log();
        // The countdown must be the first service call of the run, before any message or opened
        // folder, and must last kShutDownDelaySeconds.
        EXPECT_EQ(fake().calls[0].kind, ServiceCall::Kind::CountDown) << fake().Log();
        EXPECT_EQ(fake().calls[0].number, kShutDownDelaySeconds);
        EXPECT_EQ(fake().calls[0].text, "Video Convert OK\n\nThe computer shuts down in %1 seconds.");
        if (!c.countRunsOut) {
            // The user stays: the run ends as without a shut-down, told once.
            EXPECT_EQ(fake().Count(ServiceCall::Kind::ShutDown), 0);
            EXPECT_EQ(fake().Texts(ServiceCall::Kind::OpenPath), std::vector<std::string>{out()});
            EXPECT_EQ(fake().Messages(), std::vector<std::string>{});
            continue;
        }
        // An actual shut-down attempt opens no folder. Only a refusal is told, together with the
        // fake's refusal text.
        EXPECT_EQ(fake().Count(ServiceCall::Kind::ShutDown), 1);
        EXPECT_EQ(fake().Count(ServiceCall::Kind::OpenPath), 0);
        if (c.refused)
            EXPECT_EQ(fake().Messages(),
                      std::vector<std::string>{"The computer was not shut down: " + fake().shutDownRefusal});
        else
            EXPECT_EQ(fake().Messages(), std::vector<std::string>{});
    }
}

TEST_F(ConversionRunTest, MergesTheCheckedJobsIntoTheFirstOutput) {
    const std::string a = test::ClipFixture("run-a.avi", 2);
    const std::string b = test::ClipFixture("run-b.avi", 1);
    ASSERT_FALSE(a.empty() || b.empty());
    // With merge on, both checked jobs go into the first job's output: 2 s + 1 s = 3 s. The second
    // output name is never written.
    D dialog({Row(a, true, "merged.mp4"), Row(b, true, "second.mp4")}, true);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted) << fake().Log();

    EXPECT_EQ(dialog.Text(D::kIdCounter), "[ 1/1 ]");
    EXPECT_NEAR(Duration(outFile("merged.mp4")), 3.0, 0.15);
    EXPECT_FALSE(fs::exists(outFile("second.mp4")));
    // A merge that worked ends without a word, and opens the folder as asked.
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{}) << fake().Log();
    EXPECT_EQ(fake().Texts(ServiceCall::Kind::OpenPath), std::vector<std::string>{out()});

    // A failed open is told.
    fake().Clear();
    // The fake reports that opening the folder failed, and the run must then show a message about
    // it.
    fake().openPathResults = {false};
    D again({Row(a, true, "merged2.mp4"), Row(b, true, "second.mp4")}, true);
    EXPECT_EQ(again.exec(), QDialog::Accepted) << fake().Log();
    ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
    EXPECT_NE(fake().Messages()[0].find("could not be opened"), std::string::npos);

    // Shut down is honoured after a merge too, after its countdown.
    fake().Clear();
    D shut({Row(a, true, "merged3.mp4"), Row(b, true, "second.mp4")}, true);
    shut.CheckBox(D::kIdShutDown)->setChecked(true);
    EXPECT_EQ(shut.exec(), QDialog::Accepted) << fake().Log();
    EXPECT_EQ(fake().Count(ServiceCall::Kind::CountDown), 1);
    EXPECT_EQ(fake().Count(ServiceCall::Kind::ShutDown), 1);
    EXPECT_EQ(fake().Count(ServiceCall::Kind::OpenPath), 0);
}

TEST_F(ConversionRunTest, AShutDownAfterAFailureWritesAReportAndCountsDown) {
    const std::string clip = test::ClipFixture("run-b.avi", 1);
    ASSERT_FALSE(clip.empty());
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        fake().Clear();
        fake().countDownResults = {!cancelled};
        // The output folder is emptied each round, so exactly one report from this round can be
        // found.
        for (const auto& entry : fs::directory_iterator(out())) fs::remove(entry.path());
        D dialog({Row(clip, true, "bad.mp4", TestProfile("no-such-encoder")), Row(clip, true, "good.mp4")}, false);
        dialog.CheckBox(D::kIdShutDown)->setChecked(true);
        dialog.exec();

        // The report: one line per job, in the output folder.
        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(out()))
            if (entry.path().filename().string().rfind("reelconv-report-", 0) == 0) reports.push_back(entry.path());
        ASSERT_EQ(reports.size(), 1u);
        const std::string report = test::ReadFile(reports[0].string());
        EXPECT_NE(report.find("bad.mp4: failed: "), std::string::npos) << report;
        EXPECT_NE(report.find("good.mp4: converted\n"), std::string::npos) << report;

        // The countdown names the report and comes before any shut-down.
        ASSERT_EQ(fake().Count(ServiceCall::Kind::CountDown), 1) << fake().Log();
        const ServiceCall* countdown = nullptr;
        size_t countdownAt = 0, shutDownAt = 0;
        // The indices of the calls are recorded, so the check below can show that the shut-down
        // came after the countdown.
        for (size_t i = 0; i < fake().calls.size(); ++i) {
            if (fake().calls[i].kind == ServiceCall::Kind::CountDown) countdown = &fake().calls[i], countdownAt = i;
            if (fake().calls[i].kind == ServiceCall::Kind::ShutDown) shutDownAt = i;
        }
        EXPECT_EQ(countdown->number, kShutDownDelaySeconds);
        EXPECT_NE(countdown->text.find(reports[0].string()), std::string::npos) << countdown->text;
        EXPECT_NE(countdown->text.find("%1"), std::string::npos) << countdown->text;
        // A cancelled countdown falls back to the normal end, where the failure is told in one
        // message that names bad.mp4.
        if (cancelled) {
            EXPECT_EQ(fake().Count(ServiceCall::Kind::ShutDown), 0);
            ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
            EXPECT_NE(fake().Messages()[0].find("bad.mp4: "), std::string::npos);
        } else {
            EXPECT_EQ(fake().Count(ServiceCall::Kind::ShutDown), 1);
            EXPECT_GT(shutDownAt, countdownAt);
        }
    }
}

// A missing output folder is told by its own name before anything runs,
// not through the hidden part file of the first job.
TEST_F(ConversionRunTest, AMissingOutputFolderIsToldBeforeTheRun) {
    const std::string clip = test::ClipFixture("run-b.avi", 1);
    ASSERT_FALSE(clip.empty());
    const std::string gone = out() + "/gone";
    const std::string file = out() + "/plain.txt";
    ASSERT_TRUE(test::WriteFile(file, "x"));
    const struct {
        std::string folder;
        std::string message;
    } cases[] = {
        {gone, "The output folder \"" + gone + "\" does not exist. Choose another with Browse or in Preferences."},
        {file, "The output folder \"" + file + "\" is not a folder."},
    };
    // In both cases the run is rejected with that one message. No countdown or shut-down happens,
    // even with the box checked, and no results exist.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fake().Clear();
        GetPreferences().OutputFolder = c.folder;
        D dialog({Row(clip, true, "a.mp4"), Row(clip, true, "b.mp4")}, false);
        dialog.CheckBox(D::kIdShutDown)->setChecked(true);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(fake().Messages(), std::vector<std::string>{c.message}) << fake().Log();
        EXPECT_EQ(fake().Count(ServiceCall::Kind::CountDown) + fake().Count(ServiceCall::Kind::ShutDown), 0);
        EXPECT_TRUE(dialog.Results().empty());
    }
    // The missing folder is reported, not created.
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(ConversionRunTest, AFailingJobIsToldByNameAndTheRunGoesOn) {
    const std::string clip = test::ClipFixture("run-a.avi", 2);
    ASSERT_FALSE(clip.empty());
    // A source in the output folder whose job would write over it.
    const std::string source = outFile("own.avi");
    fs::copy_file(test::ClipFixture("run-b.avi", 1), source);
    const std::string sourceBefore = test::ReadFile(source);
    // A source that went away after it was added.
    const std::string vanished = scratch_.file("vanished.avi");
    fs::copy_file(clip, vanished);
    // The job is made while its source still exists, and the source is removed afterwards. The
    // failure therefore only shows up during the run.
    const Job vanishedRow = Row(vanished, true, "vanished.mp4");
    fs::remove(vanished);

    // Four jobs: an encoder that does not exist, an output that would overwrite its own source, a
    // vanished source, and one good job. Only the last converts.
    D dialog({Row(clip, true, "bad.mp4", TestProfile("no-such-encoder")), Row(source, true, "own.avi"),
              vanishedRow, Row(clip, true, "good.mp4")},
             false);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);

    ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
    const std::string message = fake().Messages()[0];
    EXPECT_NE(message.find("3 files were not converted"), std::string::npos) << message;
    for (const char* name : {"bad.mp4: ", "own.avi: ", "vanished.mp4: "})
        EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(outFile("bad.mp4")));
    EXPECT_FALSE(fs::exists(outFile("vanished.mp4")));
    // The source that shares its output path must still be byte for byte what it was.
    EXPECT_EQ(test::ReadFile(source), sourceBefore);
    EXPECT_NEAR(Duration(outFile("good.mp4")), 2.0, 0.15);
    ASSERT_EQ(dialog.Results().size(), 4u);
    EXPECT_EQ(dialog.Results()[3].outcome, D::Outcome::Converted);
    // Not every job made it: the overall bar says so.
    EXPECT_LT(dialog.Progress(D::kIdProgressTotal)->Pos(), 1000);
}

TEST_F(ConversionRunTest, AnExistingOutputIsKeptOnNoAndOverwrittenOnYes) {
    const std::string clip = test::ClipFixture("run-b.avi", 1);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(test::WriteFile(outFile("keep.mp4"), "keep"));
    ASSERT_TRUE(test::WriteFile(outFile("over.mp4"), "over"));
    // The fake answers 2 and then 1, in that order. The first output is kept on the answer 2 (No)
    // and the second overwritten on 1 (Yes).
    fake().yesNoAnswers = {2, 1};
    D dialog({Row(clip, true, "keep.mp4"), Row(clip, true, "over.mp4")}, false);
    dialog.exec();

    EXPECT_EQ(fake().Texts(ServiceCall::Kind::AskYesNo),
              (std::vector<std::string>{"The output file is exist,overlay?", "The output file is exist,overlay?"}));
    EXPECT_EQ(test::ReadFile(outFile("keep.mp4")), "keep");
    EXPECT_NEAR(Duration(outFile("over.mp4")), 1.0, 0.15);
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Video Convert OK"});
}

TEST_F(ConversionRunTest, NoCheckedJobClosesAtOnce) {
    const std::string clip = test::ClipFixture("run-b.avi", 1);
    ASSERT_FALSE(clip.empty());
    D dialog({Row(clip, false, "x.mp4")}, false);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"No file be selected"});
    EXPECT_FALSE(fs::exists(outFile("x.mp4")));
}

TEST_F(ConversionRunTest, StartInTheMainWindowRunsTheCheckedJobs) {
    const std::string clip = test::ClipFixture("run-b.avi", 1);
    ASSERT_FALSE(clip.empty());
    // ProgramHooks installs the real hooks, so Start opens the run dialog itself. OnCommand
    // returns only after the run ends, so the output can be probed right away.
    MainWindow window(nullptr, scratch_.file("setting.ini"));
    window.SetHooks(ProgramHooks());
    GetPreferences().OutputFolder = out();
    fake().filesToOpen.push_back({clip});
    window.OnCommand(MainWindow::kIdAddFile);
    ASSERT_EQ(window.JobCount(), 1) << fake().Log();
    const std::string name = window.CellText(0, MainWindow::kColumnOutput).toStdString();
    // The output name is the source's name with "_trans" added, plus the profile's extension.
    EXPECT_EQ(name, "run-b_trans.mp4");
    // The small test catalog has no choice lists, which switches both parts off.
    window.JobAt(0)->settings.videoOn = 1;
    window.JobAt(0)->settings.audioOn = 1;

    window.OnCommand(MainWindow::kIdStart);
    EXPECT_NEAR(Duration(outFile(name)), 1.0, 0.15);
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Video Convert OK"});
}

// A run long enough to act on while it converts.
class RunningJobTest : public ConversionRunTest {
protected:
    std::string LongClip() { return test::ClipFixture("run-long.avi", 30); }
    // The runner counts as converting once it is in the Running state and more than half a second
    // of output is done, in kUnitsPerSecond units.
    static bool Converting(D& dialog) {
        if (!dialog.Runner()) return false;
        const RunProgress p = dialog.Runner()->Progress();
        return p.state == RunState::Running && p.position > kUnitsPerSecond / 2;
    }
};

TEST_F(RunningJobTest, CancelFinishesThePartialFileTearsDownAndSaysSo) {
    const std::string clip = LongClip();
    ASSERT_FALSE(clip.empty());
    D dialog({Row(clip, true, "cut.mp4"), Row(clip, true, "never.mp4")}, false);
    bool previewShown = false;
    EveryTurn(&dialog, [&] {
        if (!Converting(dialog)) return false;
        dialog.OnProgressTimer();
        // After a progress tick, a shown preview is drawn into kPreviewRect.
        previewShown = dialog.Renderer() && dialog.Renderer()->DestinationRect() == D::kPreviewRect;
        // If REEL_RUN_SHOTS names a folder, a screenshot of the run is saved there. Otherwise
        // nothing is written.
        if (const char* dir = std::getenv("REEL_RUN_SHOTS")) {
            QDir().mkpath(dir);
            dialog.OnProgressTimer();
            dialog.grab().save(QString::fromUtf8(dir) + "/run.png");
        }
        // Hiding the preview empties the picture and stops the sink's copies.
        dialog.CheckBox(D::kIdShowPreview)->click();
        EXPECT_TRUE(dialog.Renderer()->DestinationRect().isEmpty());
        EXPECT_FALSE(dialog.Runner()->PreviewOn());
        dialog.OnCommand(D::kIdCancel);
        // Cancel only asks: the file is finished on the runner's thread while
        // the window goes on handling events.
        EXPECT_FALSE(dialog.Runner()->Finished());
        EXPECT_EQ(dialog.Text(D::kIdTitle), QStringLiteral("Stopping\u2026"));
        return true;
    });
    // The cancelled run ends rejected. The runner and the renderer are released, and the second
    // job never starts.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);

    EXPECT_TRUE(previewShown);
    EXPECT_EQ(dialog.Runner(), nullptr);
    EXPECT_EQ(dialog.Renderer(), nullptr);
    ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
    EXPECT_NE(fake().Messages()[0].find("\"cut.mp4\" is partial"), std::string::npos) << fake().Messages()[0];
    // The file is whole (it probes) but shorter than its source.
    const double d = Duration(outFile("cut.mp4"));
    // The finished partial file still probes, which shows it was closed properly, and it is
    // shorter than the 30 s source.
    EXPECT_GT(d, 0.0);
    EXPECT_LT(d, 29.0);
    EXPECT_FALSE(fs::exists(outFile("never.mp4")));
    EXPECT_EQ(fake().Count(ServiceCall::Kind::OpenPath), 0);
}

TEST_F(RunningJobTest, CancelAfterAFailureTellsTheFailureToo) {
    const std::string clip = LongClip();
    ASSERT_FALSE(clip.empty());
    // The bad job fails first, and the cancel comes while the second job converts. The one message
    // must tell both.
    D dialog({Row(clip, true, "bad.mp4", TestProfile("no-such-encoder")), Row(clip, true, "cut.mp4")}, false);
    EveryTurn(&dialog, [&] {
        if (!Converting(dialog)) return false;
        dialog.OnCommand(D::kIdCancel);
        return true;
    });
    dialog.exec();
    ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
    const std::string message = fake().Messages()[0];
    EXPECT_NE(message.find("\"cut.mp4\" is partial"), std::string::npos) << message;
    EXPECT_NE(message.find("1 file was not converted"), std::string::npos) << message;
    EXPECT_NE(message.find("bad.mp4: "), std::string::npos) << message;
}

TEST_F(RunningJobTest, TheQuitQuestionClosesWhenTheRunEndsUnderIt) {
    const std::string clip = LongClip();
    ASSERT_FALSE(clip.empty());
    D dialog({Row(clip, true, "asked.mp4")}, false);
    // While the question is up, the run ends by itself.
    fake().whileAsking = [&] {
        dialog.Runner()->Stop();
        while (!dialog.IsFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(fake().Count(ServiceCall::Kind::DismissQuestion), 1) << fake().Log();
    };
    EveryTurn(&dialog, [&] {
        if (!Converting(dialog)) return false;
        dialog.OnCommand(D::kIdClose);
        return true;
    });
    dialog.exec();
    EXPECT_EQ(fake().Count(ServiceCall::Kind::AskYesNo), 1);
    EXPECT_EQ(fake().Count(ServiceCall::Kind::DismissQuestion), 1);
}

TEST_F(RunningJobTest, DestroyingTheWindowMidRunFinishesTheFile) {
    const std::string clip = LongClip();
    ASSERT_FALSE(clip.empty());
    // The dialog is shown without exec, and events are pumped by hand until it converts.
    auto dialog = std::make_unique<D>(std::vector<Job>{Row(clip, true, "gone.mp4")}, false);
    dialog->show();
    while (!Converting(*dialog) && !dialog->IsFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(dialog->IsFinished()) << fake().Log();
    // Destroying the dialog mid-run must stop the runner and finish the output file.
    dialog.reset();
    // Stopped, and the file closed with its trailer.
    const double d = Duration(outFile("gone.mp4"));
    EXPECT_GT(d, 0.0);
    EXPECT_LT(d, 29.0);
}

TEST_F(RunningJobTest, CloseAsksAndStopsOnlyOnYes) {
    const std::string clip = LongClip();
    ASSERT_FALSE(clip.empty());
    // The first Close is answered No (2) and the run keeps going. The second is answered Yes (1)
    // and the run stops with a partial output.
    fake().yesNoAnswers = {2, 1};
    D dialog({Row(clip, true, "closed.mp4")}, false);
    int asked = 0;
    EveryTurn(&dialog, [&] {
        if (!Converting(dialog)) return false;
        dialog.OnCommand(D::kIdClose);
        ++asked;
        if (asked == 1) {
            EXPECT_EQ(dialog.Runner()->Progress().state, RunState::Running);
        }
        // Returning true after the second question stops the per-turn step.
        return asked == 2;
    });
    dialog.exec();
    EXPECT_EQ(fake().Texts(ServiceCall::Kind::AskYesNo),
              (std::vector<std::string>{"Quit video converting?", "Quit video converting?"}));
    EXPECT_EQ(dialog.Runner(), nullptr);
    ASSERT_EQ(dialog.Results().size(), 1u);
    EXPECT_EQ(dialog.Results()[0].outcome, D::Outcome::Partial);
}

TEST_F(RunningJobTest, PauseStopsTheClockAndContinueGoesOn) {
    const std::string clip = LongClip();
    ASSERT_FALSE(clip.empty());
    D dialog({Row(clip, true, "paused.mp4")}, false);
    // The injected clock counts milliseconds, starting at 1000, and moves only when the test
    // advances it.
    std::atomic<int64_t> now{1000};
    dialog.SetTickSource([&] { return now.load(); });
    std::vector<QString> elapsed;
    bool buttonsSwapped = false;
    EveryTurn(&dialog, [&] {
        if (!Converting(dialog)) return false;
        // 3 s running, 5 s paused, 2 s running again.
        now += 3000;
        dialog.OnProgressTimer();
        elapsed.push_back(dialog.Text(D::kIdElapsedValue));
        dialog.OnCommand(D::kIdPause);
        buttonsSwapped = dialog.Button(D::kIdPause)->isHidden() && !dialog.Button(D::kIdContinue)->isHidden();
        if (const char* dir = std::getenv("REEL_RUN_SHOTS")) {
            QDir().mkpath(dir);
            dialog.grab().save(QString::fromUtf8(dir) + "/paused.png");
        }
        EXPECT_TRUE(dialog.Runner()->PauseRequested());
        now += 5000;
        dialog.OnProgressTimer();
        elapsed.push_back(dialog.Text(D::kIdElapsedValue));
        dialog.OnCommand(D::kIdContinue);
        EXPECT_FALSE(dialog.Runner()->PauseRequested());
        now += 2000;
        dialog.OnProgressTimer();
        elapsed.push_back(dialog.Text(D::kIdElapsedValue));
        EXPECT_NE(dialog.Text(D::kIdRemainingValue), "00:00:00");
        dialog.OnCommand(D::kIdCancel);
        return true;
    });
    dialog.exec();
    EXPECT_TRUE(buttonsSwapped);
    EXPECT_EQ(elapsed, (std::vector<QString>{"00:00:03", "00:00:03", "00:00:05"}));
}


// Each run keeps its activity log, the last runs only, and the report of
// failures opens it; the desktop is kept awake while the run converts, shows
// its progress, and lets go at the end.
TEST_F(ConversionRunTest, KeepsALogOfTheRunAndTellsTheDesktop) {
    const std::string clip = test::ClipFixture("run-a.avi", 2);
    ASSERT_FALSE(clip.empty());
    // A state folder of its own: runs of other tests at the same time write
    // their logs too.
    struct OwnState {
        // When the variable was unset, the saved value is the empty string.
        std::string before = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
        OwnState() { setenv("XDG_STATE_HOME", (test::BuildDir() + "/tests/state-log-test").c_str(), 1); }
        ~OwnState() { setenv("XDG_STATE_HOME", before.c_str(), 1); }
    } ownState;
    // The log folder lies under the state folder set above, and is cleared so that only this
    // test's logs are counted.
    const std::string logs = RunLogFolder();
    fs::remove_all(logs);
    fs::create_directories(logs);
    // Older runs: the log of this run takes the place of the oldest.
    for (int i = 0; i < kRunLogsKept; ++i)
        test::WriteFile(logs + "/run-20200101-0000" + std::to_string(10 + i) + "-01.log", "old\n");

    // The desktop side is only checked when dbus-run-session is available. Without it, everything
    // up to the skip below still runs.
    const bool withBus = test::OnPath("dbus-run-session");
    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<DesktopBus> desktop;
    if (withBus) {
        bus = std::make_unique<test::PrivateBus>(
            std::vector<std::string>{test::BuildDir() + "/tests/fake-desktop", "both"});
        ASSERT_FALSE(bus->Address().empty()) << "fake-desktop did not come up";
        const QString address = QString::fromStdString(bus->Address());
        desktop = std::make_unique<DesktopBus>(address, address);
        // The desktop bus is installed for the whole process, and is set back to null right after
        // the run so later tests do not use it.
        SetDesktopBus(desktop.get());
    }

    QWidget main;
    main.setWindowTitle(QStringLiteral("Reel Converter"));
    // The dialog's parent has a title, so the test can see the percentage added to it during the
    // run and the title restored at the end.
    D dialog({Row(clip, true, "bad.mp4", TestProfile("no-such-encoder")), Row(clip, true, "good.mp4")}, false, &main);
    QStringList titles;
    EveryTurn(&dialog, [&] {
        if (titles.isEmpty() || titles.back() != main.windowTitle()) titles << main.windowTitle();
        return false;
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted) << fake().Log();
    SetDesktopBus(nullptr);

    // The log names the run's settings and the failure with its reason.
    const std::string path = dialog.LogPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(logs));
    const std::string text = test::ReadFile(path);
    EXPECT_NE(text.find("job \"" + clip + "\" -> \"bad.mp4\": video no-such-encoder 160x120 25 fps"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\"bad.mp4\" failed: "), std::string::npos) << text;
    // The encoder's name must appear at least twice, in the job line and in the failure's reason.
    EXPECT_NE(text.find("no-such-encoder"), text.rfind("no-such-encoder")) << text;
    EXPECT_NE(text.find("\"good.mp4\" converted"), std::string::npos) << text;
    EXPECT_NE(text.find("run ended: 1 converted, 0 skipped, 1 failed, 0 partial"), std::string::npos) << text;
    // Twenty logs: the oldest went.
    int kept = 0;
    // The run's new log and the older ones together must still number kRunLogsKept. Only the
    // oldest file, the one ending in 10, is removed.
    for (const auto& entry : fs::directory_iterator(logs)) kept += entry.path().extension() == ".log" ? 1 : 0;
    EXPECT_EQ(kept, kRunLogsKept);
    EXPECT_FALSE(fs::exists(logs + "/run-20200101-000010-01.log"));
    EXPECT_TRUE(fs::exists(logs + "/run-20200101-000011-01.log"));
    // The report of the failure carries the log.
    ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
    // Each message shown must carry the run's log path as its detail.
    for (const ServiceCall& call : fake().calls) {
        if (call.kind == ServiceCall::Kind::ShowMessage) {
            EXPECT_EQ(call.detail, path);
        }
    }

    // The titles carried the percentage and are back as they were.
    EXPECT_GE(titles.size(), 2) << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(titles.filter(QStringLiteral("% - Reel Converter")).size() > 0)
        << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(main.windowTitle(), "Reel Converter");
    EXPECT_EQ(dialog.windowTitle(), "Converting");

    // The skip comes after all the checks that need no bus, so those still count on machines
    // without it.
    if (!withBus) GTEST_SKIP() << "dbus-run-session is missing (Debian package dbus-daemon)";
    // Sleep was held from the start and let go at the end; the launcher
    // showed the run and was cleared.
    EXPECT_EQ(bus->ReadLine(), "Inhibit sleep:idle|Reel Converter|Converting video files|block");
    const std::string launcher = "Launcher application://org.example.reelconverter.desktop ";
    std::vector<std::string> seen;
    bool released = false, cleared = false;
    // Lines are read until both the release of the sleep inhibition and the cleared launcher entry
    // have been seen. An empty line means the fake desktop ended first.
    while (!(released && cleared)) {
        const std::string line = bus->ReadLine();
        ASSERT_FALSE(line.empty()) << "the fake ended first";
        seen.push_back(line);
        released = released || line == "Released";
        cleared = cleared || line == launcher + "0 false";
    }
    // The first launcher line turns progress on, and at least two launcher lines carry " true".
    EXPECT_EQ(seen.front(), launcher + "0 true");
    EXPECT_GE(std::count_if(seen.begin(), seen.end(),
                            [&](const std::string& l) { return l.rfind(launcher, 0) == 0 && l.find(" true") != std::string::npos; }),
              2);
}

TEST(RunNotice, NamesWhatWasConvertedAndWhatFailed) {
    auto result = [](const char* output, JobOutcome outcome, const char* reason = "") {
        JobResult r;
        r.output = std::string("/out/") + output;
        r.outcome = outcome;
        r.reason = reason;
        return r;
    };
    const struct Case {
        std::vector<JobResult> results;
        const char* summary;
        const char* body;
    } cases[] = {
        {{result("a.mp4", JobOutcome::Converted)}, "Converting finished", "Converted: a.mp4"},
        {{result("a.mp4", JobOutcome::Converted), result("b.mp4", JobOutcome::Converted)},
         "Converting finished", "Converted 2 files: a.mp4, b.mp4"},
        {{result("a.mp4", JobOutcome::Converted), result("b.mp4", JobOutcome::Failed, "no encoder")},
         "Converting finished with failures", "Converted: a.mp4\nNot converted: b.mp4: no encoder"},
        {{result("a.mp4", JobOutcome::Failed, "gone"), result("b.mp4", JobOutcome::Failed, "bad")},
         "Converting finished with failures", "2 files were not converted:\na.mp4: gone\nb.mp4: bad"},
        {{result("a.mp4", JobOutcome::Partial)}, "Converting was stopped", ""},
        {{result("a.mp4", JobOutcome::Skipped)}, "", ""},
    };
    // Example: one converted and one failed job give "Converting finished with failures", then a
    // Converted line and a Not converted line with the reason. A run with only skipped jobs gives
    // an empty summary and an empty body.
    for (const Case& c : cases) {
        const RunNoticeText notice = RunNotice(c.results);
        EXPECT_EQ(notice.summary, c.summary);
        EXPECT_EQ(notice.body, c.body);
    }
}

TEST_F(ConversionRunTest, AConversionProcessKilledMidRunFailsItsJobAndTheOthersConvert) {
    const std::string longClip = test::ClipFixture("run-long.avi", 20);
    const std::string clip = test::ClipFixture("run-a.avi", 2);
    ASSERT_FALSE(longClip.empty() || clip.empty());
    // Two conversions at once run through a WorkerDriver, whose worker process IDs can be killed.
    GetPreferences().SimultaneousConversions = 2;
    D dialog({Row(longClip, true, "killed.mp4"), Row(clip, true, "b.mp4"), Row(clip, true, "c.mp4")}, false);
    bool killed = false;
    EveryTurn(&dialog, [&] {
        auto* driver = dynamic_cast<WorkerDriver*>(dialog.Runner());
        if (!driver) return false;
        const std::vector<RunProgress> running = driver->Running();
        const std::vector<int> pids = driver->WorkerPids();
        // The kill waits until job 1 runs first among the reported jobs, has made progress, and a
        // worker PID is known.
        if (running.empty() || running.front().jobNumber != 1 || running.front().position <= 0 || pids.empty())
            return false;
        killed = ::kill(pids.front(), SIGKILL) == 0;
        return true;
    });
    dialog.exec();
    ASSERT_TRUE(killed);
    ASSERT_EQ(dialog.Results().size(), 3u);
    for (const JobResult& r : dialog.Results()) {
        // Only the killed job fails, with the signal in its reason. The jobs that ran beside it or
        // after it must still convert.
        if (r.output == outFile("killed.mp4")) {
            EXPECT_EQ(r.outcome, JobOutcome::Failed);
            EXPECT_EQ(r.reason, "the conversion process ended unexpectedly (signal 9)");
        } else {
            EXPECT_EQ(r.outcome, JobOutcome::Converted) << r.reason;
        }
    }
    // The end tells the reason by the file's name.
    const std::string told = fake().Log();
    EXPECT_NE(told.find("killed.mp4"), std::string::npos) << told;
    EXPECT_NE(told.find("ended unexpectedly (signal 9)"), std::string::npos) << told;
    // Neither the failed output nor its part file may be left in the output folder.
    EXPECT_FALSE(fs::exists(outFile("killed.mp4")));
    EXPECT_FALSE(fs::exists(PartPathOf(outFile("killed.mp4"))));
    EXPECT_NEAR(Duration(outFile("b.mp4")), 2.0, 0.15);
    EXPECT_NEAR(Duration(outFile("c.mp4")), 2.0, 0.15);
}

}  // namespace
}  // namespace reel
