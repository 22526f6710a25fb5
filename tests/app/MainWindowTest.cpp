// The main window driven headless through the recording services: start-up,
// the job list and its commands, profiles, the last choice, the hooks.
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "jobs/Preferences.h"
#include "jobs/SizeForecast.h"
#include "controls/SkinButton.h"
#include "controls/SkinLineEdit.h"
#include "controls/SkinSlider.h"
#include "controls/CellEditor.h"
#include "dialogs/ProfileSelector.h"
#include "dialogs/ProfilePicker.h"
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "profiles/AppSettings.h"
#include "profiles/FormatCategories.h"
#include "tests/app/AppTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <set>

namespace reel {
namespace {

namespace fs = std::filesystem;
using Kind = ServiceCall::Kind;
using W = MainWindow;

void TypeOutputName(MainWindow& w, const QString& text);

// Each test starts with a fresh scratch folder, which also holds the fake services and
// setting.ini, plus a clip that can be probed. No window exists until the test calls Open. That
// lets a test first replace scratch_, or write files such as help pages, that the window reads
// while it is being built.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ClipFixture gives the path of the shared clip. An empty path means the fixture is
        // missing and every test below would be pointless, so SetUp stops here with a fatal
        // assertion.
        clip_ = test::ClipFixture("clip.avi");
        ASSERT_FALSE(clip_.empty());
    }

    // The fake is reached through the current scratch folder. After scratch_ is replaced, calls
    // and queued answers belong to the new folder's fake.
    FakeServices& fake() { return scratch_->fake(); }
    // Every window a test opens reads and writes this one file. That is how the restart tests
    // carry the last profile choice, and the user profile name, from one window to the next.
    std::string IniPath() const { return scratch_->file("setting.ini"); }

    // The window has no parent and uses the scratch setting.ini. Pending events are run once, so
    // work queued while the window is built has finished before the test inspects it.
    std::unique_ptr<MainWindow> Open() {
        auto w = std::make_unique<MainWindow>(nullptr, IniPath());
        QApplication::processEvents();
        return w;
    }

    // Adds `paths` through the add-file dialog.
    void Add(MainWindow& w, std::vector<std::string> paths) {
        // The answer is queued before the command runs, because the add command's file dialog
        // request takes its list of paths from this queue.
        fake().filesToOpen.push_back(std::move(paths));
        w.OnCommand(W::kIdAddFile);
    }

    // A copy of the clip at `relative` inside the scratch folder.
    std::string CopyClip(const std::string& relative) {
        const fs::path target = fs::path(scratch_->path()) / relative;
        // create_directories lets relative contain subfolders such as "other/second.avi". Without
        // overwrite_existing, copying onto an existing name would throw filesystem_error.
        fs::create_directories(target.parent_path());
        fs::copy_file(clip_, target, fs::copy_options::overwrite_existing);
        return target.string();
    }

    // Reads one column for every row, top to bottom, so each comparison also checks the row order.
    std::vector<std::string> Column(const MainWindow& w, int column) {
        std::vector<std::string> texts;
        for (int r = 0; r < w.JobCount(); ++r)
            texts.push_back(w.CellText(r, column).toStdString());
        return texts;
    }

    // A fresh folder for every test. The no-catalog test resets it and builds one with a false
    // argument before opening its window.
    std::unique_ptr<test::ScratchFolder> scratch_ = std::make_unique<test::ScratchFolder>();
    std::string clip_;
};

TEST_F(MainWindowTest, StartsWithProfileZeroTheStartValuesAndTheEmptyLook) {
    auto w = Open();
    // An empty log means opening a window with no setting.ini makes no service call: no dialog, no
    // message and no opened path.
    EXPECT_EQ(fake().Log(), "");
    EXPECT_EQ(w->windowTitle(), "Reel Test");
    EXPECT_EQ(w->size(), QSize(800, 590));
    // No setting.ini: DEFULTSUBID 0 is no item's id, so profile 0 applies;
    // the control shows the first item, which stands for it.
    EXPECT_EQ(w->CurrentProfile().id, 0u);
    EXPECT_EQ(w->ProfileControl()->DisplayText(), "ASF-Advanced Streaming Format(*.asf)");

    // Preferences are reached globally through GetPreferences. With a fresh setting.ini they hold
    // their start values, and the output folder box shows OutputFolder.
    const Preferences& prefs = GetPreferences();
    EXPECT_EQ(prefs.OutputFolder, DefaultMediaFolder());
    EXPECT_EQ(prefs.SnapshotFolder, DefaultMediaFolder());
    EXPECT_EQ(prefs.SnapshotImageType, "BMP");
    EXPECT_EQ(prefs.ConvertDoneAction, "No Action");
    EXPECT_EQ(prefs.MaxCpuUsage, 50);
    EXPECT_EQ(w->OutputFolderText().toStdString(), DefaultMediaFolder());

    // The hidden index of profiles: every name with its id, in catalog order.
    ASSERT_EQ(w->ProfileList()->count(), 30);
    EXPECT_TRUE(w->ProfileList()->isHidden());
    EXPECT_FALSE(w->ProfileList()->isEnabled());
    EXPECT_EQ(w->ProfileList()->itemText(21), "Profile 21(*.mov)");
    EXPECT_EQ(w->ProfileList()->itemData(21).toInt(), 21);
    EXPECT_TRUE(w->Button(W::kIdSettings)->isEnabled());

    // In the empty look the job list is hidden and the big add button is shown in its place; the
    // list buttons, such as rename, stay hidden.
    EXPECT_TRUE(w->IsEmptyLook());
    EXPECT_TRUE(w->JobList()->isHidden());
    EXPECT_FALSE(w->Button(W::kIdAddFileBig)->isHidden());
    EXPECT_TRUE(w->Button(W::kIdRename)->isHidden());
    // Only "Help" of the five menu buttons is shown; play shows, pause not.
    for (int id : {W::kIdFileMenu, W::kIdEditMenu, W::kIdClipMenu, W::kIdOptionMenu, W::kIdPause})
        EXPECT_TRUE(w->Button(id)->isHidden()) << id;
    EXPECT_FALSE(w->Button(W::kIdHelpMenu)->isHidden());
    EXPECT_FALSE(w->Button(W::kIdPlay)->isHidden());
    // The exact rectangles fix where the start button, the job list and the position slider sit in
    // the empty look.
    EXPECT_EQ(w->Button(W::kIdStart)->geometry(), QRect(670, 475, 104, 104));
    EXPECT_EQ(w->JobList()->geometry(), QRect(311, 91, 481, 316));
    EXPECT_EQ(w->PositionSlider()->geometry(), QRect(14, 326, 285, 18));
}

TEST_F(MainWindowTest, ShowsEachJobsExpectedSizeAndTheTotalOfTheCheckedOnes) {
    auto w = Open();
    Add(*w, {clip_, CopyClip("b.avi")});
    ASSERT_EQ(w->JobCount(), 2);
    const auto shown = [&](int row) { return w->CellText(row, W::kColumnSize).toStdString(); };
    const auto total = [&] { return w->TotalSizeLabel()->text().toStdString(); };
    // ForecastBytes returns an optional, and no value means no size can be derived. Both clips
    // must give a value for the sums below to mean anything.
    const std::optional<int64_t> a = ForecastBytes(*w->JobAt(0)), b = ForecastBytes(*w->JobAt(1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(shown(0), FormatForecastSize(a));
    EXPECT_EQ(shown(1), FormatForecastSize(b));
    // The total label is "Total: " followed by the formatted sum over the checked rows; here both
    // rows count.
    EXPECT_EQ(total(), "Total: " + FormatForecastSize(*a + *b));

    // Unchecked jobs are left out of the total.
    w->JobList()->item(1, W::kColumnSource)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(total(), "Total: " + FormatForecastSize(*a));
    // A shorter trim, a smaller size.
    Job* job = w->JobAt(0);
    // Halving trimLength and then calling JobTrimChanged must recompute both the row and the
    // total. The new size is only required to be below 0.6 of the full one, not exactly half.
    job->settings.trimLength /= 2;
    w->JobTrimChanged(job);
    const std::optional<int64_t> half = ForecastBytes(*job);
    ASSERT_TRUE(half);
    EXPECT_LT(*half, *a * 0.6);
    EXPECT_EQ(shown(0), FormatForecastSize(half));
    EXPECT_EQ(total(), "Total: " + FormatForecastSize(*half));
    // Another profile, other rates.
    w->OnCommand(32828);  // profile 21 (".mov")
    ASSERT_EQ(job->settings.videoBitRate, 500021);
    EXPECT_EQ(shown(0), FormatForecastSize(ForecastBytes(*job)));
    EXPECT_NE(ForecastBytes(*job), half);
    // A job whose size follows from no rate shows none, and the total says
    // it leaves something out.
    job->settings.videoBitRate = 0;
    w->JobTrimChanged(job);
    EXPECT_EQ(shown(0), "");
    EXPECT_EQ(total(), "Total: 0 B +");
    EXPECT_NE(w->JobList()->item(0, W::kColumnSize)->toolTip().toStdString().find("left to the encoder"),
              std::string::npos);
}

TEST_F(MainWindowTest, WithoutACatalogTheDefaultProfileStaysAndSettingsIsDisabled) {
    // The fixture's folder is dropped and rebuilt with false before any window opens. In that
    // folder the window finds no catalog.
    scratch_.reset();
    scratch_ = std::make_unique<test::ScratchFolder>(false);
    auto w = Open();
    // The replayed choice finds no profile either.
    EXPECT_EQ(fake().Messages(), (std::vector<std::string>{"Load Format.xml error", "Conn`t get format"}));
    // Settings is disabled and the profile index is empty, while the current profile is still the
    // one DefaultProfile() gives.
    EXPECT_FALSE(w->Button(W::kIdSettings)->isEnabled());
    EXPECT_EQ(w->CurrentProfile().id, DefaultProfile().id);
    EXPECT_EQ(w->ProfileList()->count(), 0);
}

TEST_F(MainWindowTest, AddingAFileGivesACheckedSelectedTopRow) {
    auto w = Open();
    Add(*w, {clip_});
    // Exactly one dialog request is made, and it allows several files at once.
    ASSERT_EQ(fake().fileRequests.size(), 1u);
    const FileDialogRequest& request = fake().fileRequests[0];
    EXPECT_TRUE(request.multiple);
    // The filter is pairs of description and pattern joined by '|', ending with '||'. The checks
    // fix its start, one entry in the middle and its end.
    EXPECT_EQ(request.filter.rfind("All files (*.*)|*.*|All media files|*.flv;*.swf;", 0), 0u);
    EXPECT_NE(request.filter.find("|High-Definition files(*.mts;*.ts;*.m2t)|*.mts;*.ts;*.m2ts|"), std::string::npos);
    EXPECT_TRUE(request.filter.ends_with("|CD Audio(*.cda)|*.cda|MPEG-4 Audio(*.m4a)|*.m4a||"));

    ASSERT_EQ(w->JobCount(), 1);
    // Columns 0 to 3 hold the source name, two durations for the two-second clip, and the output
    // name built as stem, "_trans" and the profile's extension.
    EXPECT_EQ(Column(*w, 0), std::vector<std::string>{"clip.avi"});
    EXPECT_EQ(Column(*w, 1), std::vector<std::string>{"00:00:02"});
    EXPECT_EQ(Column(*w, 2), std::vector<std::string>{"00:00:02"});
    EXPECT_EQ(Column(*w, 3), std::vector<std::string>{"clip_trans.mp4"});
    EXPECT_TRUE(w->IsChecked(0));
    EXPECT_EQ(w->SelectedRow(), 0);
    EXPECT_FALSE(w->IsEmptyLook());
    EXPECT_FALSE(w->JobList()->isHidden());
    EXPECT_TRUE(w->Button(W::kIdAddFileBig)->isHidden());

    const Job* job = w->JobAt(0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->sourcePath, clip_);
    // The job takes volume 256, a right crop of 160 (the clip's width, see width 160 below) and
    // profile 0's video bit rate.
    EXPECT_EQ(job->settings.volume, 256);
    EXPECT_EQ(job->settings.cropRight, 160);
    EXPECT_EQ(job->settings.videoBitRate, 500000);  // profile 0's block

    // The next file goes on top.
    Add(*w, {CopyClip("other/second.avi")});
    EXPECT_EQ(Column(*w, 0), (std::vector<std::string>{"second.avi", "clip.avi"}));
    EXPECT_EQ(w->SelectedRow(), 0);
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{});
}

TEST_F(MainWindowTest, TheSamePathTwiceIsRefusedTheSameNameElsewhereIsNot) {
    auto w = Open();
    Add(*w, {clip_});
    // Adding the very same path again is refused with one message and adds no row.
    Add(*w, {clip_});
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"This file already in the list"});
    EXPECT_EQ(w->JobCount(), 1);
    // A file with the same name in another folder is a different path, so it is accepted.
    Add(*w, {CopyClip("elsewhere/clip.avi")});
    EXPECT_EQ(w->JobCount(), 2);
    EXPECT_EQ(Column(*w, 0), (std::vector<std::string>{"clip.avi", "clip.avi"}));
    // Two jobs never share an output name: on add, rename and profile change.
    EXPECT_EQ(Column(*w, W::kColumnOutput), (std::vector<std::string>{"clip_trans (2).mp4", "clip_trans.mp4"}));
    w->SelectRow(0);
    w->OnCommand(W::kIdRename);
    // Typing the other job's name gives " (2)" again, not a clash.
    TypeOutputName(*w, "clip_trans.mp4");
    EXPECT_EQ(w->CellText(0, W::kColumnOutput), "clip_trans (2).mp4");
    Add(*w, {CopyClip("third/clip.mkv")});
    // After the switch to profile 1, all three output names take ".avi" and are still all
    // different.
    w->OnCommand(32802);  // profile 1 (".avi")
    const std::vector<std::string> names = Column(*w, W::kColumnOutput);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 3u) << names[0] << names[1] << names[2];
    for (const std::string& n : names) EXPECT_EQ(fs::path(n).extension(), ".avi") << n;
}

// Every selected file is added in order with its own checks; the ones that
// cannot be probed are named in one message.
TEST_F(MainWindowTest, ABatchAddsEveryFileAndNamesTheOnesThatFail) {
    auto w = Open();
    // A text file with a media extension, which cannot be probed.
    ASSERT_TRUE(test::WriteFile(scratch_->file("notes.avi"), "plain text\n"));
    const std::string odd = CopyClip("my \"odd\" folder/Grüße 'clip' #1.avi");
    // One batch of five: the clip, the text file, the odd-named copy, a repeat of the clip, and a
    // missing file.
    Add(*w, {clip_, scratch_->file("notes.avi"), odd, clip_, scratch_->file("missing.mkv")});
    // Only two rows are added. The batch keeps its order, with its first file on top, so the odd
    // name is row 1 and was probed, as its width of 160 shows.
    EXPECT_EQ(Column(*w, 0), (std::vector<std::string>{"clip.avi", "Grüße 'clip' #1.avi"}));
    EXPECT_EQ(Column(*w, 3), (std::vector<std::string>{"clip_trans.mp4", "Grüße 'clip' #1_trans.mp4"}));
    EXPECT_EQ(w->JobAt(1)->sourcePath, odd);
    EXPECT_EQ(w->JobAt(1)->info.width, 160);
    // The duplicate gets its own message. Every file that could not be probed goes into a single
    // message: a first line, then each file name on its own line.
    EXPECT_EQ(fake().Messages(), (std::vector<std::string>{"This file already in the list",
                                                          "Load file error\nnotes.avi\nmissing.mkv"}));
}

TEST_F(MainWindowTest, DroppedFilesAreAddedLikeChosenOnes) {
    auto w = Open();
    QMimeData mime;
    // Two local files and one remote https URL. Only local files become jobs, and the remote URL
    // raises no message.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(clip_)),
                  QUrl::fromLocalFile(QString::fromStdString(CopyClip("dropped.avi"))),
                  QUrl(QStringLiteral("https://example.org/remote.avi"))});
    QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    // The drag is accepted at enter because the data carries URLs.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(400, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    EXPECT_EQ(Column(*w, 0), (std::vector<std::string>{"clip.avi", "dropped.avi"}));
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{});

    // A name that is not UTF-8 keeps its bytes.
    const std::string odd = CopyClip("\xff\xfe dropped.avi");
    QMimeData oddMime;
    // toPercentEncoding("/") leaves the slashes as they are and escapes the other bytes. The URL
    // then carries the name's raw bytes, which the job's source path must equal.
    oddMime.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(odd).toPercentEncoding("/"))});
    QDragEnterEvent oddEnter(QPoint(400, 200), Qt::CopyAction, &oddMime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &oddEnter);
    QDropEvent oddDrop(QPointF(400, 200), Qt::CopyAction, &oddMime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &oddDrop);
    ASSERT_EQ(w->JobCount(), 3) << fake().Log();
    // The dropped batch went on top, so it is row 0, and the file was probed (width 160).
    EXPECT_EQ(w->JobAt(0)->sourcePath, odd);
    EXPECT_EQ(w->JobAt(0)->info.width, 160);

    QMimeData text;
    // Data with text and no URLs is refused at drag enter.
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent refused(QPoint(400, 200), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// Files chosen, dropped or given to the program keep their order, so a merge
// joins them in that order; each batch goes on top of the list.
TEST_F(MainWindowTest, EachBatchKeepsItsOrderOnTopOfTheList) {
    auto w = Open();
    Add(*w, {CopyClip("a.avi"), CopyClip("b.avi"), CopyClip("c.avi")});
    EXPECT_EQ(Column(*w, 0), (std::vector<std::string>{"a.avi", "b.avi", "c.avi"}));
    // A row other than the top is selected before the drop, to show that each batch moves the
    // selection to its own top row.
    w->SelectRow(2);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(CopyClip("d.avi"))),
                  QUrl::fromLocalFile(QString::fromStdString(CopyClip("e.avi")))});
    QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    QDropEvent drop(QPointF(400, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    // The program's own file arguments, as "reelconv f g" gives them.
    w->AddFiles(ParseProgramArguments({"reelconv", QString::fromStdString(CopyClip("f.avi")),
                                       QString::fromStdString(CopyClip("g.avi"))})
                    .files);
    // The newest batch comes first, and each batch keeps its own order inside.
    const std::vector<std::string> order = {"f.avi", "g.avi", "d.avi", "e.avi", "a.avi", "b.avi", "c.avi"};
    EXPECT_EQ(Column(*w, 0), order);
    EXPECT_EQ(w->SelectedRow(), 0);
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{});

    std::vector<Job> started;
    // The hook stands in for the conversion run and captures the jobs it receives. findChild
    // returns the first QCheckBox child, which the test treats as the merge switch.
    w->Hooks().runConversion = [&](const std::vector<Job>& jobs, bool, QWidget*) { started = jobs; };
    w->findChild<QCheckBox*>()->setChecked(true);
    w->OnCommand(W::kIdStart);
    std::vector<std::string> runOrder;
    for (const Job& job : started) runOrder.emplace_back(FileNameOf(job.sourcePath));
    // The run gets the jobs in row order, so a merge joins the files in the order shown in the
    // list.
    EXPECT_EQ(runOrder, order);
}

TEST_F(MainWindowTest, MovingRowsCarriesTheirJobTextsAndCheckMarks) {
    auto w = Open();
    Add(*w, {CopyClip("c.avi"), CopyClip("b.avi"), clip_});
    ASSERT_EQ(Column(*w, 0), (std::vector<std::string>{"c.avi", "b.avi", "clip.avi"}));
    // b.avi, in row 1, is unchecked so the move checks below can see the mark travel with its row.
    w->JobList()->item(1, 0)->setCheckState(Qt::Unchecked);
    // The pointer is kept to prove that a move carries the same Job object, not only its texts.
    const Job* b = w->JobAt(1);

    const auto before = Column(*w, 0);
    w->SelectRow(0);
    w->OnCommand(W::kIdMoveUp);  // first row: nothing
    EXPECT_EQ(Column(*w, 0), before);
    EXPECT_EQ(w->SelectedRow(), 0);
    w->SelectRow(2);
    w->OnCommand(W::kMenuMoveDown);  // last row: nothing
    EXPECT_EQ(Column(*w, 0), before);

    w->SelectRow(1);
    // Moving row 1 up swaps it with row 0. The selection follows the moved row, and the unchecked
    // mark goes with b.
    w->OnCommand(W::kIdMoveUp);
    EXPECT_EQ(Column(*w, 0), (std::vector<std::string>{"b.avi", "c.avi", "clip.avi"}));
    EXPECT_EQ(w->SelectedRow(), 0);
    EXPECT_EQ(w->JobAt(0), b);
    EXPECT_FALSE(w->IsChecked(0));
    EXPECT_TRUE(w->IsChecked(1));
    // Two moves down take b from the top to the last row. Output names move with their rows.
    w->OnCommand(W::kIdMoveDown);
    w->OnCommand(W::kIdMoveDown);
    EXPECT_EQ(Column(*w, 0), (std::vector<std::string>{"c.avi", "clip.avi", "b.avi"}));
    EXPECT_EQ(Column(*w, 3), (std::vector<std::string>{"c_trans.mp4", "clip_trans.mp4", "b_trans.mp4"}));
    EXPECT_EQ(w->SelectedRow(), 2);

    w->JobList()->clearSelection();
    w->OnCommand(W::kIdMoveUp);  // no selection: nothing
    EXPECT_EQ(Column(*w, 0), (std::vector<std::string>{"c.avi", "clip.avi", "b.avi"}));
}

TEST_F(MainWindowTest, RemoveCheckAndClearAll) {
    auto w = Open();
    Add(*w, {CopyClip("b.avi"), clip_});
    // The id and the menu command are both used for uncheck all and check all, and each sets every
    // row.
    w->OnCommand(W::kIdUncheckAll);
    EXPECT_FALSE(w->IsChecked(0));
    EXPECT_FALSE(w->IsChecked(1));
    w->OnCommand(W::kMenuCheckAll);
    EXPECT_TRUE(w->IsChecked(0));
    EXPECT_TRUE(w->IsChecked(1));

    w->SelectRow(0);
    // Remove acts on the selected row only; with no selection it does nothing. Removing the last
    // row brings back the empty look.
    w->OnCommand(W::kIdRemove);
    EXPECT_EQ(Column(*w, 0), std::vector<std::string>{"clip.avi"});
    w->JobList()->clearSelection();
    w->OnCommand(W::kIdRemove);  // nothing selected: nothing
    EXPECT_EQ(w->JobCount(), 1);
    w->SelectRow(0);
    w->OnCommand(W::kMenuRemove);
    EXPECT_TRUE(w->IsEmptyLook());

    Add(*w, {clip_, CopyClip("b.avi")});
    EXPECT_FALSE(w->IsEmptyLook());
    // Clear all asks first; No keeps the list.
    fake().yesNoAnswers = {2, 1};
    w->OnCommand(W::kIdClearAll2);
    EXPECT_EQ(w->JobCount(), 2);
    w->OnCommand(W::kIdClearAll2);
    // Both questions name the number of rows, here 2.
    EXPECT_EQ(fake().Texts(Kind::AskYesNo), (std::vector<std::string>{"Remove all 2 files from the list?",
                                                                      "Remove all 2 files from the list?"}));
    // After the clear the window is back in the empty look, with the list and check-all button
    // hidden and the big add button shown.
    EXPECT_EQ(w->JobCount(), 0);
    EXPECT_TRUE(w->IsEmptyLook());
    EXPECT_TRUE(w->JobList()->isHidden());
    EXPECT_FALSE(w->Button(W::kIdAddFileBig)->isHidden());
    EXPECT_TRUE(w->Button(W::kIdCheckAll)->isHidden());
    // The jobs went with their rows: the same file can be added again.
    Add(*w, {clip_});
    EXPECT_EQ(w->JobCount(), 1);
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{});
    // An empty list is cleared without a question.
    w->OnCommand(W::kMenuClearAll);
    EXPECT_EQ(fake().Texts(Kind::AskYesNo).back(), "Remove the file from the list?");
    w->OnCommand(W::kIdClearAll);
    EXPECT_EQ(fake().Count(Kind::AskYesNo), 3);
}

// Renames an output name with the in-place editor and Enter.
void TypeOutputName(MainWindow& w, const QString& text) {
    // Finds the editor the rename command placed in the list's viewport; it must be editing the
    // output column.
    auto* editor = w.JobList()->viewport()->findChild<CellEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Column(), W::kColumnOutput);
    editor->setText(text);
    // Return commits the edit.
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // Deferred deletes are flushed so the closed editor is really gone. The next call then finds
    // only the editor the next rename creates.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainWindowTest, RenameEditsTheOutputNameInPlace) {
    auto w = Open();
    w->OnCommand(W::kIdRename);
    // With no rows, rename shows a message and opens no editor.
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Please select a file first"});
    Add(*w, {clip_});
    // The menu command works on the single row, which was selected when it was added.
    w->OnCommand(W::kMenuRename);
    TypeOutputName(*w, "holiday.mp4");
    EXPECT_EQ(w->CellText(0, W::kColumnOutput), "holiday.mp4");
    // The edit changes both the cell and the Job's outputName.
    EXPECT_EQ(w->Jobs().at(0).outputName, "holiday.mp4");
    // A name that would leave the output folder is refused.
    w->OnCommand(W::kMenuRename);
    TypeOutputName(*w, "../holiday.mp4");
    EXPECT_EQ(w->CellText(0, W::kColumnOutput), "holiday.mp4");
    // The refused name adds one message, making two with the earlier one.
    EXPECT_EQ(fake().Messages().size(), 2u);
}

// The "conv_" rule: an output name edited to the source's name stays apart
// from it when the profile changes.
TEST_F(MainWindowTest, AProfileChangeRebuildsNamesWithTheConvRule) {
    auto w = Open();
    Add(*w, {CopyClip("clip.mp4")});
    w->SelectRow(0);
    w->OnCommand(W::kIdRename);
    // The output is renamed to the source's stem with a different extension.
    TypeOutputName(*w, "clip.avi");
    ASSERT_EQ(w->CellText(0, W::kColumnOutput), "clip.avi");
    w->OnCommand(32808);  // "MP4-MPEG-4 Video(*.mp4)", profile 7 (".mp4")
    EXPECT_EQ(w->CurrentProfile().id, 7u);
    // With the .mp4 profile the rebuilt name would be clip.mp4, the source's own file name, so it
    // gets the "conv_" prefix.
    EXPECT_EQ(w->CellText(0, W::kColumnOutput), "conv_clip.mp4");
    w->OnCommand(32802);  // profile 1 (".avi")
    // The prefix stays when the extension changes again.
    EXPECT_EQ(w->CellText(0, W::kColumnOutput), "conv_clip.avi");
}

TEST_F(MainWindowTest, AProfileChangeKeepsEachJobsTrimCropZoomAndVolume) {
    auto w = Open();
    Add(*w, {clip_});
    Job* job = w->JobAt(0);
    // The trim length of 61 seconds is longer than the two-second clip, yet it is kept and shown
    // as given, next to the original length.
    job->settings.trimStart = 5'000'000;
    job->settings.trimLength = 61 * kUnitsPerSecond;
    job->settings.zoomMode = ZoomMode::Standard;
    job->settings.cropLeft = 8;
    job->settings.cropBottom = 100;
    job->settings.volume = 300;
    w->JobTrimChanged(job);
    EXPECT_EQ(w->CellText(0, W::kColumnTrimmed), "00:01:01");
    EXPECT_EQ(w->CellText(0, W::kColumnOriginal), "00:00:02");

    w->OnCommand(32828);  // profile 21 (".mov")
    EXPECT_EQ(w->CurrentProfile().id, 21u);
    // The profile's extension and bit rate replace the job's, while every per-job edit below stays
    // as set.
    EXPECT_EQ(job->outputExt, ".mov");
    EXPECT_EQ(job->settings.videoBitRate, 500021);
    EXPECT_EQ(job->settings.trimStart, 5'000'000);
    EXPECT_EQ(job->settings.trimLength, 61 * kUnitsPerSecond);
    EXPECT_EQ(job->settings.zoomMode, ZoomMode::Standard);
    EXPECT_EQ(job->settings.cropLeft, 8);
    EXPECT_EQ(job->settings.cropBottom, 100);
    EXPECT_EQ(job->settings.volume, 300);
    EXPECT_EQ(w->CellText(0, W::kColumnOutput), "clip_trans.mov");

    // A profile the catalog does not have: the message, the profile stays,
    // and the jobs are refreshed from it all the same.
    w->OnCommand(32927);  // profile 106
    // Only the message is added. Profile 21 and the .mov names stay.
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Conn`t get format"});
    EXPECT_EQ(w->CurrentProfile().id, 21u);
    EXPECT_EQ(w->CellText(0, W::kColumnOutput), "clip_trans.mov");
}

TEST_F(MainWindowTest, TheLastChoiceIsWrittenWhenMadeAndReplayedAtTheNextStart) {
    {
        auto w = Open();
        // The window is shown and exposed so the pane can open and take mouse events through its
        // own window handle.
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        ProfilePicker& pane = w->ProfileControl()->Pane();
        w->ProfileControl()->OpenPane();
        ASSERT_TRUE(pane.IsOpen());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        // Hovering the category at index 2 of list 0 fills list 1 with that category's items.
        const QPoint category = pane.GetList(0)[2].rect.center();  // "Apple TV"
        QTest::mouseMove(pane.windowHandle(), category);
        const SPItem* item = nullptr;
        // The item is looked up by its command id, 32828, not by its position.
        for (const SPItem& e : pane.GetList(1))
            if (e.id == 32828)
                item = &e;
        ASSERT_NE(item, nullptr);
        const QPoint at = item->rect.center();
        QTest::mouseMove(pane.windowHandle(), at);
        // The click applies profile 21 at once.
        QTest::mouseClick(pane.windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_EQ(w->CurrentProfile().id, 21u);
        // Written at once: a process ended by a signal keeps it too.
        EXPECT_EQ(IniReadInt(IniPath(), "SETTING", "DEFULTSUBID", -1), 32828);
        // Exit closes without asking. DEFULTID is read only after the block has destroyed the
        // window.
        w->OnCommand(W::kMenuExit);
        EXPECT_FALSE(w->isVisible());
    }
    EXPECT_EQ(IniReadInt(IniPath(), "SETTING", "DEFULTID", -1), 3);
    EXPECT_EQ(IniReadInt(IniPath(), "SETTING", "DEFULTSUBID", -1), 32828);

    // A new window on the same setting.ini replays category 3 and command 32828. Its display text
    // joins the category and item names, and no message is shown.
    auto again = Open();
    EXPECT_EQ(again->CurrentProfile().id, 21u);
    EXPECT_EQ(again->ProfileControl()->LastChoice().categoryId, 3);
    EXPECT_EQ(again->ProfileControl()->LastChoice().commandId, 32828);
    EXPECT_EQ(again->ProfileControl()->DisplayText(), "Apple TV-H.264 Video(*.mp4)");
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{});
}

TEST_F(MainWindowTest, CloseAsksExitAsksNothing) {
    auto w = Open();
    w->show();
    // The fake answers 2 first, which keeps the window open, then 1, which closes it.
    fake().yesNoAnswers = {2, 1};
    w->OnCommand(W::kIdClose);
    EXPECT_TRUE(w->isVisible());
    // Escape asks the same question as Close; this time the answer closes the window.
    QTest::keyClick(w.get(), Qt::Key_Escape);  // the same question
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fake().Texts(Kind::AskYesNo), (std::vector<std::string>{"Exit now?", "Exit now?"}));

    auto other = Open();
    other->show();
    other->OnCommand(W::kMenuExit);
    EXPECT_FALSE(other->isVisible());
    // The second window closed through Exit adds no question, so the count is still 2.
    EXPECT_EQ(fake().Count(Kind::AskYesNo), 2);
}

TEST_F(MainWindowTest, StartHandsEveryRowAndTheMergeSwitchToTheRun) {
    auto w = Open();
    int runs = 0;
    std::vector<Job> seen;
    bool merged = false;
    w->Hooks().runConversion = [&](const std::vector<Job>& jobs, bool merge, QWidget* parent) {
        ++runs;
        seen = jobs;
        merged = merge;
        // The run is given the main window as its parent.
        EXPECT_EQ(parent, w.get());
    };
    // With an empty list, Start does not call the hook.
    w->OnCommand(W::kIdStart);
    EXPECT_EQ(runs, 0);  // empty list: nothing

    Add(*w, {clip_, CopyClip("b.avi")});
    // The unchecked row is still handed over, with checked false. The run gets every row together
    // with the merge switch.
    w->JobList()->item(1, 0)->setCheckState(Qt::Unchecked);
    w->findChild<QCheckBox*>()->setChecked(true);
    w->OnCommand(W::kIdStart);
    ASSERT_EQ(runs, 1);
    EXPECT_TRUE(merged);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].sourcePath, w->JobAt(0)->sourcePath);
    EXPECT_TRUE(seen[0].checked);
    EXPECT_EQ(seen[0].outputName, "clip_trans.mp4");
    EXPECT_FALSE(seen[1].checked);
    EXPECT_EQ(seen[1].outputName, "b_trans.mp4");
}

TEST_F(MainWindowTest, EditorHooksGetTheTargetJobAndTheTrimmedLengthFollows) {
    auto w = Open();
    std::vector<std::pair<std::string, EditMode>> calls;
    // The hook records the job's file name and the mode, sets a 75-second trim and returns true.
    // The row's trimmed time then shows the new length.
    w->Hooks().editJob = [&](Job& job, EditMode mode, QWidget*) {
        calls.emplace_back(std::string(FileNameOf(job.sourcePath)), mode);
        job.settings.trimLength = 75 * kUnitsPerSecond;
        return true;
    };
    w->OnCommand(W::kIdTrim);
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Please select a file first"});

    // A sound file with no video, used to show that crop skips it while trim does not.
    const std::string sound = test::AudioOnlyFixture("app_sound.wav");
    Add(*w, {sound, clip_});  // app_sound.wav on top, selected
    w->OnCommand(W::kIdCrop);   // no video: nothing
    EXPECT_TRUE(calls.empty());
    // Trim works on the audio row, which is on top and selected.
    w->OnCommand(W::kMenuTrim);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "app_sound.wav");
    EXPECT_EQ(calls[0].second, EditMode::Trim);
    EXPECT_EQ(w->CellText(0, W::kColumnTrimmed), "00:01:15");

    w->JobList()->clearSelection();  // no selection: the first row
    w->OnCommand(W::kMenuCrop);
    ASSERT_EQ(calls.size(), 1u);     // the first row is the sound again
    w->SelectRow(1);
    w->OnCommand(W::kIdCrop);
    ASSERT_EQ(calls.size(), 2u);
    // Crop on the selected video row calls the hook. The hook's 75-second trim shows in row 1.
    EXPECT_EQ(calls[1], std::make_pair(std::string("clip.avi"), EditMode::Crop));
    EXPECT_EQ(w->CellText(1, W::kColumnTrimmed), "00:01:15");
}

TEST_F(MainWindowTest, SettingsOnOkReplacesTheProfileAndKeepsTheNames) {
    auto w = Open();
    w->OnCommand(W::kIdSettings);  // no dialog yet: nothing
    Add(*w, {clip_});
    int opened = 0;
    // The hook gets the current profile, id 0, and replaces it with profile 21 plus a width of
    // 176. Returning true applies the result.
    w->Hooks().editProfile = [&](Profile& profile, QWidget*) {
        ++opened;
        EXPECT_EQ(profile.id, 0u);
        Profile other;
        EXPECT_TRUE(ProfileCatalog::Instance().FindProfile(21, other));
        profile = other;
        profile.settings.outWidth = 176;
        return true;
    };
    w->OnCommand(W::kIdSettings);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(w->CurrentProfile().id, 21u);
    // The hidden index, the job's width and the job's extension all follow the new profile.
    EXPECT_EQ(w->ProfileList()->currentIndex(), 21);
    EXPECT_EQ(w->JobAt(0)->settings.outWidth, 176);
    EXPECT_EQ(w->JobAt(0)->outputExt, ".mov");
    // The preset's container: the name takes its extension, and the Profile
    // box shows the preset's item.
    EXPECT_EQ(w->CellText(0, W::kColumnOutput), "clip_trans.mov");
    EXPECT_EQ(w->Jobs().at(0).outputName, "clip_trans.mov");
    // The Profile box's last choice maps back to profile 21.
    EXPECT_EQ(ProfileIdForCommand(w->ProfileControl()->LastChoice().commandId), 21);

    // Same container: a name the user typed stays as it is.
    w->OnCommand(W::kIdRename);
    TypeOutputName(*w, "mine.mov");
    // Only the width changes and the container stays the same, so the typed name mine.mov is kept.
    w->Hooks().editProfile = [](Profile& profile, QWidget*) {
        profile.settings.outWidth = 320;
        return true;
    };
    w->OnCommand(W::kIdSettings);
    EXPECT_EQ(w->CellText(0, W::kColumnOutput), "mine.mov");

    w->Hooks().editProfile = [](Profile& profile, QWidget*) {
        // The profile id 500 is not in the catalog, so the window shows a message. It is the only
        // message in the whole test.
        profile.id = 500;
        return true;
    };
    w->OnCommand(W::kIdSettings);
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"get format error"});
}

TEST_F(MainWindowTest, AChosenUserProfileIsRememberedByNameWhenAnEarlierOneIsDeleted) {
    // The user's profiles file of this test alone.
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME points at the scratch folder so this test's user profiles file is kept
    // apart; the old value is put back at the end.
    setenv("XDG_CONFIG_HOME", scratch_->path().c_str(), 1);
    ProfileCatalog& catalog = ProfileCatalog::Instance();
    std::u16string chosen;
    Profile values;
    uint32_t alpha = 0, beta = 0;
    std::string error;
    {
        auto w = Open();
        ASSERT_EQ(catalog.UserProfilesError(), "");
        values = w->CurrentProfile();
        values.settings.videoOn = 1;  // the small test catalog's profiles convert nothing
        // SaveUserProfile gives back each new profile's id through alpha and beta, and an error
        // text when it fails.
        ASSERT_TRUE(catalog.SaveUserProfile(values, u"Alpha", alpha, error)) << error;
        ASSERT_TRUE(catalog.SaveUserProfile(values, u"Beta", beta, error)) << error;
        w->ProfileControl()->RefreshUserProfiles();  // as Save as... does
        // Picked in the pane.
        w->ProfileControl()->SetLastChoice(kUserCategory, UserCommandForProfile(beta));
        w->OnCommand(UserCommandForProfile(beta));
        // The full name is kept to compare after the restart; its first four characters are
        // "Beta".
        chosen = FieldText(w->CurrentProfile().ProfileName);
        ASSERT_EQ(chosen.substr(0, 4), u"Beta");
    }
    // "Alpha" goes; at the next start "Beta" has Alpha's command id.
    ASSERT_TRUE(catalog.DeleteUserProfile(alpha, error)) << error;
    {
        auto w = Open();
        // The next window finds Beta by its kept name, even though its command id changed.
        EXPECT_EQ(FieldText(w->CurrentProfile().ProfileName), chosen);
    }
    // Gone altogether, with another in its place: the first item.
    ASSERT_TRUE(catalog.DeleteUserProfile(catalog.ShippedCount(), error)) << error;
    ASSERT_TRUE(catalog.SaveUserProfile(values, u"Gamma", alpha, error)) << error;
    {
        auto w = Open();
        EXPECT_EQ(w->CurrentProfile().id, 0u);
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

// The Settings dialog may delete user profiles: the one in use is followed
// under its new number, and when it is gone a shipped profile takes its
// place in the Profile box, the jobs and setting.ini.
TEST_F(MainWindowTest, DeletingTheUserProfileInUseFallsBackToAShippedOne) {
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", scratch_->path().c_str(), 1);
    ProfileCatalog& catalog = ProfileCatalog::Instance();
    std::string error;
    {
        auto w = Open();
        Add(*w, {clip_});
        Profile values = w->CurrentProfile();
        values.settings.videoOn = 1;
        // A ".mkv" extension makes the switch to the user profile visible in the job's output
        // extension.
        CopyText(values.FormatExt, u".mkv");
        uint32_t alpha = 0, beta = 0;
        ASSERT_TRUE(catalog.SaveUserProfile(values, u"Alpha", alpha, error)) << error;
        ASSERT_TRUE(catalog.SaveUserProfile(values, u"Beta", beta, error)) << error;
        w->ProfileControl()->RefreshUserProfiles();
        w->ProfileControl()->SetLastChoice(kUserCategory, UserCommandForProfile(beta));
        w->OnCommand(UserCommandForProfile(beta));
        ASSERT_EQ(w->JobAt(0)->outputExt, ".mkv");

        // An earlier profile is deleted, and the dialog cancelled.
        w->Hooks().editProfile = [&](Profile&, QWidget*) {
            EXPECT_TRUE(catalog.DeleteUserProfile(alpha, error)) << error;
            return false;
        };
        w->OnCommand(W::kIdSettings);
        Profile now;
        ASSERT_TRUE(catalog.FindProfile(w->CurrentProfile().id, now));
        EXPECT_EQ(FieldText(now.ProfileName).substr(0, 4), u"Beta");
        EXPECT_EQ(w->ProfileControl()->DisplayText().left(4), "Beta");
        // setting.ini keeps the user profile by its display name with its extension.
        EXPECT_EQ(IniReadString(IniPath(), "SETTING", "UserProfile", ""), "Beta(*.mkv)");

        // The profile in use is deleted.
        w->Hooks().editProfile = [&](Profile&, QWidget*) {
            // This time the hook deletes the profile in use.
            EXPECT_TRUE(catalog.DeleteUserProfile(w->CurrentProfile().id, error)) << error;
            return false;
        };
        w->OnCommand(W::kIdSettings);
        // The window falls back to profile 0. The Profile box, the job's extension and its output
        // name all take profile 0's values.
        EXPECT_EQ(w->CurrentProfile().id, 0u);
        EXPECT_EQ(w->ProfileControl()->DisplayText(), "ASF-Advanced Streaming Format(*.asf)");
        Profile shipped;
        ASSERT_TRUE(catalog.FindProfile(0, shipped));
        const std::string ext = ToUtf8(FieldText(shipped.FormatExt));
        EXPECT_EQ(w->JobAt(0)->outputExt, ext);
        EXPECT_EQ(w->CellText(0, W::kColumnOutput).toStdString(), "clip_trans" + ext);
        // Saved at once, not only when the window closes.
        EXPECT_EQ(IniReadInt(IniPath(), "SETTING", "DEFULTSUBID", -1), kFirstProfileCommand);
        EXPECT_EQ(fake().Messages(), std::vector<std::string>{});
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

TEST_F(MainWindowTest, TheJobListSurvivesARestart) {
    const std::string list = scratch_->file("state/reelconv/jobs.ini");
    const std::string a = CopyClip("keep/a.avi");
    // The file name contains a newline character.
    const std::string b = CopyClip("keep/b\nline.avi");  // any file name survives
    const std::string gone = CopyClip("keep/gone.avi");
    const std::string tracks = scratch_->file("keep/tracks.mkv");
    // A fixture with several audio and subtitle tracks.
    fs::copy_file(test::TracksFixture(), tracks);
    {
        auto w = Open();
        // Called before any add. The jobs added in this window are found in the file by the next
        // window.
        w->RestoreAndKeepJobList(list);
        Add(*w, {gone, b, a});
        ASSERT_EQ(w->JobCount(), 3);
        // The second audio track, and the second subtitle track burnt in.
        Add(*w, {tracks});
        Job* chosen = w->JobAt(0);
        // The top row takes audio track 2 and burns in subtitle track 1. JobTrimChanged refreshes
        // the row after the direct edits.
        ASSERT_TRUE(ChooseAudioTrack(*chosen, 2));
        chosen->settings.subtitleMode = SubtitleMode::Burn;
        chosen->settings.subtitleTrack = 1;
        w->JobTrimChanged(chosen);
        // Rows: tracks, gone, b, a. Trim and crop a, uncheck b, rename gone.
        Job* first = w->JobAt(3);
        first->settings.trimStart = 5'000'000;
        first->settings.trimLength = 10'000'000;
        first->settings.cropLeft = 8;
        first->settings.zoomMode = ZoomMode::Wide;
        first->settings.volume = 300;
        w->JobTrimChanged(first);
        // Row 2 is b, which is unchecked. Row 1 is gone.avi, which is renamed.
        w->JobList()->item(2, W::kColumnSource)->setCheckState(Qt::Unchecked);
        w->SelectRow(1);
        w->OnCommand(W::kIdRename);
        TypeOutputName(*w, "renamed.mp4");
    }
    // The file is removed between the sessions, so its job cannot be restored and is named in the
    // single message.
    fs::remove(gone);
    fake().Clear();
    auto w = Open();
    w->RestoreAndKeepJobList(list);
    ASSERT_EQ(w->JobCount(), 3) << fake().Log();
    // Three jobs come back in the saved order, with gone left out.
    const Job withTracks = w->Jobs().at(0);
    EXPECT_EQ(withTracks.sourcePath, tracks);
    EXPECT_EQ(withTracks.settings.audioTrack, 2);
    EXPECT_EQ(std::string(withTracks.info.audioLanguage), "fra") << "probed for the chosen track";
    EXPECT_EQ(withTracks.settings.subtitleMode, SubtitleMode::Burn);
    EXPECT_EQ(withTracks.settings.subtitleTrack, 1);
    EXPECT_EQ(w->Jobs().at(1).sourcePath, b);
    EXPECT_FALSE(w->Jobs().at(1).checked);
    const Job restored = w->Jobs().at(2);
    EXPECT_EQ(restored.sourcePath, a);
    EXPECT_EQ(restored.settings.trimStart, 5'000'000);
    EXPECT_EQ(restored.settings.trimLength, 10'000'000);
    EXPECT_EQ(restored.settings.cropLeft, 8);
    EXPECT_EQ(restored.settings.zoomMode, ZoomMode::Wide);
    EXPECT_EQ(restored.settings.volume, 300);
    // The tracks job's choices do not leak into a: its audio track and subtitle mode are at their
    // defaults.
    EXPECT_EQ(restored.settings.audioTrack, 0);
    EXPECT_EQ(restored.settings.subtitleMode, SubtitleMode::None);
    // The restored trim length of 10'000'000 shows as 00:00:01.
    EXPECT_EQ(w->CellText(2, W::kColumnTrimmed), "00:00:01");
    ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
    EXPECT_NE(fake().Messages()[0].find(gone), std::string::npos);

    // A damaged list is set aside and told, never fatal.
    w.reset();
    // Count says 2 but there is only one Job section, so the list is damaged.
    ASSERT_TRUE(test::WriteFile(list, "[Jobs]\nCount=2\n[Job1]\nSource=/x\n"));
    fake().Clear();
    w = Open();
    w->RestoreAndKeepJobList(list);
    EXPECT_EQ(w->JobCount(), 0);
    // The damaged file is renamed with a ".bad" suffix, the list comes up empty, and one message
    // says it was set aside.
    EXPECT_TRUE(fs::exists(list + ".bad"));
    ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
    EXPECT_NE(fake().Messages()[0].find("set aside"), std::string::npos);

    // One that cannot be set aside (a folder holds the name) is told so and
    // left as it is: the session's list is not written over it.
    w.reset();
    fs::remove(list + ".bad");
    // A folder that is not empty already holds the ".bad" name, so the rename cannot succeed.
    fs::create_directories(list + ".bad/full");
    const std::string damaged = "[Jobs]\nCount=2\n[Job1]\nSource=/x\n";
    ASSERT_TRUE(test::WriteFile(list, damaged));
    fake().Clear();
    w = Open();
    w->RestoreAndKeepJobList(list);
    ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
    // The message names the target path and does not claim the list was set aside.
    EXPECT_NE(fake().Messages()[0].find("cannot be set aside as \"" + list + ".bad\""), std::string::npos)
        << fake().Messages()[0];
    EXPECT_EQ(fake().Messages()[0].find("was set aside"), std::string::npos) << fake().Messages()[0];
    // A job is added in this session, yet the damaged file keeps its exact bytes.
    Add(*w, {CopyClip("aside/a.avi")});
    ASSERT_EQ(w->JobCount(), 1);
    EXPECT_EQ(test::ReadFile(list), damaged);
}

// Values out of range in the kept list (an edited file, or a file that
// changed) are reset when it loads; one message names the jobs and values.
TEST_F(MainWindowTest, AJobListWithValuesOutOfRangeIsMendedAndTold) {
    const std::string list = scratch_->file("state/reelconv/jobs.ini");
    const std::string a = CopyClip("range/a.avi");
    const std::string b = CopyClip("range/b.avi");
    const std::string c = CopyClip("range/c.avi");
    fs::create_directories(fs::path(list).parent_path());
    // Builds one Job section with its source, an output named outN.mp4, a checked mark and the
    // given values.
    const auto job = [](int n, const std::string& source, const std::string& values) {
        return "[Job" + std::to_string(n) + "]\nSource=" + source + "\nOutput=out" + std::to_string(n) +
               ".mp4\nChecked=1\n" + values;
    };
    ASSERT_TRUE(test::WriteFile(
        list, "[Jobs]\nCount=3\n" +
                  job(1, a, "TrimStart=-50000000\nTrimLength=99999999990000000\nCropLeft=0\nCropTop=0\n"
                            "CropRight=160\nCropBottom=120\nZoom=0\nVolume=256\n") +
                  job(2, b, "TrimStart=0\nTrimLength=10000000\nCropLeft=0\nCropTop=0\nCropRight=161\n"
                            "CropBottom=120\nZoom=0\nVolume=900\n") +
                  job(3, c, "TrimStart=0\nTrimLength=10000000\nCropLeft=0\nCropTop=0\nCropRight=160\n"
                            "CropBottom=120\nZoom=1\nVolume=0\n")));
    auto w = Open();
    w->RestoreAndKeepJobList(list);
    ASSERT_EQ(w->JobCount(), 3) << fake().Log();
    ASSERT_EQ(fake().Messages().size(), 1u) << fake().Log();
    const std::string told = fake().Messages()[0];
    // Each mended job gets a line in the message: its file name, a colon, and the values that were
    // reset.
    EXPECT_NE(told.find("a.avi: trim start, trim length\n"), std::string::npos) << told;
    EXPECT_NE(told.find("b.avi: crop, volume"), std::string::npos) << told;
    EXPECT_EQ(told.find("c.avi"), std::string::npos) << told;
    for (int row = 0; row < 3; ++row) {
        Job j = *w->JobAt(row);
        SCOPED_TRACE(j.sourcePath);
        // ResetOutOfRange returns an empty text when nothing needed resetting, so every job is in
        // range after loading.
        EXPECT_EQ(ResetOutOfRange(j), "");  // all in range now
        EXPECT_EQ(w->CellText(row, W::kColumnTrimmed).toStdString(), FormatDuration(j.settings.trimLength));
        if (j.sourcePath == a) {
            // a's trim length is reset to the clip's full duration, and b's volume to
            // kUnityVolume.
            EXPECT_EQ(j.settings.trimLength, j.info.duration);
        } else if (j.sourcePath == b) {
            EXPECT_EQ(j.settings.volume, kUnityVolume);
        } else {
            EXPECT_EQ(j.settings.zoomMode, ZoomMode::FullScreen);  // in range: kept
        }
    }
    // The mended values are what the list keeps now.
    EXPECT_EQ(test::ReadFile(list).find("Volume=900"), std::string::npos);
}

TEST_F(MainWindowTest, OutputFolderBrowseTypeAndOpen) {
    auto w = Open();
    w->OnCommand(W::kIdBrowse);  // cancelled
    // The folder picker is asked with the title "Browser"; cancelling leaves the box at the
    // default folder.
    ASSERT_EQ(fake().Texts(Kind::PickFolder), std::vector<std::string>{"Browser"});
    EXPECT_EQ(w->OutputFolderText().toStdString(), DefaultMediaFolder());

    // The queued folder becomes the output folder, in both the preferences and the box.
    fake().folders.push_back(scratch_->path());
    w->OnCommand(W::kIdBrowse);
    EXPECT_EQ(GetPreferences().OutputFolder, scratch_->path());
    EXPECT_EQ(w->OutputFolderText().toStdString(), scratch_->path());
    // Both commands open the same output folder.
    w->OnCommand(W::kIdOpenFolder);
    w->OnCommand(W::kIdOpen);
    EXPECT_EQ(fake().Texts(Kind::OpenPath), (std::vector<std::string>{scratch_->path(), scratch_->path()}));

    // What the user types into the box is the output folder.
    QTest::keyClicks(w->OutputBox(), "/sub");
    EXPECT_EQ(GetPreferences().OutputFolder, scratch_->path() + "/sub");
    w->OnCommand(W::kIdOpenFolder);  // does not exist
    // No new path is opened, and one message is shown instead.
    EXPECT_EQ(fake().Count(Kind::OpenPath), 2);
    ASSERT_EQ(fake().Messages().size(), 1u);

    // The hook changes the preference directly and returns true; the box follows after the menu
    // command.
    w->Hooks().editPreferences = [](QWidget*) {
        GetPreferences().OutputFolder = "/chosen/in/preferences";
        return true;
    };
    w->OnCommand(W::kMenuPreferences);
    EXPECT_EQ(w->OutputFolderText(), "/chosen/in/preferences");
}

TEST_F(MainWindowTest, HelpMenuOpensTheHelpPageAndTheWebPages) {
    // The help page is written into the scratch folder before the window opens.
    fs::create_directories(scratch_->file("help"));
    ASSERT_TRUE(test::WriteFile(scratch_->file("help/index.html"), "<html></html>"));
    auto w = Open();
    QMenu* help = w->Popup(W::kIdHelpMenu);
    ASSERT_NE(help, nullptr);
    std::vector<std::string> texts;
    for (QAction* a : help->actions())
        if (!a->isSeparator())
            texts.push_back(a->text().toStdString());
    // Shortcut keys follow a tab, in the menu's key column.
    EXPECT_EQ(texts, (std::vector<std::string>{"Help Content\tF1", "Support", "Home Page", "About"}));
    // The first action is Help Content, and it opens the local page.
    help->actions().at(0)->trigger();
    w->OnCommand(W::kMenuHomePage);
    w->OnCommand(W::kMenuSupport);
    const std::vector<std::string> urls = fake().Texts(Kind::OpenUrl);
    ASSERT_EQ(urls.size(), 3u);
    // The local help opens as a file URL of its canonical path. Home page and support then open
    // test::kHomePage and its "guide/" page, in that order.
    EXPECT_EQ(urls[0], "file://" + fs::canonical(scratch_->file("help/index.html")).string());
    EXPECT_EQ(urls[1], test::kHomePage);
    EXPECT_EQ(urls[2], std::string(test::kHomePage) + "guide/");
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{});

    // The edit popup reaches the list commands.
    QMenu* edit = w->Popup(W::kIdEditMenu);
    ASSERT_NE(edit, nullptr);
    // The shortcut part after the tab is dropped before comparing, so "Rename" matches whatever
    // key follows.
    for (QAction* a : edit->actions())
        if (a->text().section(QLatin1Char('\t'), 0, 0) == "Rename")
            a->trigger();
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Please select a file first"});
}

TEST(ProgramStart, WithoutADisplayItSaysSoInOneLine) {
    // env -u removes every display variable. The binary must then fail with one line on stderr and
    // nothing on stdout.
    const test::RunResult r =
        test::Run({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", test::BuildDir() + "/reelconv"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err, "reelconv: no display available (set DISPLAY or use reelconv-cli)\n");
    EXPECT_EQ(r.out, "");

    // --version needs no display. It exits 0 and prints the name and a three-part version.
    const test::RunResult version = test::Run({"env", "-u", "DISPLAY", test::BuildDir() + "/reelconv", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(QString::fromStdString(version.out).contains(QRegularExpression("^reelconv \\d+\\.\\d+\\.\\d+\n$")))
        << version.out;
}

TEST(ProgramStart, ArgumentsAreFilesAsFullPathsOrKnownOptions) {
    // Relative file names are made absolute against the test's current directory.
    const std::string cwd = QDir::currentPath().toStdString();
    const struct {
        QStringList args;
        std::vector<std::string> files;
        bool help, version;
        std::string error;
    } cases[] = {
        {{"reelconv"}, {}, false, false, ""},
        {{"reelconv", "/v/a b.mkv", "clip.mp4"}, {"/v/a b.mkv", cwd + "/clip.mp4"}, false, false, ""},
        {{"reelconv", "--", "--odd name.mp4"}, {cwd + "/--odd name.mp4"}, false, false, ""},
        {{"reelconv", "", "/v/../v/x.avi"}, {"/v/x.avi"}, false, false, ""},
        {{"reelconv", "a.mp4", "--help"}, {cwd + "/a.mp4"}, true, false, ""},
        {{"reelconv", "-h"}, {}, true, false, ""},
        {{"reelconv", "--version"}, {}, false, true, ""},
        {{"reelconv", "--bogus", "a.mp4"}, {}, false, false, "unknown option '--bogus'"},
        {{"reelconv", "-x"}, {}, false, false, "unknown option '-x'"},
        // The parser marks the option as seen, and the value as wrong.
        {{"reelconv", "--version=2"}, {}, false, true, "Unexpected value after '--version'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Each case checks files, help, version and error together, so no field is set where it
        // should not be.
        const ProgramArguments read = ParseProgramArguments(c.args);
        EXPECT_EQ(read.files, c.files);
        EXPECT_EQ(read.help, c.help);
        EXPECT_EQ(read.version, c.version);
        EXPECT_EQ(read.error, c.error);
    }

    // The program says so and stops, instead of taking the option for a file.
    const test::RunResult bogus = test::Run(
        {"env", "QT_QPA_PLATFORM=offscreen", test::BuildDir() + "/reelconv", "--bogus", "clip.mp4"});
    EXPECT_EQ(bogus.exitCode, 2);
    EXPECT_NE(bogus.err.find("reelconv: unknown option '--bogus'\nTry 'reelconv --help'.\n"), std::string::npos)
        << bogus.err;
    // --help needs no display, exits 0, and its output starts with the usage line.
    const test::RunResult help = test::Run({"env", "-u", "DISPLAY", test::BuildDir() + "/reelconv", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: reelconv ", 0), 0u) << help.out;
}

}  // namespace
}  // namespace reel
