#include "dialogs/ProfileSettingsDialog.h"

#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"
#include "controls/SkinLayout.h"
#include "dialogs/DialogControls.h"
#include "dialogs/DialogText.h"
#include "platform/Services.h"
#include "platform/Text.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <cstring>

namespace reel {
namespace {

namespace S = layout::settings;

void Say(const char* text) { GetServices().ShowMessage(text); }

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
std::u16string U16(const std::string& text) { return ToUtf16(text); }

// One value list: its control, whether it belongs to the video part, its
// choice list in a profile, and its place (row of its card).
struct ValueList {
    int id;
    bool video;
    int row;
    const char* label;
    std::u16string_view (*choices)(const Profile&);
};

const ValueList kLists[] = {
    {ProfileSettingsDialog::kIdResolution, true, 0, "Resolution:", [](const Profile& p) { return FieldText(p.Resolutions); }},
    {ProfileSettingsDialog::kIdFrameRate, true, 1, "Frame Rate:", [](const Profile& p) { return FieldText(p.FrameRates); }},
    {ProfileSettingsDialog::kIdVideoCodec, true, 2, "Encoder:", [](const Profile& p) { return FieldText(p.VideoCodecs); }},
    {ProfileSettingsDialog::kIdVideoBitRate, true, 3, "Bitrate:",
     [](const Profile& p) { return FieldText(p.VideoBitRates); }},
    {ProfileSettingsDialog::kIdSampleRate, false, 0, "Sample Rate:",
     [](const Profile& p) { return FieldText(p.SampleRates); }},
    {ProfileSettingsDialog::kIdChannels, false, 1, "Channels:", [](const Profile& p) { return FieldText(p.Channels); }},
    {ProfileSettingsDialog::kIdAudioCodec, false, 2, "Encoder:", [](const Profile& p) { return FieldText(p.AudioCodecs); }},
    {ProfileSettingsDialog::kIdAudioBitRate, false, 3, "Bitrate:",
     [](const Profile& p) { return FieldText(p.AudioBitRates); }},
};

const ValueList& ListOf(int id) {
    for (const ValueList& l : kLists)
        if (l.id == id)
            return l;
    return kLists[0];
}

// Selects the entry showing exactly `label`; no selection when it is empty
// or absent.
void SelectLabel(QComboBox* box, const std::u16string& label) {
    box->setCurrentIndex(label.empty() ? -1 : box->findText(Q(label), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

}  // namespace

ProfileSettingsDialog::ProfileSettingsDialog(const Profile& profile, QWidget* parent) : SkinDialog(parent), profile_(profile) {
    setWindowTitle(QStringLiteral("Settings"));
    if (!SetSkin(QStringLiteral("setdlgbk.png")))
        resize(S::kSize);
    CreateControls();
    FillPresets();
    CenterOnScreen();
}

void ProfileSettingsDialog::CreateControls() {
    auto* title = new SkinLabel(QStringLiteral("Settings"), this);
    title->setFont(SkinFont(13, QFont::DemiBold));
    title->setGeometry(layout::kTitleText);
    title->TakeBackground();
    title->setObjectName(QStringLiteral("title"));

    AddLabel(this, QStringLiteral("Format PreSet:"), S::kPresetLabel);
    auto* preset = new QComboBox(this);
    preset->setFont(SkinFont(12));
    preset->setGeometry(S::kPreset);
    preset->setAccessibleName(QStringLiteral("Format preset"));
    boxes_[kIdPreset] = preset;
    connect(preset, &QComboBox::activated, this, &ProfileSettingsDialog::ChoosePreset);

    for (const QRect& card : {S::kVideoCard, S::kAudioCard}) {
        // The heading sits beside the card's accent bar (top + 9, 14 high).
        const QRect heading(card.left() + 14, card.top() + 16 - 10, 100, 20);
        AddLabel(this, card == S::kVideoCard ? QStringLiteral("Video") : QStringLiteral("Audio"), heading);
    }
    for (const ValueList& l : kLists) {
        const int top = S::kRowTop[l.row];
        AddLabel(this, QString::fromUtf8(l.label),
                 {l.video ? S::kVideoLabelX : S::kAudioLabelX, top, S::kLabelWidth, S::kRowHeight});
        auto* box = new QComboBox(this);
        box->setFont(SkinFont(12));
        box->setGeometry(l.video ? S::kVideoControlX : S::kAudioControlX, top, S::kControlWidth, S::kRowHeight);
        box->setAccessibleName((l.video ? QStringLiteral("Video ") : QStringLiteral("Audio ")) +
                               QString::fromUtf8(l.label).remove(QLatin1Char(':')).trimmed().toLower());
        if (l.id == kIdResolution) {
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->lineEdit()->setFont(SkinFont(12));
        }
        boxes_[l.id] = box;
    }

    AddLabel(this, QStringLiteral("Help"), S::kHelpHeading);
    auto* help = new QLabel(
        QStringLiteral("Set Video Bitrate (in/kbps),it would help you adjust the video quality."), this);
    help->setFont(SkinFont(12));
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    help->setGeometry(S::kHelpText);

    const struct {
        int id;
        const char* image;
        QPoint at;
        const char* tip;
    } buttons[] = {
        {kIdDelete, "delete.png", S::kDelete, "Deleting profiles is not available"},
        {kIdDefault, "default.png", S::kDefault, "Put back the values of the chosen preset"},
        {kIdSaveAs, "save as.png", S::kSaveAs, "Saving profiles is not available"},
        {kIdOk, "ok2.png", S::kOk, "OK"},
        {kIdCancel, "cancel.png", S::kCancel, "Cancel"},
        {kIdClose, "close.png", S::kClose, "Close"},
    };
    for (const auto& b : buttons)
        buttons_[b.id] = AddSkinButton(this, b.image, b.at.x(), b.at.y(), QString::fromUtf8(b.tip));
    // The catalog is read-only: nothing to delete a profile from or save one to.
    buttons_[kIdDelete]->setEnabled(false);
    buttons_[kIdSaveAs]->setEnabled(false);
    connect(buttons_[kIdOk], &SkinButton::clicked, this, &ProfileSettingsDialog::accept);
    connect(buttons_[kIdCancel], &SkinButton::clicked, this, &ProfileSettingsDialog::reject);
    connect(buttons_[kIdClose], &SkinButton::clicked, this, &ProfileSettingsDialog::reject);
    connect(buttons_[kIdDefault], &SkinButton::clicked, this, [this] {
        if (boxes_[kIdPreset]->currentIndex() >= 0)
            ChoosePreset(boxes_[kIdPreset]->currentIndex());
    });
}

QComboBox* ProfileSettingsDialog::Box(int id) const {
    const auto it = boxes_.find(id);
    return it == boxes_.end() ? nullptr : it->second;
}

SkinButton* ProfileSettingsDialog::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void ProfileSettingsDialog::FillPresets() {
    QComboBox* preset = boxes_[kIdPreset];
    int row = -1;
    ProfileCatalog::Instance().ForEach([&](const Profile& p) {
        preset->addItem(Q(FieldText(p.ProfileName)), uint(p.id));
        if (row < 0 && p.id == profile_.id)
            row = preset->count() - 1;
    });
    if (preset->count() == 0)
        return;
    preset->setCurrentIndex(row >= 0 ? row : 0);
    ShowProfile();
}

void ProfileSettingsDialog::ChoosePreset(int row) {
    QComboBox* preset = boxes_[kIdPreset];
    Profile chosen;
    if (row < 0 || !ProfileCatalog::Instance().FindProfile(preset->itemData(row).toUInt(), chosen)) {
        Say("Conn`t get format");
        // The list goes back to the profile the values still come from.
        const int shown = preset->findData(uint(profile_.id));
        if (shown >= 0)
            preset->setCurrentIndex(shown);
        return;
    }
    profile_ = chosen;
    ShowProfile();
}

void ProfileSettingsDialog::ShowProfile() {
    const OutputSettings& s = profile_.settings;
    for (const ValueList& l : kLists) {
        QComboBox* box = boxes_[l.id];
        box->clear();
        for (const std::u16string& label : ChoiceLabels(l.choices(profile_)))
            box->addItem(Q(label));
        box->setCurrentIndex(-1);
        // A part the profile does not have is neither shown nor read back.
        box->setEnabled(l.video ? s.videoOn != 0 : s.audioOn != 0);
    }
    auto show = [&](int id, const std::u16string& value) {
        SelectLabel(boxes_[id], LabelForValue(ListOf(id).choices(profile_), value));
    };
    if (s.videoOn) {
        QComboBox* resolution = boxes_[kIdResolution];
        const QString size = Q(FormatResolution(s.outWidth, s.outHeight));
        resolution->setCurrentIndex(resolution->findText(size, Qt::MatchExactly | Qt::MatchCaseSensitive));
        resolution->setEditText(size);
        show(kIdFrameRate, U16(std::to_string(s.frameRate)));
        show(kIdVideoCodec, U16(std::string(FieldText(s.videoCodecName))));
        show(kIdVideoBitRate, U16(std::to_string(s.videoBitRate)));
    }
    if (s.audioOn) {
        show(kIdSampleRate, U16(std::to_string(s.sampleRate)));
        show(kIdChannels, U16(std::to_string(s.channels)));
        show(kIdAudioCodec, U16(std::string(FieldText(s.audioCodecName))));
        show(kIdAudioBitRate, U16(std::to_string(s.audioBitRate)));
    }
}

bool ProfileSettingsDialog::ReadChoice(int id, std::u16string& value) {
    QComboBox* box = boxes_[id];
    value = ValueForLabel(ListOf(id).choices(profile_), box->currentText().toStdU16String());
    // An encoder name must fit its field whole.
    const bool fits = (id != kIdVideoCodec && id != kIdAudioCodec) ||
                      ToUtf8(value).size() < sizeof(OutputSettings::videoCodecName);
    if (!value.empty() && fits)
        return true;
    Say("error param");
    box->setFocus();
    return false;
}

void ProfileSettingsDialog::accept() {
    OutputSettings& s = profile_.settings;
    std::u16string value;
    if (s.videoOn) {
        int width = 0, height = 0;
        if (!ParseResolution(boxes_[kIdResolution]->currentText().toStdU16String(), width, height)) {
            Say("Resolution Error\r\n");
            boxes_[kIdResolution]->setFocus();
            return;
        }
        s.outWidth = width;
        s.outHeight = height;
        if (!ReadChoice(kIdFrameRate, value))
            return;
        s.frameRate = ParseLeadingInt(value);
        if (!ReadChoice(kIdVideoCodec, value))
            return;
        CopyText(s.videoCodecName, value);
        if (!ReadChoice(kIdVideoBitRate, value))
            return;
        s.videoBitRate = ParseLeadingInt(value);
    }
    if (s.audioOn) {
        if (!ReadChoice(kIdSampleRate, value))
            return;
        s.sampleRate = ParseLeadingInt(value);
        if (!ReadChoice(kIdChannels, value))
            return;
        s.channels = ParseLeadingInt(value);
        if (!ReadChoice(kIdAudioCodec, value))
            return;
        CopyText(s.audioCodecName, value);
        if (!ReadChoice(kIdAudioBitRate, value))
            return;
        s.audioBitRate = ParseLeadingInt(value);
    }
    SkinDialog::accept();
}

}  // namespace reel
