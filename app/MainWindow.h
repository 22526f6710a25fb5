// The main window: the program itself.
//
// MainWindow holds the job list (one row per source file, with check mark,
// name, lengths and output name), the current output profile, the output
// folder box, the "Profile:" control with its picker, and a small preview
// area driven by a PreviewPlayer. Its buttons and the popup menus of the
// top buttons reach every command through OnCommand; the windows that other
// parts provide (conversion run, editor, properties, preferences, profile
// settings) are opened through MainWindowHooks.
//
// Life: the constructor runs the whole initialisation (Set.xml title,
// preference start values, default profile, catalog with the hidden profile
// list, skin and controls, empty-list look, picker, last choice replayed from
// setting.ini); a new choice is written to setting.ini as soon as it is made,
// and the destructor writes it back once more, frees the jobs and releases
// the player. The window is frameless and dragged by its background; closing
// it ends the program.
//
// Jobs: the window owns every Job; each row's first cell points to its Job,
// and the job keeps the row's check mark and output name. Added files go on
// top of the list, in the order given. Column 3 is edited in place
// (CellEditor) by a click on it or by Rename. The "Trimmed Length" cell
// follows the job's trim length: JobTrimChanged is called after the editor
// changed a job.
//
// Preview: Play loads the target job (selected row, else the first) into the
// player when it is not the loaded one and runs it; timer 100 moves the
// position slider every 100 ms; releasing the slider seeks; a selection
// change, the graph's completion, the editor and Start stop the preview.
//
// Everything runs on the user-interface thread; the player's threads reach
// the window only through posted graph events.
#pragma once

#include "jobs/Job.h"
#include "app/MainWindowHooks.h"
#include "controls/SkinDialog.h"
#include "graph/player/PreviewPlayer.h"
#include "profiles/Profile.h"

#include <QBasicTimer>
#include <QStringList>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QTableWidget;

namespace reel {

class FocusRingOverlay;
class ProfileSelector;
class SkinLineEdit;
class SkinButton;
class SkinSlider;
class SkinLabel;
class SkinCheckBox;

class MainWindow : public SkinDialog {
    Q_OBJECT

public:
    // Buttons.
    enum ButtonId : int {
        kIdAddFile = 1000, kIdCrop = 1001, kIdTrim = 1002, kIdPreferences = 1003, kIdStart = 1005,
        kIdSettings = 1008, kIdBrowse = 1009, kIdOpenFolder = 1011, kIdPlay = 1028, kIdStop = 1029,
        kIdMinimize = 1030, kIdClose = 1031, kIdPause = 1065, kIdSnapshot = 1066, kIdPrevious = 1067,
        kIdNext = 1068, kIdOpen = 1069, kIdClearAll = 1105, kIdRename = 1106, kIdMoveUp = 1107,
        kIdMoveDown = 1108, kIdProperties = 1109, kIdEditMenu = 1122, kIdFileMenu = 1123,
        kIdClipMenu = 1124, kIdHelpMenu = 1125, kIdOptionMenu = 1126, kIdClearAll2 = 1139,
        kIdAddFileBig = 1148, kIdRemove = 1149, kIdCheckAll = 1150, kIdUncheckAll = 1151,
        kIdPositionSlider = 1032,
    };
    // Items of the popup menus.
    enum MenuId : int {
        kMenuAddFile = 32771, kMenuProperties = 32772, kMenuExit = 32773, kMenuRename = 32774,
        kMenuMoveUp = 32775, kMenuMoveDown = 32776, kMenuRemove = 32777, kMenuClearAll = 32778,
        kMenuCheckAll = 32779, kMenuUncheckAll = 32780, kMenuTrim = 32781, kMenuCrop = 32782,
        kMenuPreferences = 32783, kMenuHelpContent = 32785, kMenuSupport = 32786, kMenuHomePage = 32787,
        kMenuAbout = 32788, kMenuTargetSize = 32789,
    };
    // The size column shows each job's expected output size (empty where
    // it does not follow from a rate); the label right of the merge box the
    // total of the checked jobs. Both follow every change of the list.
    enum Column { kColumnSource = 0, kColumnOriginal = 1, kColumnTrimmed = 2, kColumnOutput = 3, kColumnSize = 4,
                  kColumnCount = 5 };
    static constexpr int kPositionTimerMs = 100;
    // The video rectangle of the preview: left 13, top 98, right 300, bottom 320.
    static constexpr QRect kVideoRect{13, 98, 287, 222};
    // The preview's position and length, under its buttons.
    static constexpr QRect kTimeRect{14, 393, 286, 18};

    // `settingFile` is where the last picker choice and the preferences are
    // kept; empty: SettingFilePath() (setting.ini in the settings folder).
    explicit MainWindow(QWidget* parent = nullptr, std::string settingFile = {});
    ~MainWindow() override;

    void SetHooks(MainWindowHooks hooks) { hooks_ = std::move(hooks); }
    MainWindowHooks& Hooks() { return hooks_; }

    // Runs a command as if the user chose it: a button id, a menu item id,
    // or a profile item 32801..32927.
    void OnCommand(int id);

    // The add-file flow for `paths` (UTF-8, full paths): they go on top of
    // the list in the order given, the first selected; each gets its
    // duplicate check and probe; a duplicate shows "This file already in the
    // list" and files that cannot be probed one "Load file error" naming
    // them, once per batch.
    void AddFiles(const std::vector<std::string>& paths);

    // Applies catalog profile `profileId` to every job as a profile-item
    // command does ("Conn`t get format" when the catalog has none).
    void ApplyProfileId(int profileId);

    // The editor changed `job`'s trim range: its "Trimmed Length" follows.
    void JobTrimChanged(const Job* job);
    // The job's audio track or subtitles changed: its next preview loads
    // them, and the list is saved.
    void JobTracksChanged(const Job* job);
    // Restores the jobs kept in `path`, probing each source, and keeps the
    // list there from now on (saved at once and after each change). Jobs
    // whose file is gone are dropped, and values out of range reset, with
    // one message each; a file that is no job list is set aside as
    // "path.bad" and told, or, when it cannot be moved, told and left as it
    // is, and the list is then not kept.
    void RestoreAndKeepJobList(std::string path);

    // ---- state, for hooks and tests
    int JobCount() const;
    Job* JobAt(int row) const;        // null for a row without a job
    int RowOf(const Job* job) const;  // -1 when absent
    int SelectedRow() const;          // -1 when none
    void SelectRow(int row);
    QString CellText(int row, int column) const;
    bool IsChecked(int row) const;
    // Every job of the list in list order, with its check mark and output
    // name.
    std::vector<Job> Jobs() const;
    const Profile& CurrentProfile() const { return profile_; }
    bool IsEmptyLook() const { return emptyLook_; }
    bool MergeChecked() const;
    QString OutputFolderText() const;

    PreviewPlayer& Player() { return player_; }
    const Job* LoadedJob() const { return loadedJob_; }
    // The still over the video area while nothing plays: the selected job's
    // first picture, black for sound only; hidden while playing.
    QLabel* Still() const { return still_; }
    bool PositionTimerActive() const { return positionTimer_.isActive(); }
    // Path the next snapshot is saved to (local time now, the preferences).
    std::string NextSnapshotPath() const;

    SkinButton* Button(int id) const;
    QTableWidget* JobList() const { return list_; }
    QLabel* TotalSizeLabel() const { return totalSize_; }
    ProfileSelector* ProfileControl() const { return profileControl_; }
    QComboBox* ProfileList() const { return profileList_; }
    SkinSlider* PositionSlider() const { return slider_; }
    // "position / length" of the preview, under its buttons.
    SkinLabel* TimeLabel() const { return timeLabel_; }
    SkinLineEdit* OutputBox() const { return outputBox_; }
    // The popup of top button `buttonId` (kIdFileMenu ... kIdOptionMenu).
    QMenu* Popup(int buttonId) const;

public slots:
    // Escape and the window manager's close ask "Exit now?" like the close button.
    void reject() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Initialisation steps.
    void LoadCatalogIntoList();
    // The hidden list of every catalog profile; `takeProfile` makes the
    // current profile the catalog's entry of its id.
    void FillProfileList(bool takeProfile);
    void CreateControls();
    void CreateMenus();
    // Tab order, shortcuts and their hints, the list's focus ring.
    void SetUpKeyboard();
    void SetUpList();
    void ReplayLastChoice();

    SkinButton* AddButton(int id, const char* image, int x, int y);
    void ShowEmptyLook(bool empty);

    // Commands.
    void AddFileFlow();
    void OpenEditor(EditMode mode);
    void OnPreferences();
    void OnSettings();
    void OnBrowse();
    void OnOpenFolder();
    void OnStart();
    void OnRename();
    void MoveRow(int delta);
    void RemoveSelected();
    void ClearAll();
    void CheckAll(bool checked);
    void OnProperties();
    // The selected job's size to fit (editTargetSize).
    void OnTargetSize();
    void OnHelpContent();
    void OnSupport();
    void OnHomePage();
    void OnAbout();
    void AskClose();
    // Moves the window to its place of the last run, inside the screen.
    void PlaceOnScreen();
    void EndWindow();
    void OnProfileCommand(int commandId);
    void RefreshJobs(bool rebuildNames);
    // `name`, or "title (2).ext" and so on when another job has it.
    std::string OutputNameFreeOf(const Job* job, const std::string& name) const;
    // Shows the picker item of the current profile in the Profile box.
    void ShowProfileInSelector();
    // After user profiles were deleted: the user profile `name` in use is
    // found again under its new number, or, when it is gone, the first
    // shipped item takes its place. Nothing for "" (a shipped profile).
    void FollowUserProfile(const std::string& name);
    // Writes the Profile box's choice to the setting file when it differs
    // from what is there.
    void SaveLastChoice();
    void OpenUrl(const std::string& url);

    // Preview.
    // The job of the selected row, else of the first; null after a message.
    Job* TargetJob();
    void PlayPreview();
    void PausePreview();
    void StopPreview();
    void SwapPlayButtons(bool playing);
    void OnSliderReleased();
    void OnSnapshot();
    void PlayNeighbour(int delta);
    void OnPositionTimer();
    void ShowTime();
    void OnGraphNotify();
    void ShowStill();
    // Writes the list to the job-list file, if there is one.
    void SaveJobListNow();
    // Sizes of the rows and the checked total, from the jobs as they are.
    void RefreshForecast();

    // Rows.
    void InsertJobRow(int row, Job* job, const QStringList& texts, bool checked);
    void EditOutputName(int row);

    std::string settingFile_;
    MainWindowHooks hooks_;
    Profile profile_;

    std::vector<std::unique_ptr<Job>> jobs_;  // the jobs of the rows, in no order
    const Job* loadedJob_ = nullptr;          // the job in the player
    PreviewPlayer player_;
    QBasicTimer positionTimer_;
    bool emptyLook_ = true;
    bool catalogLoaded_ = false;
    bool ending_ = false;
    bool written_ = false;
    std::string lastAddFolder_;  // folder of the file added last
    std::string jobListFile_;    // where the list is kept; "" for nowhere
    bool jobListWriteTold_ = false;  // a failed write was told once

    std::map<int, SkinButton*> buttons_;
    std::map<int, QMenu*> popups_;
    SkinLabel* title_ = nullptr;
    QTableWidget* list_ = nullptr;
    QLabel* totalSize_ = nullptr;
    FocusRingOverlay* listRing_ = nullptr;
    QLabel* gettingStarted_ = nullptr;
    QLabel* still_ = nullptr;
    const Job* stillJob_ = nullptr;           // the job whose picture still_ holds
    SkinSlider* slider_ = nullptr;
    SkinLabel* timeLabel_ = nullptr;
    SkinLineEdit* outputBox_ = nullptr;
    ProfileSelector* profileControl_ = nullptr;
    QComboBox* profileList_ = nullptr;
    SkinCheckBox* merge_ = nullptr;
};

}  // namespace reel
