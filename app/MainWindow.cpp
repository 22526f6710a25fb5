/*
 * The converter's main window: a frameless skinned dialog whose job table, preview player, profile
 * selector and output-folder box drive conversions. jobs_ owns every Job through unique_ptr. Each
 * row's source cell holds a raw pointer to its Job, and JobAt trusts that pointer only while jobs_
 * still owns it. Buttons, menu items and shortcuts all send command ids to OnCommand. Every change
 * to the list ends in SaveJobListNow, which refreshes the size forecasts and, once
 * RestoreAndKeepJobList has set the file, rewrites the saved job list. Editing dialogs and the
 * conversion run are reached through hooks_ callbacks, each skipped when unset.
 */
#include "app/MainWindow.h"

#include "app/AboutDialog.h"
#include "app/WindowPlace.h"
#include "jobs/JobListFile.h"
#include "jobs/Preferences.h"
#include "jobs/SizeForecast.h"
#include "controls/SkinLineEdit.h"
#include "controls/SkinButton.h"
#include "controls/SkinSlider.h"
#include "controls/SkinLabel.h"
#include "controls/SkinCheckBox.h"
#include "controls/Messages.h"
#include "controls/SkinLayout.h"
#include "controls/CellEditor.h"
#include "dialogs/ProfileSelector.h"
#include "graph/core/Flow.h"
#include "graph/player/FirstPicture.h"
#include "graph/player/SnapshotWriter.h"
#include "graph/render/VideoRenderer.h"
#include "graph/render/GraphEvents.h"
#include "media/DecodeContext.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "profiles/AppSettings.h"
#include "profiles/FormatCategories.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace reel {

namespace {

namespace L = layout;

// Used when the application settings give a blank or whitespace-only title.
constexpr char kDefaultTitle[] = "Reel Converter";

// The add-file dialog's filter, in the "|"-separated form.
constexpr char kMediaFilter[] =
    "All files (*.*)|*.*|All media files|*.flv;*.swf;*.mov;*.qt;*.avi;*.mpg;*.mpeg;*.mod;*.tod;*.mts;*.ts;"
    "*.nut;*.h264;*.nsv;*.dv;*.rm;*.rmvb;*.m2t;*.vob;*.dat;*.mkv;*.mp4;*.m4v;*.3gp;*.3g2;*.3gpp;*.asf;*.wmv;"
    "*.wm|Flash files (*.flv)|*.flv|Real Media Files(*.rm;*.rmvb)|*.rm;*.rmvb|QuickTime files(*.mov;*.qt)|"
    "*.qt;*.mov|AVI files(*.avi)|*.avi|MPEG files(*.mpg;*.mpeg)|*.mpg;*.mpeg|Unprotected VOB files(*.vob)|"
    "*.vob|VCD files(*.dat)|*.dat|Matroska Video files(*.mkv)|*.mkv|MP4 files(*.mp4;*.m4v)|*.mp4;*.m4v|"
    "3GP files(*.3gp;*.3g2;*.3gpp)|*.3gp;*.3g2;*.3gpp|Windows Media files(*.asf;*.wmv)|*.asf;*.wmv|"
    "MOD files(*.mod)|*.mod|TOD files(*.tod)|*.tod|High-Definition files(*.mts;*.ts;*.m2t)|*.mts;*.ts;*.m2ts|"
    "Digital Video files(*.dv)|*.dv|NUT files(*.nut)|*.nut|Raw H.264 video files(*.h264)|*.h264|"
    "Nullsoft Stream Video(*.nsv)|*.nsv|All audio files|*.aac;*.ac3;*.aiff;*.ape;*.cue;*.mpa;*.au;*.flac;"
    "*.mp3;*.ogg;*.ra;*.ram;*.wav;*.cda;*.m4a;*.wma|Advanced Audio Coding files(*.aac)|*.aac|"
    "Advanced Interchage File Format(*.aiff)|*.aiff|Audio Code 3 files(*.ac3)|*.ac3|"
    "Monkey's Audio Files(*.ape;*.cue)|*.ape;*.cue|Sun AU Format(*.au)|*.au|"
    "Free Loseless Audio Codec(*.flac)|*.flac|MP3 files(*.mp3)|*.mp3|Ogg Vorbis Audio Files(*.ogg)|*.ogg|"
    "Real Audio Files(*.ra;*.ram)|*.ra;*.ram|WAV Audio Files(*.wav)|*.wav|Window Media Audio Files(*.wma)|"
    "*.wma|CD Audio(*.cda)|*.cda|MPEG-4 Audio(*.m4a)|*.m4a||";

// Item data role of the source column holding the row's Job pointer as a quintptr.
constexpr int kJobRole = Qt::UserRole + 1;

// Where the skin draws the program's logo in the title band.
constexpr QRect kLogoRect{9, 5, 18, 18};

// Both overloads pass the length explicitly, so the views need no terminating null.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// Messages go through the platform services as UTF-8.
void Say(const QString& text) { GetServices().ShowMessage(text.toStdString()); }

// The wait cursor while files are probed.
class BusyCursor {
public:
    // The override cursor is a stack: the destructor pops exactly what the constructor pushed,
    // even when AddFiles leaves early.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

const char* const kListStyle =
    "QTableWidget { background: #ffffff; border: none; color: #272727;"
    "  selection-background-color: #d5e4fa; selection-color: #1d4fa3; outline: 0; }"
    "QTableWidget::item { padding-left: 1px; border-bottom: 1px solid #eef1f5; }"
    "QHeaderView::section { background: #f1f4f8; color: #3b4552; border: none;"
    "  border-right: 1px solid #dce2ea; border-bottom: 1px solid #c4cdd8; padding-left: 4px; height: 24px; }"
    "QScrollBar:vertical { background: #f1f4f8; width: 10px; margin: 0; }"
    "QScrollBar::handle:vertical { background: #c4cdd8; border-radius: 4px; min-height: 24px; margin: 1px; }"
    "QScrollBar:horizontal { background: #f1f4f8; height: 10px; margin: 0; }"
    "QScrollBar::handle:horizontal { background: #c4cdd8; border-radius: 4px; min-width: 24px; margin: 1px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }";

const char* const kMenuStyle =
    "QMenu { background: #ffffff; border: 1px solid #c4cdd8; padding: 4px 0; color: #272727; }"
    "QMenu::item { padding: 5px 28px 5px 18px; }"
    "QMenu::item:selected { background: #eaf1fc; color: #1d4fa3; }"
    "QMenu::separator { height: 1px; background: #dce2ea; margin: 4px 8px; }";

}  // namespace

// The keyboard focus ring of a widget that draws none itself, laid over it
// and transparent to the mouse.
class FocusRingOverlay : public QWidget {
public:
    // As a child of the target it moves with it and covers its whole rect. The event filter
    // follows resizes, and any focus change anywhere repaints the overlay so the ring appears or
    // vanishes.
    explicit FocusRingOverlay(QWidget* target) : QWidget(target), target_(target) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->rect());
        target->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Raised again after a resize so the list's own child widgets never cover the ring.
        if (watched == target_ && event->type() == QEvent::Resize) {
            setGeometry(target_->rect());
            raise();
        }
        // The event is passed on, never consumed, so the target still handles its own resize.
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // DrawFocusRing decides from the target whether anything is drawn; the overlay only gives
        // it a surface.
        DrawFocusRing(painter, target_, rect());
    }

private:
    QWidget* target_;
};

MainWindow::MainWindow(QWidget* parent, std::string settingFile)
    : SkinDialog(parent), settingFile_(settingFile.empty() ? SettingFilePath() : std::move(settingFile)) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAcceptDrops(true);

    // Codecs are registered before anything can probe or play a file.
    RegisterCodecs();
    LoadAppSettings();
    QString title = Q(GetAppSettings().title).trimmed();
    if (title.isEmpty())
        title = QString::fromUtf8(kDefaultTitle);
    setWindowTitle(title);

    // Preferences load before CreateControls, which copies OutputFolder into the output box.
    LoadPreferences(settingFile_);
    // profile_ needs an id before LoadCatalogIntoList, whose FillProfileList(true) replaces it
    // with the catalog entry of the same id.
    profile_ = DefaultProfile();

    // The order matters. The list exists before anything that selects rows, the catalog result
    // before CreateControls enables the Settings button, and every control before SetUpKeyboard
    // chains them.
    SetUpList();
    LoadCatalogIntoList();
    CreateControls();
    CreateMenus();
    SetUpKeyboard();
    title_->setText(title);
    // The list always starts empty; saved jobs come later through RestoreAndKeepJobList.
    ShowEmptyLook(true);

    // The built-in items must be in the pane before ReplayLastChoice looks the remembered command
    // up there.
    profileControl_->FillBuiltIn();
    ReplayLastChoice();
}

MainWindow::~MainWindow() {
    // written_ makes this save happen once; profileControl_ is null when construction stopped
    // before CreateControls.
    if (profileControl_ && !written_) {
        written_ = true;
        LastChoice choice = profileControl_->LastChoice();
        choice.userProfile = UserProfileNameForCommand(choice.commandId);
        const bool choiceWritten = WriteLastChoice(choice, settingFile_);
        // One report covers both writes, failing if either failed.
        ReportSettingsWrite(SavePreferences(settingFile_) && choiceWritten, settingFile_);
    }
    positionTimer_.stop();
    // The player is released and the rows removed before jobs_ frees the Job objects the rows
    // point to.
    player_.Release();
    loadedJob_ = nullptr;
    if (list_)
        list_->setRowCount(0);
    jobs_.clear();
}

// ---------------------------------------------------------------- set-up

void MainWindow::SetUpList() {
    list_ = new QTableWidget(0, kColumnCount, this);
    list_->setGeometry(311, 91, 481, 316);
    list_->setFont(SkinFont(12));
    list_->setAccessibleName(tr("Job list"));
    list_->setStyleSheet(QString::fromLatin1(kListStyle));
    list_->setHorizontalHeaderLabels({tr("Source"), tr("Original Length"),
                                      tr("Trimmed Length"), tr("Output Format"), tr("Expected Size")});
    QHeaderView* header = list_->horizontalHeader();
    header->setFont(SkinFont(12));
    // Each column is at least as wide as its title.
    const int widths[] = {100, 120, 100, 120, 90};
    const QFontMetrics titles(header->font());
    for (int c = 0; c < kColumnCount; ++c) {
        const int title = titles.horizontalAdvance(list_->horizontalHeaderItem(c)->text()) + 16;
        list_->setColumnWidth(c, std::max(widths[c], title));
    }
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setSectionsClickable(false);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(22);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Output names are edited through CellEditor on a click, not through the table's own editors.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setTabKeyNavigation(false);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // A new selection stops playback; StopPreview then calls ShowStill, which shows the newly
    // selected file's first picture.
    connect(list_, &QTableWidget::itemSelectionChanged, this, [this] { StopPreview(); });
    // The check box of a row is the job's check mark.
    connect(list_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Check-box toggles live only in the source column; InsertJobRow and RefreshForecast block
        // signals, so what arrives here is a user toggle or CheckAll.
        if (item->column() != kColumnSource)
            return;
        if (Job* job = JobAt(item->row())) {
            job->checked = item->checkState() == Qt::Checked;
            SaveJobListNow();
        }
    });
    connect(list_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // One click on the output column opens the name editor directly.
        if (column == kColumnOutput)
            EditOutputName(row);
    });
}

void MainWindow::LoadCatalogIntoList() {
    // A hidden, disabled combo box that maps profile names to catalog ids (item data); OnSettings
    // finds rows in it by name.
    profileList_ = new QComboBox(this);
    profileList_->hide();
    profileList_->setEnabled(false);
    connect(profileList_, &QComboBox::activated, this,
            [this](int index) { ApplyProfileId(profileList_->itemData(index).toInt()); });

    ProfileCatalog& catalog = ProfileCatalog::Instance();
    if (!catalog.LoadCatalog()) {
        // Nothing of an earlier catalog stays in force.
        catalog.Clear();
        catalogLoaded_ = false;
        Say(tr("Load Format.xml error"));
        return;
    }
    catalogLoaded_ = true;
    // A non-empty string describes user profiles that failed to load; the shipped catalog is still
    // used.
    if (const std::string damaged = catalog.UserProfilesError(); !damaged.empty())
        Say(QString::fromStdString(damaged));
    // true: profile_ is replaced by the catalog's own copy of the profile with its id.
    FillProfileList(true);
}

// takeProfile true replaces profile_ with the matching catalog entry. takeProfile false leaves
// profile_ alone and restores the row that was shown. For example, with row id 7 shown and
// profile_.id 3, a refill still shows 7 if it survived, else 3's row, else row 0.
void MainWindow::FillProfileList(bool takeProfile) {
    ProfileCatalog& catalog = ProfileCatalog::Instance();
    // A refill keeps the row shown, when that profile is still there.
    const QVariant shown = takeProfile ? QVariant() : profileList_->currentData();
    profileList_->clear();
    int current = -1;
    catalog.ForEach([&](const Profile& p) {
        profileList_->addItem(Q(FieldText(p.ProfileName)), int(p.id));
        if (p.id == profile_.id) {
            current = profileList_->count() - 1;
            if (takeProfile)
                profile_ = p;
        }
    });
    if (shown.isValid() && profileList_->findData(shown) >= 0)
        current = profileList_->findData(shown);
    // An empty catalog leaves the box with no current row.
    if (profileList_->count() > 0)
        profileList_->setCurrentIndex(current >= 0 ? current : 0);
}

// buttons_ is keyed by command id, and each click is routed as that id to OnCommand.
SkinButton* MainWindow::AddButton(int id, const char* image, int x, int y) {
    auto* button = new SkinButton(this);
    button->SetImage(QString::fromUtf8(image), x, y);
    button->setObjectName(QStringLiteral("button%1").arg(id));
    buttons_[id] = button;
    connect(button, &SkinButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

void MainWindow::CreateControls() {
    SetSkin(QStringLiteral("maindlg.png"));
    // Without a skin picture the window takes its fixed size from the layout constants.
    if (Skin().isNull()) {
        setFixedSize(L::main::kSize);
    } else {
        // The logo of the title band is the window's icon too.
        const SkinPicture logo = Skin().Copy(kLogoRect);
        // The logo crop gives the window icon, with a double-scale pixmap added when the skin has
        // one for high-DPI screens.
        QIcon icon(QPixmap::fromImage(logo.scale1()));
        if (logo.hasScale2())
            icon.addPixmap(QPixmap::fromImage(logo.ForScale(2)));
        setWindowIcon(icon);
    }
    // Placed after sizing, since PlaceWindow works from size().
    PlaceOnScreen();

    title_ = new SkinLabel(this);
    title_->setFont(SkinFont(13, QFont::DemiBold));
    title_->setGeometry(L::kTitleText);
    title_->TakeBackground();

    // The black still area over the video rectangle; ShowStill fills and shows it when nothing
    // plays.
    still_ = new QLabel(this);
    still_->setGeometry(kVideoRect);
    still_->setAlignment(Qt::AlignCenter);
    still_->setAutoFillBackground(true);
    {
        QPalette black = still_->palette();
        black.setColor(QPalette::Window, Qt::black);
        still_->setPalette(black);
    }
    still_->hide();

    gettingStarted_ = new QLabel(this);
    gettingStarted_->setGeometry(L::main::kGettingStarted);
    {
        SkinPicture picture;
        if (picture.Load(QStringLiteral("gettingstarted.png")))
            gettingStarted_->setPixmap(QPixmap::fromImage(picture.ForScale(devicePixelRatioF())));
        gettingStarted_->setScaledContents(true);
    }

    // Help and the four menu buttons share one spot, and so do Play and Pause. The menu buttons
    // are hidden below, and SwapPlayButtons keeps exactly one of Play and Pause visible.
    const struct {
        int id;
        const char* image;
        int x, y;
        const char* tip;
    } buttons[] = {
        {kIdAddFile, "addfile.png", 13, 31, QT_TR_NOOP("Add file")},
        {kIdCrop, "crop.png", 130, 31, QT_TR_NOOP("Crop")},
        {kIdTrim, "trim.png", 247, 31, QT_TR_NOOP("Trim")},
        {kIdClearAll2, "clearall2.png", 364, 31, QT_TR_NOOP("Clear the list")},
        {kIdPreferences, "Preferences.png", 481, 31, QT_TR_NOOP("Preferences")},
        {kIdHelpMenu, "help.png", 598, 31, QT_TR_NOOP("Help")},
        {kIdFileMenu, "file.png", 598, 31, QT_TR_NOOP("File")},
        {kIdEditMenu, "edit.png", 598, 31, QT_TR_NOOP("Edit")},
        {kIdClipMenu, "clip.png", 598, 31, QT_TR_NOOP("Clip")},
        {kIdOptionMenu, "option.png", 598, 31, QT_TR_NOOP("Option")},
        {kIdPrevious, "back.png", 25, 355, QT_TR_NOOP("Previous")},
        {kIdPlay, "play.png", 65, 355, QT_TR_NOOP("Play")},
        {kIdPause, "pause.png", 65, 355, QT_TR_NOOP("Pause")},
        {kIdStop, "stop.png", 105, 355, QT_TR_NOOP("Stop")},
        {kIdNext, "next.png", 145, 355, QT_TR_NOOP("Next")},
        {kIdSnapshot, "snap.png", 210, 355, QT_TR_NOOP("Snapshot")},
        {kIdOpen, "open.png", 250, 355, QT_TR_NOOP("Open output folder")},
        {kIdRename, "rename.png", 314, 408, QT_TR_NOOP("Rename")},
        {kIdProperties, "properties.png", 314, 436, QT_TR_NOOP("Properties")},
        {kIdMoveUp, "move up.png", 436, 408, QT_TR_NOOP("Move up")},
        {kIdMoveDown, "move down.png", 436, 436, QT_TR_NOOP("Move down")},
        {kIdRemove, "remove.png", 558, 408, QT_TR_NOOP("Remove")},
        {kIdClearAll, "clear all.png", 558, 436, QT_TR_NOOP("Clear all")},
        {kIdCheckAll, "check all.png", 680, 408, QT_TR_NOOP("Check all")},
        {kIdUncheckAll, "uncheck all.png", 680, 436, QT_TR_NOOP("Uncheck all")},
        {kIdSettings, "settings.png", 425, 495, QT_TR_NOOP("Profile settings")},
        {kIdBrowse, "browse.png", 425, 533, QT_TR_NOOP("Choose the output folder")},
        {kIdOpenFolder, "openfolder.png", 525, 533, QT_TR_NOOP("Open the output folder")},
        {kIdStart, "star.png", 670, 475, QT_TR_NOOP("Start converting")},
        {kIdMinimize, "min.png", 760, 6, QT_TR_NOOP("Minimize")},
        {kIdClose, "close.png", 777, 6, QT_TR_NOOP("Close")},
        {kIdAddFileBig, "addfilebig.png", 307, 128, QT_TR_NOOP("Add files to the empty list")},
    };
    for (const auto& b : buttons)
        AddButton(b.id, b.image, b.x, b.y)->setToolTip(tr(b.tip));
    for (int id : {kIdFileMenu, kIdEditMenu, kIdClipMenu, kIdOptionMenu, kIdPause})
        buttons_[id]->hide();
    // Kept above the getting-started picture it sits on.
    buttons_[kIdAddFileBig]->raise();
    // Profile settings need a loaded catalog.
    buttons_[kIdSettings]->setEnabled(catalogLoaded_);

    slider_ = new SkinSlider(this);
    slider_->move(14, 326);
    slider_->SetImages(QStringLiteral("sliderbk_main1.png"), QStringLiteral("sliderbk_main2.png"));
    // The slider must be 285×18 whatever size its images gave it.
    if (slider_->size() != QSize(285, 18))
        slider_->resize(285, 18);
    slider_->SetId(kIdPositionSlider);
    // Per-mille of the duration. OnPositionTimer maps position to this range, and OnSliderReleased
    // maps it back.
    slider_->SetRange(0, 1000);
    slider_->setAccessibleName(tr("Position"));
    // Seeking happens only on release, not while the thumb is dragged.
    connect(slider_, &SkinSlider::Released, this, [this](int) { OnSliderReleased(); });
    timeLabel_ = new SkinLabel(this);
    timeLabel_->setGeometry(kTimeRect);
    timeLabel_->setAlignment(Qt::AlignCenter);
    timeLabel_->setAccessibleName(tr("Position and length"));
    timeLabel_->TakeBackground();

    outputBox_ = new SkinLineEdit(this);
    outputBox_->setGeometry(100, 533, 319, 22);
    outputBox_->setFont(SkinFont(12));
    outputBox_->setAccessibleName(tr("Output folder"));
    outputBox_->SetFrameColor(QColor(0xc4, 0xcd, 0xd8));
    outputBox_->setText(Q(GetPreferences().OutputFolder));
    // What the user types is the output folder from then on.
    connect(outputBox_, &QLineEdit::textEdited, this,
            [](const QString& text) { GetPreferences().OutputFolder = text.toStdString(); });

    profileControl_ = new ProfileSelector(this);
    profileControl_->setGeometry(L::main::kProfileControl);
    // A selector choice loads the profile into every job, then is remembered at once.
    connect(profileControl_, &ProfileSelector::ProfileCommand, this, [this](int commandId) {
        OnProfileCommand(commandId);
        SaveLastChoice();
    });

    merge_ = new SkinCheckBox(tr("Merge into one file"), this);
    merge_->setGeometry(L::main::kMergeCheck);
    // The expected size of the checked jobs' outputs, right of the merge box.
    totalSize_ = new QLabel(this);
    // The label runs from just right of the merge box to x = 786.
    totalSize_->setGeometry(L::main::kMergeCheck.right() + 6, L::main::kMergeCheck.top(),
                            786 - L::main::kMergeCheck.right(), L::main::kMergeCheck.height());
    totalSize_->setFont(SkinFont(12));
    totalSize_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalSize_->setAccessibleName(tr("Expected size of the checked jobs"));
}

void MainWindow::CreateMenus() {
    // One item list per popup, in the same order as owners below. {0, nullptr} entries become
    // separators.
    const std::vector<std::pair<int, const char*>> popups[] = {
        {{kMenuAddFile, QT_TR_NOOP("Add file")}, {kMenuProperties, QT_TR_NOOP("Properties")}, {0, nullptr}, {kMenuExit, QT_TR_NOOP("Exit")}},
        {{kMenuRename, QT_TR_NOOP("Rename")}, {kMenuMoveUp, QT_TR_NOOP("Move up")}, {kMenuMoveDown, QT_TR_NOOP("Move down")},
         {kMenuRemove, QT_TR_NOOP("Remove")}, {0, nullptr}, {kMenuClearAll, QT_TR_NOOP("Clear All")}, {kMenuCheckAll, QT_TR_NOOP("Check All")},
         {kMenuUncheckAll, QT_TR_NOOP("UnCheck All")}},
        {{kMenuTrim, QT_TR_NOOP("Trim")}, {kMenuCrop, QT_TR_NOOP("Crop")}, {kMenuTargetSize, QT_TR_NOOP("Target size...")}},
        {{kMenuPreferences, QT_TR_NOOP("Preferences")}},
        {{kMenuHelpContent, QT_TR_NOOP("Help Content")}, {kMenuSupport, QT_TR_NOOP("Support")}, {kMenuHomePage, QT_TR_NOOP("Home Page")},
         {0, nullptr}, {kMenuAbout, QT_TR_NOOP("About")}},
    };
    const int owners[] = {kIdFileMenu, kIdEditMenu, kIdClipMenu, kIdOptionMenu, kIdHelpMenu};
    for (int i = 0; i < 5; ++i) {
        auto* menu = new QMenu(this);
        menu->setFont(SkinFont(12));
        menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
        for (const auto& [id, text] : popups[i]) {
            if (!text) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(tr(text));
            // The command id is stored on the action so SetUpKeyboard can find it to append
            // shortcut text.
            action->setData(id);
            // The binding is copied into an init-capture so each action keeps its own id.
            connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
        }
        // popups_ is keyed by the button that opens the menu, as OnCommand and Popup expect.
        popups_[owners[i]] = menu;
    }
}

void MainWindow::SetUpKeyboard() {
    // Tab walks the window as it is laid out: the top buttons, the preview,
    // the list and its buttons, the bottom band column by column (the boxes
    // before their buttons, Start last), then the title band's buttons.
    slider_->setFocusPolicy(Qt::StrongFocus);
    std::vector<QWidget*> order;
    // Hidden widgets (the four menu buttons, Pause) stay in the chain; Qt skips invisible widgets
    // when moving focus.
    for (int id : {kIdAddFile, kIdCrop, kIdTrim, kIdClearAll2, kIdPreferences, kIdHelpMenu, kIdFileMenu, kIdEditMenu,
                   kIdClipMenu, kIdOptionMenu})
        order.push_back(buttons_[id]);
    order.push_back(slider_);
    for (int id : {kIdPrevious, kIdPlay, kIdPause, kIdStop, kIdNext, kIdSnapshot, kIdOpen, kIdAddFileBig})
        order.push_back(buttons_[id]);
    order.push_back(list_);
    for (int id : {kIdRename, kIdProperties, kIdMoveUp, kIdMoveDown, kIdRemove, kIdClearAll, kIdCheckAll,
                   kIdUncheckAll})
        order.push_back(buttons_[id]);
    order.insert(order.end(), {profileControl_, outputBox_, buttons_[kIdSettings], buttons_[kIdBrowse], merge_,
                               buttons_[kIdOpenFolder], buttons_[kIdStart], buttons_[kIdMinimize], buttons_[kIdClose]});
    // Chained pairwise: each widget's Tab goes to the next one in order.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Ctrl+Tab leaves the list as Tab does.
    list_->installEventFilter(this);
    // The list shows where the keyboard is like the skinned controls do.
    listRing_ = new FocusRingOverlay(list_);

    // Shortcuts, shown in the tool tips of their buttons and in the menus.
    const struct {
        QKeySequence keys;
        int command;
        std::vector<int> shownOn;  // buttons and menu items
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), kIdAddFile, {kIdAddFile, kIdAddFileBig, kMenuAddFile}},
        {QKeySequence(Qt::Key_Delete), kIdRemove, {kIdRemove, kMenuRemove}},
        {QKeySequence(Qt::CTRL | Qt::Key_Up), kIdMoveUp, {kIdMoveUp, kMenuMoveUp}},
        {QKeySequence(Qt::CTRL | Qt::Key_Down), kIdMoveDown, {kIdMoveDown, kMenuMoveDown}},
        {QKeySequence(Qt::Key_F2), kIdRename, {kIdRename, kMenuRename}},
        {QKeySequence(Qt::CTRL | Qt::Key_Return), kIdStart, {kIdStart}},
        {QKeySequence(Qt::CTRL | Qt::Key_Enter), kIdStart, {}},
        {QKeySequence(Qt::Key_F1), kMenuHelpContent, {kIdHelpMenu, kMenuHelpContent}},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), kMenuExit, {kMenuExit}},
    };
    // Shortcuts act on the whole window and send the same command ids as the buttons. Their key
    // text becomes the buttons' hints and is appended to matching menu items after a tab, which
    // QMenu shows as a shortcut column.
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, id = s.command] { OnCommand(id); });
        const QString keys = s.keys.toString(QKeySequence::NativeText);
        for (int id : s.shownOn) {
            if (SkinButton* button = Button(id))
                SetKeyHint(button, keys);
            // Every popup is searched for each id. The tab check stops a second entry for the same
            // command from appending keys twice.
            for (const auto& [owner, menu] : popups_)
                for (QAction* action : menu->actions())
                    if (action->data().toInt() == id && !action->text().contains(QLatin1Char('\t')))
                        action->setText(action->text() + QLatin1Char('\t') + keys);
        }
    }
    // Space plays and pauses when the control with the focus has no use for
    // it (the position slider, the window itself): keyPressEvent.
    const QString space = QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText);
    // Space has no QShortcut; only its hint is set here.
    SetKeyHint(buttons_[kIdPlay], space);
    SetKeyHint(buttons_[kIdPause], space);
}

void MainWindow::ReplayLastChoice() {
    // Command ids are numbered in a way that can shift, so the stored id is only a starting point.
    LastChoice choice = ReadLastChoice(settingFile_);
    // A user profile is found by its name: deleting an earlier one renumbers it.
    if (choice.commandId >= kFirstUserCommand && !choice.userProfile.empty())
        choice.commandId = UserCommandForName(choice.userProfile);
    // No remembered item (a first start, or a user profile deleted since)
    // selects profile 0, as the first item does: show that item rather than
    // an empty control.
    if (!profileControl_->Pane().FindItem(choice.commandId) &&
        ProfileIdForCommand(choice.commandId) <= ProfileIdForCommand(kFirstProfileCommand)) {
        if (const FormatItem* first = FindFormatItem(kFirstProfileCommand))
            choice = {first->category, first->commandId, {}};
    }
    // The selector shows the choice first; OnProfileCommand then loads that profile into profile_
    // and into any jobs.
    profileControl_->SetLastChoice(choice.categoryId, choice.commandId);
    OnProfileCommand(choice.commandId);
}

void MainWindow::ShowEmptyLook(bool empty) {
    // emptyLook_ lets AddFiles switch the look back only once.
    emptyLook_ = empty;
    list_->setVisible(!empty);
    for (int id : {kIdRename, kIdProperties, kIdMoveUp, kIdMoveDown, kIdRemove, kIdClearAll, kIdCheckAll,
                   kIdUncheckAll})
        buttons_[id]->setVisible(!empty);
    gettingStarted_->setVisible(empty);
    buttons_[kIdAddFileBig]->setVisible(empty);
}

// ---------------------------------------------------------------- commands

void MainWindow::OnCommand(int id) {
    // Profile commands from either range are handled before the switch, which lists only fixed
    // ids.
    if ((id >= kFirstProfileCommand && id <= kLastProfileCommand) || (id >= kFirstUserCommand && id <= kLastUserCommand)) {
        OnProfileCommand(id);
        return;
    }
    switch (id) {
    case kIdAddFile: case kIdAddFileBig: case kMenuAddFile: AddFileFlow(); break;
    case kIdCrop: case kMenuCrop: OpenEditor(EditMode::Crop); break;
    case kIdTrim: case kMenuTrim: OpenEditor(EditMode::Trim); break;
    case kIdPreferences: case kMenuPreferences: OnPreferences(); break;
    case kIdSettings: OnSettings(); break;
    case kIdBrowse: OnBrowse(); break;
    case kIdOpenFolder: case kIdOpen: OnOpenFolder(); break;
    case kIdStart: OnStart(); break;
    case kIdPlay: PlayPreview(); break;
    case kIdPause: PausePreview(); break;
    case kIdStop: StopPreview(); break;
    case kIdSnapshot: OnSnapshot(); break;
    case kIdPrevious: PlayNeighbour(-1); break;
    case kIdNext: PlayNeighbour(+1); break;
    case kIdClearAll: case kIdClearAll2: case kMenuClearAll: ClearAll(); break;
    case kIdRename: case kMenuRename: OnRename(); break;
    case kIdMoveUp: case kMenuMoveUp: MoveRow(-1); break;
    case kIdMoveDown: case kMenuMoveDown: MoveRow(+1); break;
    case kIdProperties: case kMenuProperties: OnProperties(); break;
    case kMenuTargetSize: OnTargetSize(); break;
    case kIdRemove: case kMenuRemove: RemoveSelected(); break;
    case kIdCheckAll: case kMenuCheckAll: CheckAll(true); break;
    case kIdUncheckAll: case kMenuUncheckAll: CheckAll(false); break;
    case kMenuExit: EndWindow(); break;
    case kIdClose: AskClose(); break;
    case kIdMinimize: Minimize(); break;
    case kMenuHelpContent: OnHelpContent(); break;
    case kMenuSupport: OnSupport(); break;
    case kMenuHomePage: OnHomePage(); break;
    case kMenuAbout: OnAbout(); break;
    case kIdFileMenu: case kIdEditMenu: case kIdClipMenu: case kIdOptionMenu: case kIdHelpMenu: {
        SkinButton* button = Button(id);
        // Opens just below the button's left corner; nothing happens if the id has no popup or
        // button.
        if (QMenu* menu = Popup(id); menu && button)
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        break;
    }
    // Unknown ids are ignored.
    default: break;
    }
}

SkinButton* MainWindow::Button(int id) const {
    // find, not operator[], so asking for an unknown id never inserts a null entry.
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

QMenu* MainWindow::Popup(int buttonId) const {
    const auto it = popups_.find(buttonId);
    return it == popups_.end() ? nullptr : it->second;
}

void MainWindow::AddFileFlow() {
    FileDialogRequest request;
    request.title = tr("Open").toStdString();
    request.filter = kMediaFilter;
    // The start folder is the folder of the last added file, or the default media folder before
    // any add.
    request.startFolder = lastAddFolder_.empty() ? DefaultMediaFolder() : lastAddFolder_;
    request.multiple = true;
    const std::vector<std::string> paths = GetServices().OpenFiles(request);
    // A cancelled dialog returns no paths, and nothing changes.
    if (!paths.empty())
        AddFiles(paths);
}

void MainWindow::AddFiles(const std::vector<std::string>& paths) {
    // Probing can be slow, so the wait cursor covers the whole batch.
    BusyCursor busy;
    bool duplicate = false;
    QStringList failed;
    // The batch goes on top of the list in the order given.
    int nextRow = 0;
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        const std::string& source = path;
        // A path already listed is skipped; one message after the loop covers every duplicate in
        // the batch.
        const bool known = std::any_of(jobs_.begin(), jobs_.end(),
                                       [&](const std::unique_ptr<Job>& j) { return j->sourcePath == source; });
        if (known) {
            duplicate = true;
            continue;
        }
        auto job = std::make_unique<Job>();
        // Files the probe rejects are collected by name for one message.
        if (!MakeJob(source, profile_, *job)) {
            failed << Q(FileNameOf(source));
            continue;
        }
        // The output name is made distinct from every other job's output name.
        job->outputName = OutputNameFreeOf(job.get(), job->outputName);
        lastAddFolder_ = QFileInfo(Q(path)).absolutePath().toStdString();
        const std::string name(FileNameOf(source));
        const QString length = Q(FormatDuration(job->info.duration));
        // Both length columns start equal because MakeJob trims to the whole duration; the size
        // column is left for RefreshForecast.
        const QStringList texts = {Q(name), length, length, Q(job->outputName)};
        Job* added = job.get();
        jobs_.push_back(std::move(job));
        InsertJobRow(nextRow++, added, texts, true);
        if (emptyLook_)
            ShowEmptyLook(false);
    }
    // Select the first new row only if something was added.
    if (nextRow > 0)
        SelectRow(0);
    // Runs even when nothing was added; the forecast is refreshed either way.
    SaveJobListNow();
    if (duplicate)
        Say(tr("This file already in the list"));
    if (!failed.isEmpty())
        Say(tr("Load file error\n") + failed.join(QLatin1Char('\n')));
}

void MainWindow::InsertJobRow(int row, Job* job, const QStringList& texts, bool checked) {
    // The job's check flag is set here because the blocked signals below never reach the
    // itemChanged handler.
    if (job)
        job->checked = checked;
    // Blocks itemChanged while the row is filled, so setCheckState does not save a half-built row.
    const QSignalBlocker block(list_);
    list_->insertRow(row);
    for (int c = 0; c < kColumnCount; ++c) {
        // Every column gets an item, empty when texts is short, so later setText calls find one.
        auto* item = new QTableWidgetItem(c < texts.size() ? texts[c] : QString());
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (c == kColumnSource) {
            flags |= Qt::ItemIsUserCheckable;
            // Only the source column is checkable and carries the job pointer.
            item->setData(kJobRole, QVariant::fromValue(reinterpret_cast<quintptr>(job)));
        }
        item->setFlags(flags);
        if (c == kColumnSource)
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        // The source cell's tip is the full path; other cells show their own text.
        item->setToolTip(c == kColumnSource && job ? Q(job->sourcePath) : item->text());
        list_->setItem(row, c, item);
    }
}

Job* MainWindow::JobAt(int row) const {
    const QTableWidgetItem* item = list_->item(row, kColumnSource);
    if (!item)
        return nullptr;
    // The stored pointer is trusted only if jobs_ still owns it, so a stale pointer gives null.
    // Each call scans jobs_.
    auto* job = reinterpret_cast<Job*>(item->data(kJobRole).value<quintptr>());
    const bool owned = std::any_of(jobs_.begin(), jobs_.end(),
                                   [job](const std::unique_ptr<Job>& j) { return j.get() == job; });
    return owned ? job : nullptr;
}

int MainWindow::RowOf(const Job* job) const {
    if (!job)
        return -1;
    // A linear search calling JobAt per row, so it costs rows × jobs.
    for (int r = 0; r < list_->rowCount(); ++r)
        if (JobAt(r) == job)
            return r;
    return -1;
}

int MainWindow::JobCount() const { return list_->rowCount(); }

int MainWindow::SelectedRow() const {
    const QList<QTableWidgetSelectionRange> ranges = list_->selectedRanges();
    // With SingleSelection there is at most one range; -1 means nothing is selected.
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void MainWindow::SelectRow(int row) {
    // An out-of-range row clears the selection instead.
    if (row < 0 || row >= list_->rowCount()) {
        list_->clearSelection();
        return;
    }
    // Selecting emits itemSelectionChanged, which stops the preview.
    list_->setCurrentCell(row, kColumnSource, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->scrollToItem(list_->item(row, kColumnSource));
}

QString MainWindow::CellText(int row, int column) const {
    const QTableWidgetItem* item = list_->item(row, column);
    return item ? item->text() : QString();
}

bool MainWindow::IsChecked(int row) const {
    const QTableWidgetItem* item = list_->item(row, kColumnSource);
    // Reads the cell's state rather than the job's flag.
    return item && item->checkState() == Qt::Checked;
}

// Copies in list order; rows without an owned job are left out. Changes to the copies never reach
// the list.
std::vector<Job> MainWindow::Jobs() const {
    std::vector<Job> jobs;
    for (int r = 0; r < list_->rowCount(); ++r) {
        if (const Job* job = JobAt(r))
            jobs.push_back(*job);
    }
    return jobs;
}

bool MainWindow::MergeChecked() const { return merge_->isChecked(); }

QString MainWindow::OutputFolderText() const { return outputBox_->text(); }

void MainWindow::MoveRow(int delta) {
    const int row = SelectedRow();
    const int target = row + delta;
    // Returns at either end: moving the first row up gives target -1.
    if (row < 0 || target < 0 || target >= list_->rowCount())
        return;
    QStringList texts;
    // The row is rebuilt from its texts, check state and the same Job object, so only its position
    // changes.
    for (int c = 0; c < kColumnCount; ++c)
        texts << CellText(row, c);
    const bool checked = IsChecked(row);
    Job* job = JobAt(row);
    list_->removeRow(row);
    InsertJobRow(target, job, texts, checked);
    SelectRow(target);
    SaveJobListNow();
}

void MainWindow::RemoveSelected() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    Job* job = JobAt(row);
    // The player was loaded from this job, so it is stopped and released before the job is freed.
    if (job && job == loadedJob_) {
        StopPreview();
        player_.Release();
        loadedJob_ = nullptr;
    }
    // The row goes before the Job so no row points at freed memory.
    list_->removeRow(row);
    std::erase_if(jobs_, [job](const std::unique_ptr<Job>& j) { return j.get() == job; });
    if (job == stillJob_)
        stillJob_ = nullptr;
    // Shows the still of whatever row is selected now, or hides it.
    ShowStill();
    if (list_->rowCount() == 0)
        ShowEmptyLook(true);
    SaveJobListNow();
}

void MainWindow::ClearAll() {
    // A list with jobs is emptied only when the user says so.
    if (const int count = JobCount(); count > 0) {
        // The question names the count; an answer other than 1 (yes) keeps the list.
        const std::string question = (count == 1 ? tr("Remove the file from the list?")
                                                 : tr("Remove all %1 files from the list?").arg(count))
                                         .toStdString();
        if (GetServices().AskYesNo(question) != 1)
            return;
    }
    StopPreview();
    player_.Release();
    loadedJob_ = nullptr;
    {
        // Removing rows without signals avoids a save for every row.
        const QSignalBlocker block(list_);
        list_->setRowCount(0);
    }
    jobs_.clear();
    stillJob_ = nullptr;
    still_->hide();
    ShowEmptyLook(true);
    SaveJobListNow();
}

void MainWindow::CheckAll(bool checked) {
    // Signals are not blocked here, so each check-box change goes through itemChanged, which
    // updates the job and saves.
    for (int r = 0; r < list_->rowCount(); ++r)
        if (QTableWidgetItem* item = list_->item(r, kColumnSource))
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::OnRename() {
    const int row = SelectedRow();
    if (row < 0) {
        Say(tr("Please select a file first"));
        return;
    }
    EditOutputName(row);
}

void MainWindow::EditOutputName(int row) {
    // May be null; RowOf(null) then gives -1 and the edit result is dropped.
    Job* job = JobAt(row);
    CellEditor* editor = CellEditor::Edit(list_, row, kColumnOutput);
    if (!editor)
        return;
    // The row is found again by its job when the edit ends.
    connect(editor, &CellEditor::EditEnded, this, [this, job](int, int, const QString& text, bool accepted) {
        const int at = RowOf(job);
        // A cancelled or empty edit does nothing, as does one whose job was removed while the
        // editor was open. at is checked before job is used.
        if (!accepted || text.isEmpty() || at < 0)
            return;
        // A name with "/" or one that is "." or ".." would not stay a file name inside the output
        // folder.
        if (text.contains(QLatin1Char('/')) || text == QLatin1String(".") || text == QLatin1String("..")) {
            Say(tr("An output file name cannot contain \"/\" or be \".\" or \"..\""));
            return;
        }
        // A name another job already uses is made unique first.
        job->outputName = OutputNameFreeOf(job, text.toStdString());
        if (QTableWidgetItem* item = list_->item(at, kColumnOutput)) {
            item->setText(Q(job->outputName));
            item->setToolTip(Q(job->outputName));
        }
        SaveJobListNow();
    });
}

void MainWindow::JobTrimChanged(const Job* job) {
    // Found by job, not row, so a moved row still updates.
    const int row = RowOf(job);
    if (row < 0)
        return;
    if (QTableWidgetItem* item = list_->item(row, kColumnTrimmed))
        item->setText(Q(FormatDuration(job->settings.trimLength)));
    SaveJobListNow();
}

void MainWindow::JobTracksChanged(const Job* job) {
    // Clearing loadedJob_ makes the next PlayPreview reload the player with the changed tracks.
    if (job == loadedJob_)
        loadedJob_ = nullptr;
    SaveJobListNow();
}

void MainWindow::RestoreAndKeepJobList(std::string path) {
    jobListFile_.clear();  // nothing is written while the list is restored
    std::vector<SavedJob> saved;
    std::string error;
    // Missing: start empty. Damaged: move the file aside. Loaded: rebuild jobs from it. In every
    // case except a failed move, the file is rewritten from the current list at the end.
    switch (LoadJobList(path, saved, error)) {
    case JobListLoad::Missing: break;
    case JobListLoad::Damaged: {
        const std::string aside = path + ".bad";
        // If the damaged file cannot be moved aside, jobListFile_ stays empty for the session, so
        // it is never overwritten.
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            const int err = errno;
            // Kept as it is: the list of this session is not written over it.
            Say(tr("The job list \"%1\" cannot be read (%2) and cannot be set aside as \"%3\" (%4); it is left as "
                   "it is, and the job list is not kept.")
                    .arg(Q(path), Q(error), Q(aside), Q(std::strerror(err))));
            return;
        }
        Say(tr("The job list \"%1\" cannot be read (%2); it was set aside as \"%3\".")
                .arg(Q(path), Q(error), Q(aside)));
        break;
    }
    case JobListLoad::Loaded: {
        QStringList gone;
        QStringList reset;
        for (const SavedJob& s : saved) {
            std::error_code ec;
            // The error_code form reports problems as false rather than throwing.
            if (!std::filesystem::is_regular_file(s.sourcePath, ec)) {
                gone << Q(s.sourcePath);
                continue;
            }
            // A saved path already in the list is skipped silently.
            if (std::any_of(jobs_.begin(), jobs_.end(),
                            [&](const std::unique_ptr<Job>& j) { return j->sourcePath == s.sourcePath; }))
                continue;
            auto job = std::make_unique<Job>();
            // The job is built fresh from the current profile and a new probe; RestoreSavedJob
            // then lays the saved values over it and names any it had to reset.
            if (!MakeJob(s.sourcePath, profile_, *job)) {
                gone << Q(s.sourcePath);
                continue;
            }
            if (const std::string values = RestoreSavedJob(s, *job); !values.empty())
                reset << Q(std::string(FileNameOf(job->sourcePath)) + ": " + values);
            job->outputName = OutputNameFreeOf(job.get(), job->outputName);
            const QStringList texts = {Q(FileNameOf(job->sourcePath)), Q(FormatDuration(job->info.duration)),
                                       Q(FormatDuration(job->settings.trimLength)), Q(job->outputName)};
            Job* added = job.get();
            const bool checked = added->checked;
            jobs_.push_back(std::move(job));
            // Appended, so the saved order and check marks are kept.
            InsertJobRow(list_->rowCount(), added, texts, checked);
        }
        if (!jobs_.empty()) {
            ShowEmptyLook(false);
            SelectRow(0);
        }
        if (!gone.isEmpty())
            Say(tr("These files are gone and were taken off the list:\n") + gone.join(QLatin1Char('\n')));
        if (!reset.isEmpty())
            Say(tr("These jobs held values out of range for their files; those values were reset:\n") +
                reset.join(QLatin1Char('\n')));
        break;
    }
    }
    // From here on every change writes the file. This first write drops entries for files that are
    // gone: 3 saved jobs with 1 missing leave 2 in the file.
    jobListFile_ = std::move(path);
    SaveJobListNow();
}

void MainWindow::SaveJobListNow() {
    // The forecast is refreshed even while no file is set.
    RefreshForecast();
    if (jobListFile_.empty())
        return;
    std::vector<SavedJob> saved;
    // The whole list is rewritten on each change, taken from Jobs() in row order.
    for (const Job& job : Jobs())
        saved.push_back(SavedJobOf(job));
    std::string error;
    // A failed write is told once per session; later failures stay silent.
    if (!SaveJobList(jobListFile_, saved, error) && !jobListWriteTold_) {
        jobListWriteTold_ = true;
        Say(tr("The job list cannot be kept: %1").arg(Q(error)));
    }
}

Job* MainWindow::TargetJob() {
    if (list_->rowCount() == 0) {
        Say(tr("Please select a file first"));
        return nullptr;
    }
    const int selected = SelectedRow();
    // With no selection the first row is the target.
    Job* job = JobAt(selected >= 0 ? selected : 0);
    if (!job)
        Say(tr("GetItemData error"));
    return job;
}

void MainWindow::OpenEditor(EditMode mode) {
    if (!hooks_.editJob)
        return;
    Job* job = TargetJob();
    // Crop needs a picture; audio-only jobs are skipped silently.
    if (!job || (mode == EditMode::Crop && !job->info.hasVideo))
        return;
    StopPreview();
    // true from the hook means the job changed; JobTrimChanged updates the trimmed column and
    // saves.
    if (hooks_.editJob(*job, mode, this))
        JobTrimChanged(job);
}

void MainWindow::OnProperties() {
    if (!hooks_.showProperties)
        return;
    const int row = SelectedRow();
    if (row < 0) {
        Say(tr("Please select a file first"));
        return;
    }
    if (Job* job = JobAt(row)) {
        StopPreview();
        if (hooks_.showProperties(*job, this))
            JobTracksChanged(job);
    } else
        Say(tr("GetItemData error"));
}

void MainWindow::OnTargetSize() {
    if (!hooks_.editTargetSize)
        return;
    // Unlike Crop and Trim, a selection is required here.
    const int row = SelectedRow();
    if (row < 0) {
        Say(tr("Please select a file first"));
        return;
    }
    if (Job* job = JobAt(row)) {
        StopPreview();
        if (hooks_.editTargetSize(*job, this))
            SaveJobListNow();
    }
}

void MainWindow::OnPreferences() {
    // Only an accepted dialog refreshes the box and writes the preferences.
    if (hooks_.editPreferences && hooks_.editPreferences(this)) {
        outputBox_->setText(Q(GetPreferences().OutputFolder));
        ReportSettingsWrite(SavePreferences(settingFile_), settingFile_);
    }
}

void MainWindow::OnSettings() {
    if (!hooks_.editProfile)
        return;
    // A user profile in use is known by its name: deleting an earlier one renumbers it.
    const std::string userProfile = UserProfileNameForCommand(UserCommandForProfile(profile_.id));
    // The dialog edits a copy, so a cancel leaves profile_ as it was.
    Profile edited = profile_;
    const bool accepted = hooks_.editProfile(edited, this);
    // Profiles saved or deleted there count whatever ended the dialog.
    FillProfileList(false);
    profileControl_->RefreshUserProfiles();
    if (!accepted) {
        FollowUserProfile(userProfile);
        return;
    }
    // A preset of another container changes every job's extension.
    const bool newContainer = FieldText(edited.FormatExt) != FieldText(profile_.FormatExt);
    profile_ = edited;
    Profile entry;
    if (!ProfileCatalog::Instance().FindProfile(profile_.id, entry)) {
        Say(tr("get format error"));
    } else {
        // The hidden list's row is found by the profile's name.
        const int index = profileList_->findText(Q(FieldText(entry.ProfileName)), Qt::MatchExactly);
        if (index < 0)
            Say(tr("find format error"));
        else
            profileList_->setCurrentIndex(index);
    }
    ShowProfileInSelector();
    RefreshJobs(newContainer);
    SaveLastChoice();
}

void MainWindow::FollowUserProfile(const std::string& name) {
    if (name.empty())
        return;
    if (const int command = UserCommandForName(name); command != 0) {
        // Only the id is replaced, with the one the name now maps to.
        profile_.id = uint32_t(ProfileIdForCommand(command));
        ShowProfileInSelector();
        SaveLastChoice();
        return;
    }
    // Deleted: the first shipped item takes its place, as at a start
    // without a remembered choice.
    const FormatItem* first = FindFormatItem(kFirstProfileCommand);
    // Without a first shipped item there is no fallback, and nothing changes.
    if (!first)
        return;
    profileControl_->SetLastChoice(first->category, first->commandId);
    OnProfileCommand(first->commandId);
    SaveLastChoice();
}

void MainWindow::SaveLastChoice() {
    LastChoice choice = profileControl_->LastChoice();
    choice.userProfile = UserProfileNameForCommand(choice.commandId);
    // The user profile's name counts only with a user profile's command id.
    const LastChoice saved = ReadLastChoice(settingFile_);
    if (saved.categoryId == choice.categoryId && saved.commandId == choice.commandId &&
        (choice.userProfile.empty() || saved.userProfile == choice.userProfile))
        return;
    ReportSettingsWrite(WriteLastChoice(choice, settingFile_), settingFile_);
}

void MainWindow::ShowProfileInSelector() {
    if (!profileControl_)
        return;
    int category = 0, command = 0;
    // A profile with no selector item leaves the selector as it is.
    if (ItemForProfile(profile_.id, category, command))
        profileControl_->SetLastChoice(category, command);
}

std::string MainWindow::OutputNameFreeOf(const Job* job, const std::string& name) const {
    // The predicate tells UniqueOutputName whether another job already uses a candidate; the job
    // itself is excluded, so keeping its own name is no clash.
    return UniqueOutputName(name, [&](const std::string& candidate) {
        return std::any_of(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& other) {
            return other.get() != job && other->outputName == candidate;
        });
    });
}

void MainWindow::OnBrowse() {
    const std::string folder = GetServices().PickFolder(tr("Browser").toStdString(), GetPreferences().OutputFolder);
    // An empty result means the picker was cancelled.
    if (folder.empty())
        return;
    GetPreferences().OutputFolder = folder;
    outputBox_->setText(Q(folder));
    // Saved at once, unlike typed edits of the box.
    ReportSettingsWrite(SavePreferences(settingFile_), settingFile_);
}

void MainWindow::OnOpenFolder() {
    const QString folder = outputBox_->text().trimmed();
    // Uses the box's trimmed text, not the stored preference.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Say(tr("The output folder does not exist:\n") + folder);
        return;
    }
    if (!GetServices().OpenPath(folder.toStdString()))
        Say(tr("Cannot open the folder:\n") + folder);
}

void MainWindow::OnStart() {
    if (list_->rowCount() == 0)
        return;
    StopPreview();
    if (hooks_.runConversion)
        hooks_.runConversion(Jobs(), MergeChecked(), this);
}

void MainWindow::OpenUrl(const std::string& url) {
    if (!GetServices().OpenUrl(url))
        Say(tr("Cannot open the web browser for\n") + Q(url));
}

void MainWindow::OnHelpContent() {
    // Empty when the help page is not found.
    const std::string page = FindDataFile("help/index.html");
    if (page.empty()) {
        Say(tr("Cannot find the help page help/index.html"));
        return;
    }
    OpenUrl(QUrl::fromLocalFile(QFileInfo(Q(page)).absoluteFilePath()).toString().toStdString());
}

void MainWindow::OnSupport() {
    QString home = Q(GetAppSettings().homePage).trimmed();
    if (home.isEmpty()) {
        Say(tr("No home page address is set in Set.xml"));
        return;
    }
    // A home page without a trailing slash gets one before "guide/" is added.
    if (!home.endsWith(QLatin1Char('/')))
        home += QLatin1Char('/');
    OpenUrl((home + QStringLiteral("guide/")).toStdString());
}

void MainWindow::OnHomePage() {
    const QString home = Q(GetAppSettings().homePage).trimmed();
    if (home.isEmpty()) {
        Say(tr("No home page address is set in Set.xml"));
        return;
    }
    OpenUrl(home.toStdString());
}

void MainWindow::OnAbout() {
    AboutDialog about(this);
    // Modal: the main window waits until the dialog closes.
    about.exec();
}

void MainWindow::AskClose() {
    // AskYesNo returns 1 for yes.
    if (GetServices().AskYesNo(tr("Exit now?").toStdString()) == 1)
        EndWindow();
}

void MainWindow::PlaceOnScreen() {
    const std::optional<QPoint> saved = ReadWindowPlace(settingFile_);
    // The saved point's screen is preferred, then the window's own screen, then the primary one.
    QScreen* screen = saved ? QGuiApplication::screenAt(*saved) : nullptr;
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(PlaceWindow(saved, size(), screen->availableGeometry()));
}

void MainWindow::EndWindow() {
    // A window that was on screen is put back there at the next start.
    if (isVisible() && !isMinimized())
        WriteWindowPlace(pos(), settingFile_);
    // Set before StopPreview so ShowStill hides the still. done() closes directly, bypassing the
    // overridden reject().
    ending_ = true;
    StopPreview();
    QDialog::done(QDialog::Accepted);
}

void MainWindow::reject() {
    // Escape and the window's close go through the question, except while the window is already
    // ending.
    if (!ending_)
        AskClose();
}

void MainWindow::OnProfileCommand(int commandId) { ApplyProfileId(ProfileIdForCommand(commandId)); }

void MainWindow::ApplyProfileId(int profileId) {
    Profile found;
    // An unknown or negative id leaves profile_ unchanged with a message, but the jobs are still
    // refreshed from the current profile.
    if (profileId >= 0 && ProfileCatalog::Instance().FindProfile(uint32_t(profileId), found))
        profile_ = found;
    else
        Say(tr("Conn`t get format"));
    RefreshJobs(true);
}

void MainWindow::RefreshJobs(bool rebuildNames) {
    for (int r = 0; r < list_->rowCount(); ++r) {
        Job* job = JobAt(r);
        if (!job) {
            Say(tr("get pparam error"));
            continue;
        }
        // Each job takes the profile's block but keeps its trim, zoom, crop and volume.
        ApplyProfile(*job, profile_);
        if (!rebuildNames)
            continue;
        job->outputName = OutputNameFreeOf(
            job, RebuildOutputName(job->outputName, FileNameOf(job->sourcePath), job->outputExt));
        if (QTableWidgetItem* item = list_->item(r, kColumnOutput)) {
            item->setText(Q(job->outputName));
            item->setToolTip(Q(job->outputName));
        }
    }
    // Renaming changes saved data; a plain refresh only changes forecasts.
    if (rebuildNames)
        SaveJobListNow();
    else
        RefreshForecast();
}

void MainWindow::RefreshForecast() {
    // May run during construction, before the list or the total label exists.
    if (!list_ || !totalSize_)
        return;
    for (int r = 0; r < list_->rowCount(); ++r) {
        const Job* job = JobAt(r);
        QTableWidgetItem* item = list_->item(r, kColumnSize);
        if (!job || !item)
            continue;
        std::string why;
        const std::optional<int64_t> bytes = ForecastBytes(*job, &why);
        // Blocks itemChanged while the size cell is set.
        const QSignalBlocker block(list_);
        item->setText(Q(FormatForecastSize(bytes)));
        item->setToolTip(bytes ? tr("%1 bytes").arg(*bytes) : tr("No forecast: %1").arg(Q(why)));
    }
    const std::vector<Job> jobs = Jobs();
    const ForecastTotal total = ForecastCheckedTotal(jobs);
    // The total is shown only when some job is checked; " +" marks checked jobs that have no
    // forecast.
    const bool any = std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.checked; });
    QString text;
    if (any)
        text = tr("Total: %1").arg(Q(FormatForecastSize(total.bytes))) +
               (total.unknown ? QStringLiteral(" +") : QString());
    totalSize_->setText(text);
    totalSize_->setToolTip(total.unknown ? tr("%1 checked job(s) without a forecast").arg(total.unknown) : QString());
    totalSize_->setAccessibleDescription(totalSize_->toolTip());
}

// ---------------------------------------------------------------- preview

void MainWindow::SwapPlayButtons(bool playing) {
    SkinButton* shown = buttons_[playing ? kIdPause : kIdPlay];
    SkinButton* hidden = buttons_[playing ? kIdPlay : kIdPause];
    // Hiding a focused widget moves focus elsewhere, so whether it had focus is noted first.
    const bool hadFocus = hidden->hasFocus();
    shown->setVisible(true);
    hidden->setVisible(false);
    // The keyboard stays on the button that took the other's place.
    if (hadFocus)
        shown->setFocus(Qt::OtherFocusReason);
}

void MainWindow::PlayPreview() {
    // A paused player resumes without reloading.
    if (player_.HasGraph() && player_.IsPaused()) {
        player_.Play();
        if (!positionTimer_.isActive())
            positionTimer_.start(kPositionTimerMs, this);
        SwapPlayButtons(true);
        return;
    }
    Job* job = TargetJob();
    if (!job)
        return;
    // The player is reloaded when another job is targeted or no graph exists. loadedJob_ is
    // cleared first, so a failed load leaves no job marked as loaded.
    if (job != loadedJob_ || !player_.HasGraph()) {
        loadedJob_ = nullptr;
        const QRect video = kVideoRect;
        player_.SetThreads(ThreadsForCpuUsage(GetPreferences().MaxCpuUsage));
        // The job's settings go to the player, so the preview plays with trim and crop applied.
        if (!player_.Load(job->sourcePath, this, &video, &job->settings)) {
            Say(Q(player_.LastError()));
            Say(tr("Load file error"));
            return;
        }
        loadedJob_ = job;
    }
    if (player_.Play()) {
        if (!positionTimer_.isActive())
            positionTimer_.start(kPositionTimerMs, this);
        SwapPlayButtons(true);
        if (player_.HasVideo() || !player_.HasAudio())
            still_->hide();
        else
            ShowStill();  // sound only: the area stays black
    }
}

void MainWindow::ShowStill() {
    const int row = SelectedRow();
    const Job* job = row >= 0 ? JobAt(row) : nullptr;
    if (!job || ending_) {
        still_->hide();
        stillJob_ = nullptr;
        return;
    }
    // The first picture is decoded only when the selected job changes; a job without video gets an
    // empty pixmap over black.
    if (job != stillJob_) {
        stillJob_ = job;
        const QImage picture = job->info.hasVideo ? FirstPicture(job->sourcePath, kVideoRect.size()) : QImage();
        still_->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
    }
    still_->show();
    still_->raise();
}

void MainWindow::PausePreview() {
    if (player_.HasGraph() && !player_.IsPaused())
        player_.Pause();
    // The buttons are swapped even when nothing was playing.
    SwapPlayButtons(false);
}

void MainWindow::StopPreview() {
    // Can run before the controls exist, for example from the selection signal, hence the null and
    // count checks.
    if (player_.HasGraph() && !player_.IsStopped())
        player_.Stop();
    positionTimer_.stop();
    if (buttons_.count(kIdPlay))
        SwapPlayButtons(false);
    // The thumb is left alone while the user drags it.
    if (slider_ && !slider_->IsTracking())
        slider_->SetValue(0);
    if (still_)
        ShowStill();
    ShowTime();
}

void MainWindow::ShowTime() {
    if (!timeLabel_ || !list_)
        return;
    double position = 0;
    double duration = 0;
    QString text;
    if (player_.HasGraph() && !player_.IsStopped() && player_.GetPosition(position) &&
        player_.GetDuration(duration)) {
        // Seconds from the player become duration units. For example, 65.5 s gives "00:01:05".
        text = Q(FormatDuration(int64_t(position * kUnitsPerSecond))) + QStringLiteral(" / ") +
               Q(FormatDuration(int64_t(duration * kUnitsPerSecond)));
    } else if (const int row = SelectedRow(); row >= 0 && JobAt(row)) {
        // With nothing playing, the selected job shows 00:00:00 against its full length; with no
        // selection the label is empty.
        text = Q(FormatDuration(0)) + QStringLiteral(" / ") + Q(FormatDuration(JobAt(row)->info.duration));
    }
    timeLabel_->setText(text);
}

void MainWindow::OnPositionTimer() {
    ShowTime();
    double position = 0;
    double duration = 0;
    // Nothing is moved without a positive duration, which also guards the division.
    if (!player_.GetPosition(position) || !player_.GetDuration(duration) || duration <= 0)
        return;
    // Rounded, so that a thumb put somewhere stays there.
    const int value = std::clamp(int(std::lround(position / duration * 1000)), 0, 1000);
    if (value != slider_->Pos() && !slider_->IsTracking())
        slider_->SetValue(value);
}

void MainWindow::OnSliderReleased() {
    double duration = 0;
    if (player_.HasGraph() && player_.GetDuration(duration))
        player_.SetPosition(slider_->Pos() / 1000.0 * duration);
    ShowTime();
}

std::string MainWindow::NextSnapshotPath() const {
    const Preferences& prefs = GetPreferences();
    std::string folder = prefs.SnapshotFolder;
    // Trailing slashes are trimmed, but a lone "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    char name[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If the time cannot be formatted, the name is empty and the file is only the extension in the
    // folder.
    if (!localtime_r(&now, &local) || std::strftime(name, sizeof name, "%Y-%m-%d %H-%M-%S", &local) == 0)
        name[0] = 0;
    const std::string stem = (folder == "/" ? folder : folder + "/") + name;
    const std::string ext = "." + prefs.SnapshotImageType;
    // Two snapshots in one second keep both pictures.
    std::string path = stem + ext;
    // If "stem.ext" exists the next tries are "stem (2).ext", "stem (3).ext" and so on, until a
    // free name is found.
    for (int n = 2; QFileInfo::exists(Q(path)); ++n)
        path = stem + " (" + std::to_string(n) + ")" + ext;
    return path;
}

void MainWindow::OnSnapshot() {
    // Playing or paused: the picture on screen; stopped: the still of the
    // selected file, whole.
    QImage picture;
    const bool playing = player_.HasGraph() && !player_.IsStopped();
    const int row = SelectedRow();
    const Job* job = row >= 0 ? JobAt(row) : nullptr;
    if (playing) {
        if (player_.HasVideo())
            picture = player_.Renderer()->CurrentImage();
    } else if (job && job->info.hasVideo) {
        // An empty size asks for the picture at its own size.
        picture = FirstPicture(job->sourcePath, QSize());
    }
    if (picture.isNull()) {
        // The message says why there is no picture: no file, a file without video, or nothing
        // decoded yet.
        const Job* shown = playing ? loadedJob_ : job;
        if (!shown)
            Say(tr("No snapshot: no file is selected"));
        else if (!(playing ? player_.HasVideo() : shown->info.hasVideo))
            Say(tr("No snapshot: %1 has no picture").arg(Q(FileNameOf(shown->sourcePath))));
        else
            Say(tr("No snapshot: no picture has been decoded yet"));
        return;
    }
    const std::string path = NextSnapshotPath();
    std::string why;
    if (SaveSnapshotImage(picture, path, &why))
        Say(tr("Snapshot saved to\n%1").arg(Q(path)));
    else
        Say(tr("Cannot save the snapshot to\n%1\n%2").arg(Q(path), Q(why)));
}

void MainWindow::PlayNeighbour(int delta) {
    const int row = SelectedRow();
    const int target = row + delta;
    if (row < 0 || target < 0 || target >= list_->rowCount())
        return;
    // Selecting already stops playback through the selection signal. PlayPreview then loads the
    // new row's job because it differs from loadedJob_.
    SelectRow(target);
    StopPreview();
    PlayPreview();
}

void MainWindow::OnGraphNotify() {
    GraphEvent event;
    // Every queued event is taken; playback stops when the file ends or the graph aborts.
    while (player_.TakeEvent(event)) {
        if (event.code == kEventComplete || event.code == kEventErrorAbort)
            StopPreview();
    }
}

// ---------------------------------------------------------------- events

bool MainWindow::event(QEvent* event) {
    // The player's notification event type is handled here and never passed to the base class.
    if (event->type() == kGraphNotifyEvent) {
        OnGraphNotify();
        return true;
    }
    return SkinDialog::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier)) {
            // Ctrl+Tab moves forward; Ctrl+Shift+Tab or Ctrl+Backtab moves back. The key is
            // consumed so the list never sees it.
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return SkinDialog::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // Playing pauses; paused, stopped or nothing loaded goes to PlayPreview, which resumes or
        // loads the target job.
        if (player_.HasGraph() && !player_.IsPaused() && !player_.IsStopped())
            PausePreview();
        else
            PlayPreview();
        return;
    }
    SkinDialog::keyPressEvent(event);
}

void MainWindow::timerEvent(QTimerEvent* event) {
    // Only the position timer is handled here; any other timer goes to the base class.
    if (event->timerId() == positionTimer_.timerId()) {
        OnPositionTimer();
        return;
    }
    SkinDialog::timerEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime && mime->hasUrls()) {
        // One local file among the URLs is enough to accept the drag.
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
        }
    }
    event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    if (const QMimeData* mime = event->mimeData()) {
        // URLs that are not local files are dropped silently.
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) {
                // The encoded path keeps a name's bytes, UTF-8 or not.
                const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
                // Empty paths and paths with a null byte are left out, since neither can name a
                // file.
                if (!path.isEmpty() && !path.contains('\0')) paths.push_back(path.toStdString());
            }
    }
    if (paths.empty()) {
        // With no usable path the drop is refused.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    AddFiles(paths);
}

}  // namespace reel
