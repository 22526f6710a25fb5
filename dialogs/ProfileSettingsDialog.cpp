/*
 * Builds the profile settings dialog from a table of eight value lists and edits the Profile copy
 * held in profile_. The constructor creates the controls, and FillPresets lists the catalog and
 * selects the working copy. ShowProfile then fills each list through Choices and selects the
 * labels of the stored values. ReadValues goes the other way: it turns each shown label back into
 * a value with ReadChoice and stores it. Choosing a preset, Default, Save as and Delete each
 * replace profile_ and then show it again.
 */
#include "dialogs/ProfileSettingsDialog.h"

#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"
#include "controls/SkinLayout.h"
#include "dialogs/DialogControls.h"
#include "dialogs/DialogText.h"
#include "media/EncoderSettings.h"
#include "platform/Services.h"
#include "platform/Text.h"

#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <cstring>

namespace reel {
namespace {

namespace S = layout::settings;

// Both overloads hand the text to the platform's message service as a std::string; QString text
// goes through toStdString, which gives UTF-8.
void Say(const char* text) { GetServices().ShowMessage(text); }
void Say(const QString& text) { GetServices().ShowMessage(text.toStdString()); }

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
// Used for numbers formatted with std::to_string, so they can be matched against the UTF-16 choice
// lists.
std::u16string U16(const std::string& text) { return ToUtf16(text); }

// One value list: its control, whether it belongs to the video part, its
// choice list in a profile, and its place (row of its card).
struct ValueList {
    // Key in boxes_ and the dialog's control id.
    int id;
    bool video;
    // Index into S::kRowTop. Video and audio rows share the same tops and differ only in their x
    // positions.
    int row;
    // Untranslated text marked with QT_TRANSLATE_NOOP; CreateControls translates it through tr,
    // whose context matches the one given here.
    const char* label;
    // Reads the matching choice-list field of a profile, so one table serves any working copy.
    std::u16string_view (*choices)(const Profile&);
};

// The table's order is the order in which lists are created and filled: video rows 0–3 (size,
// frame rate, encoder, bit rate), then audio rows 0–3.
const ValueList kLists[] = {
    {ProfileSettingsDialog::kIdResolution, true, 0, QT_TRANSLATE_NOOP("reel::ProfileSettingsDialog", "Resolution:"), [](const Profile& p) { return FieldText(p.Resolutions); }},
    {ProfileSettingsDialog::kIdFrameRate, true, 1, QT_TRANSLATE_NOOP("reel::ProfileSettingsDialog", "Frame Rate:"), [](const Profile& p) { return FieldText(p.FrameRates); }},
    {ProfileSettingsDialog::kIdVideoCodec, true, 2, QT_TRANSLATE_NOOP("reel::ProfileSettingsDialog", "Encoder:"), [](const Profile& p) { return FieldText(p.VideoCodecs); }},
    {ProfileSettingsDialog::kIdVideoBitRate, true, 3, QT_TRANSLATE_NOOP("reel::ProfileSettingsDialog", "Bitrate:"),
     [](const Profile& p) { return FieldText(p.VideoBitRates); }},
    {ProfileSettingsDialog::kIdSampleRate, false, 0, QT_TRANSLATE_NOOP("reel::ProfileSettingsDialog", "Sample Rate:"),
     [](const Profile& p) { return FieldText(p.SampleRates); }},
    {ProfileSettingsDialog::kIdChannels, false, 1, QT_TRANSLATE_NOOP("reel::ProfileSettingsDialog", "Channels:"), [](const Profile& p) { return FieldText(p.Channels); }},
    {ProfileSettingsDialog::kIdAudioCodec, false, 2, QT_TRANSLATE_NOOP("reel::ProfileSettingsDialog", "Encoder:"), [](const Profile& p) { return FieldText(p.AudioCodecs); }},
    {ProfileSettingsDialog::kIdAudioBitRate, false, 3, QT_TRANSLATE_NOOP("reel::ProfileSettingsDialog", "Bitrate:"),
     [](const Profile& p) { return FieldText(p.AudioBitRates); }},
};

// Compared literally with the resolution text and with the stored choice lists, and also shown as
// a list entry.
constexpr std::u16string_view kSameAsSource = u"Same as source";

// The video's rate, in the help card above its text.
constexpr QRect kRateLabel{28, 288, 40, 22};
constexpr QRect kRate{72, 288, 200, 22};
constexpr QRect kQualityLabel{284, 288, 56, 22};
constexpr QRect kQuality{344, 288, 64, 22};
// The help line sits directly below the rate row (288 + 22 = 310, plus a small gap).
constexpr QRect kHelpLine{28, 314, 464, 18};

// A list's choices as the dialog offers them: the frame rate and the
// resolution begin with "Same as source" (stored as 0 and 0*0).
std::u16string Choices(const ValueList& l, const Profile& p) {
    // Example: an empty frame-rate list yields just "0$Same as source"; a list that already has a
    // label for value 0 is returned unchanged.
    std::u16string list(l.choices(p));
    std::u16string first;
    // The frame-rate entry pairs value 0 with the label, while the resolution entry is the bare
    // label. Each is added only when the list lacks it.
    if (l.id == ProfileSettingsDialog::kIdFrameRate && LabelForValue(list, u"0").empty())
        first = u"0$" + std::u16string(kSameAsSource);
    else if (l.id == ProfileSettingsDialog::kIdResolution && ValueForLabel(list, kSameAsSource).empty())
        first = kSameAsSource;
    if (first.empty())
        return list;
    // Joined with a comma, with no trailing comma when the profile's own list is empty.
    return list.empty() ? first : first + u"," + list;
}

const ValueList& ListOf(int id) {
    for (const ValueList& l : kLists)
        if (l.id == id)
            return l;
    // An unknown id falls back to the first list (resolution) rather than failing; callers here
    // pass only ids from kLists.
    return kLists[0];
}

// Selects the entry of `label`; no selection when it is empty or absent.
// Each entry shows its label with the locale's decimal point and keeps the
// label itself as its data.
void SelectLabel(QComboBox* box, const std::u16string& label) {
    // findData gives -1 for a label not in the box, so an unmatched stored value also leaves
    // nothing selected.
    box->setCurrentIndex(label.empty() ? -1 : box->findData(Q(label)));
}

// The label of the entry the box shows; the text itself when it is typed.
QString ShownLabel(const QComboBox* box) {
    const int index = box->currentIndex();
    // Comparing the item text with currentText separates a picked entry from edited text in the
    // editable size box. A picked entry gives its undecorated data, while edited text is returned
    // as it stands.
    if (index >= 0 && box->itemText(index) == box->currentText()) return box->itemData(index).toString();
    return box->currentText();
}

}  // namespace

ProfileSettingsDialog::ProfileSettingsDialog(const Profile& profile, QWidget* parent) : SkinDialog(parent), profile_(profile) {
    // The default asker is a modal text input: OK returns the text, and Cancel returns nullopt.
    // SetNameAsker can replace it.
    askName_ = [this](const std::string& suggested) -> std::optional<std::string> {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("Save as"), tr("Profile name:"),
                                                   QLineEdit::Normal, QString::fromStdString(suggested), &ok);
        if (!ok)
            return std::nullopt;
        return name.toStdString();
    };
    setWindowTitle(tr("Settings"));
    // If the skin image does not load, the dialog falls back to the layout's fixed size.
    if (!SetSkin(QStringLiteral("setdlgbk.png")))
        resize(S::kSize);
    // CreateControls must come first: FillPresets fills boxes_ and, through ShowProfile, uses
    // buttons_ and quality_.
    CreateControls();
    FillPresets();
    CenterOnScreen();
}

void ProfileSettingsDialog::CreateControls() {
    auto* title = new SkinLabel(tr("Settings"), this);
    title->setFont(SkinFont(13, QFont::DemiBold));
    title->setGeometry(layout::kTitleText);
    title->TakeBackground();
    title->setObjectName(QStringLiteral("title"));

    AddLabel(this, tr("Format PreSet:"), S::kPresetLabel);
    auto* preset = new QComboBox(this);
    preset->setFont(SkinFont(12));
    preset->setGeometry(S::kPreset);
    preset->setAccessibleName(tr("Format preset"));
    boxes_[kIdPreset] = preset;
    connect(preset, &QComboBox::activated, this, &ProfileSettingsDialog::ChoosePreset);

    for (const QRect& card : {S::kVideoCard, S::kAudioCard}) {
        // The heading sits beside the card's accent bar (top + 9, 14 high).
        const QRect heading(card.left() + 14, card.top() + 16 - 10, 100, 20);
        AddLabel(this, card == S::kVideoCard ? tr("Video") : tr("Audio"), heading);
    }
    for (const ValueList& l : kLists) {
        const int top = S::kRowTop[l.row];
        AddLabel(this, tr(l.label),
                 {l.video ? S::kVideoLabelX : S::kAudioLabelX, top, S::kLabelWidth, S::kRowHeight});
        auto* box = new QComboBox(this);
        box->setFont(SkinFont(12));
        box->setGeometry(l.video ? S::kVideoControlX : S::kAudioControlX, top, S::kControlWidth, S::kRowHeight);
        // Example: the video encoder list is named "Video encoder"; the label loses its colon, its
        // spaces and its capital.
        box->setAccessibleName((l.video ? tr("Video ") : tr("Audio ")) +
                               tr(l.label).remove(QLatin1Char(':')).trimmed().toLower());
        // Only the size list is editable, so a size outside the list can be typed. NoInsert keeps
        // typed text out of the entries.
        if (l.id == kIdResolution) {
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->lineEdit()->setFont(SkinFont(12));
        }
        boxes_[l.id] = box;
    }
    // activated fires only on a user's pick, so picking an encoder resets the quality range and
    // value, while ShowProfile's programmatic selection leaves a stored quality alone.
    connect(boxes_[kIdVideoCodec], &QComboBox::activated, this, [this] { ShowQualityScale(true); });

    AddLabel(this, tr("Help"), S::kHelpHeading);
    AddLabel(this, tr("Rate:"), kRateLabel);
    auto* rate = new QComboBox(this);
    rate->setFont(SkinFont(12));
    rate->setGeometry(kRate);
    rate->setAccessibleName(tr("Video rate"));
    // Row order follows RateRow: 0 average, 1 two passes, 2 constant quality.
    rate->addItems({tr("Average bit rate"), tr("Average bit rate, two passes"),
                    tr("Constant quality")});
    boxes_[kIdRateMode] = rate;
    AddLabel(this, tr("Quality:"), kQualityLabel);
    quality_ = new QSpinBox(this);
    quality_->setFont(SkinFont(12));
    quality_->setGeometry(kQuality);
    quality_->setAccessibleName(tr("Video quality, lower is better"));
    quality_->setToolTip(tr("On the encoder's own scale: lower is better, higher makes smaller files"));
    // The quality box is usable only for constant quality while the video encoder list is enabled,
    // that is while the profile has video.
    connect(rate, &QComboBox::currentIndexChanged, this,
            [this](int row) { quality_->setEnabled(row == kConstantQuality && boxes_[kIdVideoCodec]->isEnabled()); });
    auto* help = new QLabel(
        tr("Set Video Bitrate (in/kbps),it would help you adjust the video quality."), this);
    help->setFont(SkinFont(12));
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    help->setGeometry(kHelpLine);

    const struct {
        int id;
        const char* image;
        QPoint at;
        const char* tip;
    } buttons[] = {
        {kIdDelete, "delete.png", S::kDelete, "Delete this profile of yours"},
        {kIdDefault, "default.png", S::kDefault, "Put back the values of the chosen preset"},
        {kIdSaveAs, "save as.png", S::kSaveAs, "Save these values as a profile of your own"},
        {kIdOk, "ok2.png", S::kOk, "OK"},
        {kIdCancel, "cancel.png", S::kCancel, "Cancel"},
        {kIdClose, "close.png", S::kClose, "Close"},
    };
    for (const auto& b : buttons)
        buttons_[b.id] = AddSkinButton(this, b.image, b.at.x(), b.at.y(), QString::fromUtf8(b.tip));
    // Only the user's own profiles can be deleted.
    buttons_[kIdDelete]->setEnabled(false);
    // OK goes through the overridden accept, which validates first. Cancel and the close button
    // reject without reading any control.
    connect(buttons_[kIdSaveAs], &SkinButton::clicked, this, &ProfileSettingsDialog::SaveAs);
    connect(buttons_[kIdDelete], &SkinButton::clicked, this, &ProfileSettingsDialog::DeleteProfile);
    connect(buttons_[kIdOk], &SkinButton::clicked, this, &ProfileSettingsDialog::accept);
    connect(buttons_[kIdCancel], &SkinButton::clicked, this, &ProfileSettingsDialog::reject);
    connect(buttons_[kIdClose], &SkinButton::clicked, this, &ProfileSettingsDialog::reject);
    connect(buttons_[kIdDefault], &SkinButton::clicked, this, [this] {
        // Reloads the selected preset from the catalog, discarding edits not yet stored; with no
        // selection it does nothing.
        if (boxes_[kIdPreset]->currentIndex() >= 0)
            ChoosePreset(boxes_[kIdPreset]->currentIndex());
    });
}

QComboBox* ProfileSettingsDialog::Box(int id) const {
    // Uses find, not operator[], so an unknown id returns null instead of adding a map entry.
    const auto it = boxes_.find(id);
    return it == boxes_.end() ? nullptr : it->second;
}

SkinButton* ProfileSettingsDialog::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void ProfileSettingsDialog::FillPresets() {
    QComboBox* preset = boxes_[kIdPreset];
    preset->clear();
    int row = -1;
    ProfileCatalog::Instance().ForEach([&](const Profile& p) {
        // The profile id is the item data, so ChoosePreset and the lookups can find a profile
        // whatever its name.
        preset->addItem(Q(FieldText(p.ProfileName)), uint(p.id));
        if (row < 0 && p.id == profile_.id)
            row = preset->count() - 1;
    });
    // An empty catalog leaves the value lists as they are.
    if (preset->count() == 0)
        return;
    // If the working copy is not in the catalog, the first entry is selected, but profile_ is not
    // replaced, so the values shown are still the working copy's.
    preset->setCurrentIndex(row >= 0 ? row : 0);
    ShowProfile();
}

void ProfileSettingsDialog::ChoosePreset(int row) {
    QComboBox* preset = boxes_[kIdPreset];
    Profile chosen;
    // A negative row, or an id the catalog no longer has, is refused.
    if (row < 0 || !ProfileCatalog::Instance().FindProfile(preset->itemData(row).toUInt(), chosen)) {
        Say(tr("Conn`t get format"));
        // The list goes back to the profile the values still come from.
        const int shown = preset->findData(uint(profile_.id));
        if (shown >= 0)
            preset->setCurrentIndex(shown);
        return;
    }
    // The whole working copy is replaced, so edits not yet stored by OK are lost.
    profile_ = chosen;
    ShowProfile();
}

void ProfileSettingsDialog::ShowProfile() {
    // Re-checked each time a profile is shown, so Delete follows the working copy.
    buttons_[kIdDelete]->setEnabled(ProfileCatalog::Instance().IsUserProfile(profile_.id));
    const OutputSettings& s = profile_.settings;
    for (const ValueList& l : kLists) {
        QComboBox* box = boxes_[l.id];
        box->clear();
        for (const std::u16string& label : ChoiceLabels(Choices(l, profile_)))
            box->addItem(LocalDecimals(Q(label)), Q(label));
        // Starting at -1 means a stored value whose label is not in the list shows no selection.
        box->setCurrentIndex(-1);
        // A part the profile does not have is neither shown nor read back.
        box->setEnabled(l.video ? s.videoOn != 0 : s.audioOn != 0);
    }
    auto show = [&](int id, const std::u16string& value) {
        SelectLabel(boxes_[id], LabelForValue(Choices(ListOf(id), profile_), value));
    };
    if (s.videoOn) {
        QComboBox* resolution = boxes_[kIdResolution];
        // 0 by 0 is the stored form of Same as source. setEditText after the lookup puts the size
        // into the edit field even when no entry has it.
        const bool same = s.outWidth == 0 && s.outHeight == 0;
        const QString size = same ? Q(kSameAsSource) : Q(FormatResolution(s.outWidth, s.outHeight));
        resolution->setCurrentIndex(resolution->findData(size));
        resolution->setEditText(size);
        show(kIdFrameRate, U16(std::to_string(s.frameRate)));
        show(kIdVideoCodec, U16(std::string(FieldText(s.videoCodecName))));
        show(kIdVideoBitRate, U16(std::to_string(s.videoBitRate)));
    }
    QComboBox* rate = boxes_[kIdRateMode];
    rate->setEnabled(s.videoOn != 0);
    // Example: an average-rate profile with twoPass set selects row 1; constant quality takes
    // precedence over twoPass.
    rate->setCurrentIndex(s.rateMode == RateMode::ConstantQuality ? kConstantQuality : s.twoPass ? kTwoPasses : kAverage);
    // QSpinBox clamps a value to its current range, so the range is set first and a stored quality
    // is put in only afterwards. For a constant-quality profile no standard value is written,
    // which keeps the stored one.
    ShowQualityScale(s.rateMode != RateMode::ConstantQuality);
    if (s.rateMode == RateMode::ConstantQuality) quality_->setValue(s.quality);
    // Set again here because currentIndexChanged fires only when the row actually changes, so the
    // lambda from CreateControls may not have run.
    quality_->setEnabled(s.videoOn && rate->currentIndex() == kConstantQuality);
    if (s.audioOn) {
        show(kIdSampleRate, U16(std::to_string(s.sampleRate)));
        show(kIdChannels, U16(std::to_string(s.channels)));
        show(kIdAudioCodec, U16(std::string(FieldText(s.audioCodecName))));
        show(kIdAudioBitRate, U16(std::to_string(s.audioBitRate)));
    }
}

bool ProfileSettingsDialog::ReadChoice(int id, std::u16string& value) {
    QComboBox* box = boxes_[id];
    // The label is mapped back through the working copy's choice list, so a label that is not in
    // that list gives an empty value.
    value = ValueForLabel(Choices(ListOf(id), profile_), ShownLabel(box).toStdU16String());
    // An encoder name must fit its field whole.
    const bool fits = (id != kIdVideoCodec && id != kIdAudioCodec) ||
                      ToUtf8(value).size() < sizeof(OutputSettings::videoCodecName);
    if (!value.empty() && fits)
        return true;
    Say("error param");
    // Focus moves to the list whose value was refused, so the user lands on it.
    box->setFocus();
    return false;
}

void ProfileSettingsDialog::ShowQualityScale(bool standard) {
    // Reads the encoder from the list's shown text, before anything is stored, so the scale
    // follows the encoder just picked.
    const std::u16string codec =
        ValueForLabel(Choices(ListOf(kIdVideoCodec), profile_), boxes_[kIdVideoCodec]->currentText().toStdU16String());
    const QualityScale* scale = QualityScaleFor(ToUtf8(codec));
    // An encoder without a scale gets the range 0..0, so the box can hold only 0.
    quality_->setRange(scale ? scale->lowest : 0, scale ? scale->highest : 0);
    if (standard) quality_->setValue(scale ? scale->standard : 0);
}

bool ProfileSettingsDialog::ReadRate() {
    OutputSettings& s = profile_.settings;
    // The encoder comes from the stored settings, not from the list; ReadValues calls this only
    // after ReadChoice has copied the chosen video encoder in.
    const std::string codec(FieldText(s.videoCodecName));
    const int row = boxes_[kIdRateMode]->currentIndex();
    const QualityScale* scale = QualityScaleFor(codec);
    if (row == kConstantQuality && !scale) {
        Say(("The encoder " + codec + " has no constant quality: choose an average bit rate.").c_str());
        boxes_[kIdRateMode]->setFocus();
        return false;
    }
    if (row == kTwoPasses && !TwoPassEncoder(codec)) {
        Say(("The encoder " + codec + " cannot make two passes: choose one pass or constant quality.").c_str());
        boxes_[kIdRateMode]->setFocus();
        return false;
    }
    s.rateMode = row == kConstantQuality ? RateMode::ConstantQuality : RateMode::AverageBitRate;
    s.twoPass = row == kTwoPasses;
    // The quality is stored only for constant quality; other modes keep the previous value in the
    // settings.
    if (row == kConstantQuality) s.quality = quality_->value();
    return true;
}

void ProfileSettingsDialog::accept() {
    // The dialog stays open when ReadValues fails, because it has already shown its message.
    if (ReadValues())
        SkinDialog::accept();
}

void ProfileSettingsDialog::SaveAs() {
    // The shown values first: a wrong one is told as OK tells it.
    if (!ReadValues())
        return;
    // A user profile's own name is offered as the suggestion; shipped profiles get an empty one.
    const std::string suggested = ProfileCatalog::Instance().IsUserProfile(profile_.id)
                                      ? ToUtf8(FieldText(profile_.ProfileName))
                                      : std::string();
    const std::optional<std::string> name = askName_(suggested);
    if (!name)
        return;
    uint32_t id = 0;
    std::string error;
    if (!ProfileCatalog::Instance().SaveUserProfile(profile_, ToUtf16(*name), id, error)) {
        Say(error.c_str());
        return;
    }
    // The working copy is reloaded by the new id, and FillPresets then lists the new profile and
    // selects it, since the ids match.
    ProfileCatalog::Instance().FindProfile(id, profile_);
    FillPresets();
}

void ProfileSettingsDialog::DeleteProfile() {
    ProfileCatalog& catalog = ProfileCatalog::Instance();
    // Returns at once for anything that is not a user profile.
    if (!catalog.IsUserProfile(profile_.id))
        return;
    const std::string question =
        tr("Delete the profile \"%1\"?").arg(Q(FieldText(profile_.ProfileName))).toStdString();
    // Only an answer of 1 goes on; any other return leaves the profile in place.
    if (GetServices().AskYesNo(question) != 1)
        return;
    std::string error;
    if (!catalog.DeleteUserProfile(profile_.id, error)) {
        Say(error.c_str());
        return;
    }
    // The first preset takes its place.
    Profile first;
    bool found = false;
    // ForEach has no early stop, so the found flag keeps only the first profile visited.
    catalog.ForEach([&](const Profile& p) {
        if (!found)
            first = p;
        found = true;
    });
    if (found)
        profile_ = first;
    FillPresets();
}

bool ProfileSettingsDialog::ReadValues() {
    OutputSettings& s = profile_.settings;
    std::u16string value;
    if (s.videoOn) {
        int width = 0, height = 0;
        // The text is trimmed before comparing, so spaces around a typed size are accepted.
        const std::u16string size = ShownLabel(boxes_[kIdResolution]).trimmed().toStdU16String();
        // Same as source skips parsing and leaves width and height at 0, the stored form of that
        // choice.
        if (size != kSameAsSource && !ParseResolution(size, width, height)) {
            Say(tr("Resolution Error\r\n"));
            boxes_[kIdResolution]->setFocus();
            return false;
        }
        s.outWidth = width;
        s.outHeight = height;
        // Each step returns at the first failure, so errors are reported in this order.
        if (!ReadChoice(kIdFrameRate, value))
            return false;
        s.frameRate = ParseLeadingInt(value);
        if (!ReadChoice(kIdVideoCodec, value))
            return false;
        CopyText(s.videoCodecName, value);
        if (!ReadChoice(kIdVideoBitRate, value))
            return false;
        s.videoBitRate = ParseLeadingInt(value);
        // Comes after the encoder was copied in, because ReadRate checks the rate against the
        // stored encoder name.
        if (!ReadRate())
            return false;
    }
    if (s.audioOn) {
        if (!ReadChoice(kIdSampleRate, value))
            return false;
        s.sampleRate = ParseLeadingInt(value);
        if (!ReadChoice(kIdChannels, value))
            return false;
        s.channels = ParseLeadingInt(value);
        if (!ReadChoice(kIdAudioCodec, value))
            return false;
        CopyText(s.audioCodecName, value);
        if (!ReadChoice(kIdAudioBitRate, value))
            return false;
        s.audioBitRate = ParseLeadingInt(value);
    }
    return true;
}

}  // namespace reel
