/*
 * Shows a skinned properties dialog with a probe's video and audio details as labels and, when
 * made from a Job, adds audio track and subtitle lists. Choosing another audio row probes that
 * track once, caches the result in audioProbes_ by row and refreshes the three audio values.
 * ApplyTo writes the chosen track and subtitle mode back to the job and reports whether any of
 * those settings changed. Labels and buttons are kept in maps by id for Static, Text and Button;
 * Build must run before AddTrackLists, since ShowAudio writes into labels Build made.
 */
#include "dialogs/MediaPropertiesDialog.h"

#include "controls/Skin.h"
#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"
#include "controls/SkinLayout.h"
#include "dialogs/DialogControls.h"
#include "dialogs/DialogText.h"
#include "media/DecodeContext.h"

#include <QComboBox>
#include <QCoreApplication>

#include <algorithm>

namespace reel {

namespace {

// Subtitle list entries: none, keep, or the burnt track's place.
constexpr int kNoSubtitles = -1;
// Both are negative so they never clash with burn entries, whose data is the track's zero-based
// index.
constexpr int kKeepSubtitles = -2;

// A value as the dialog shows it: its words in the user's language, its
// numbers in the locale's convention.
QString Shown(const std::string& text) {
    // The three fixed words are matched exactly and translated; "N Channels" keeps N and
    // translates the rest, e.g. "6 Channels" becomes the translated "%1 Channels" with 6; anything
    // else only has its decimals put in the locale's form.
    static const char* const kWords[] = {
        QT_TRANSLATE_NOOP("reel::MediaPropertiesDialog", "Unknown"),
        QT_TRANSLATE_NOOP("reel::MediaPropertiesDialog", "Channel Mono"),
        QT_TRANSLATE_NOOP("reel::MediaPropertiesDialog", "Channels Stereo"),
    };
    for (const char* word : kWords)
        if (text == word) return QCoreApplication::translate("reel::MediaPropertiesDialog", word);
    const std::string channels = " Channels";
    // The size test needs something before " Channels", so " Channels" alone falls through to
    // LocalDecimals.
    if (text.size() > channels.size() && text.compare(text.size() - channels.size(), channels.size(), channels) == 0)
        return QCoreApplication::translate("reel::MediaPropertiesDialog", "%1 Channels")
            .arg(QString::fromStdString(text.substr(0, text.size() - channels.size())));
    return LocalDecimals(QString::fromStdString(text));
}

}  // namespace

MediaPropertiesDialog::MediaPropertiesDialog(const StreamInfo& info, QWidget* parent) : SkinDialog(parent) {
    Build(info);
}

// sourcePath_ must be set before AddTrackLists, whose probes read it.
MediaPropertiesDialog::MediaPropertiesDialog(const Job& job, const TrackList& tracks, QWidget* parent)
    : SkinDialog(parent) {
    Build(job.info);
    sourcePath_ = job.sourcePath;
    AddTrackLists(job, tracks);
}

void MediaPropertiesDialog::AddTrackLists(const Job& job, const TrackList& tracks) {
    auto combo = [this](const QRect& r) {
        auto* box = new QComboBox(this);
        box->setFont(SkinFont(12));
        box->setGeometry(r);
        return box;
    };
    // Below Channels, ruled like the rows above; the lists end at the rules.
    statics_[kIdAudioTrackLabel] = AddLabel(this, tr("Audio Track"), {104, 341, 85, 15}, Qt::AlignHCenter);
    audioTracks_ = combo({270, 338, 258, 22});
    audioTracks_->setAccessibleName(tr("Audio Track"));
    // Rows are zero-based while job track numbers are one-based; when several tracks are flagged
    // default, the last one sets defaultAudio_.
    for (size_t i = 0; i < tracks.audio.size(); ++i) {
        const AudioTrackInfo& t = tracks.audio[i];
        QString text = QString::fromStdString(DescribeAudioTrack(int(i) + 1, t));
        if (t.isDefault) {
            text += QStringLiteral(" (default)");
            defaultAudio_ = int(i);
        }
        audioTracks_->addItem(text);
    }
    // Track 0 means the default track; e.g. audioTrack 3 selects row 2. std::min keeps a number
    // past the list on the last row; with no rows the index is −1, which leaves nothing selected.
    const int chosen = job.settings.audioTrack > 0 ? job.settings.audioTrack - 1 : defaultAudio_;
    audioTracks_->setCurrentIndex(std::min(chosen, audioTracks_->count() - 1));
    audioTracks_->setEnabled(audioTracks_->count() > 1);
    // The job's own probe stands for the track it converts.
    if (job.info.hasAudio && job.info.audioTrack >= 0) audioProbes_[job.info.audioTrack] = job.info;
    // Connected after the list is filled and set, so building it triggers no probes.
    connect(audioTracks_, &QComboBox::currentIndexChanged, this, &MediaPropertiesDialog::AudioTrackChosen);

    statics_[kIdSubtitlesLabel] = AddLabel(this, tr("Subtitles"), {104, 373, 85, 15}, Qt::AlignHCenter);
    subtitles_ = combo({270, 370, 258, 22});
    subtitles_->setAccessibleName(tr("Subtitles"));
    subtitles_->addItem(tr("None"), kNoSubtitles);
    // Kept tracks are all kept, pictures too: offered only where the output
    // takes every one of them.
    const bool keepable = !tracks.subtitles.empty() &&
                          std::all_of(tracks.subtitles.begin(), tracks.subtitles.end(), [&](const SubtitleTrackInfo& t) {
                              return ContainerKeepsTrack(job.outputName, t);
                          });
    if (keepable) subtitles_->addItem(tr("Keep the subtitle tracks"), kKeepSubtitles);
    // Burn entries need video in both the source and the output settings.
    if (job.info.hasVideo && job.settings.videoOn)
        for (size_t i = 0; i < tracks.subtitles.size(); ++i)
            subtitles_->addItem(
                tr("Burn in ") + QString::fromStdString(DescribeSubtitleTrack(int(i) + 1, tracks.subtitles[i])),
                int(i));
    const int want = job.settings.subtitleMode == SubtitleMode::Keep   ? kKeepSubtitles
                     : job.settings.subtitleMode == SubtitleMode::Burn ? job.settings.subtitleTrack
                                                                       : kNoSubtitles;
    // findData gives −1 when the wanted entry is not in the list (e.g. Keep when tracks are not
    // keepable), and std::max then falls back to row 0, "None".
    subtitles_->setCurrentIndex(std::max(0, subtitles_->findData(want)));
    subtitles_->setEnabled(subtitles_->count() > 1);
}

// Each row is probed at most once; a failed probe, or one that reports another track, is cached as
// an empty optional so it is not retried. ProbeForJob takes the one-based track number.
const std::optional<StreamInfo>& MediaPropertiesDialog::ProbeOfRow(int row) {
    auto it = audioProbes_.find(row);
    if (it == audioProbes_.end()) {
        StreamInfo info{};
        std::optional<StreamInfo> probe;
        if (ProbeForJob(sourcePath_.c_str(), info, row + 1) && info.audioTrack == row) probe = info;
        it = audioProbes_.emplace(row, probe).first;
    }
    return it->second;
}

// Row −1 comes when the list is emptied. A row that cannot be probed shows the texts of an empty
// StreamInfo.
void MediaPropertiesDialog::AudioTrackChosen(int row) {
    if (row < 0) return;
    const std::optional<StreamInfo>& probe = ProbeOfRow(row);
    ShowAudio(probe ? *probe : StreamInfo{});
}

void MediaPropertiesDialog::ShowAudio(const StreamInfo& info) {
    const StreamTexts t = DescribeStreams(info);
    statics_[kIdAudioBitRate]->setText(Shown(t.audioBitRate));
    statics_[kIdSampleRate]->setText(Shown(t.sampleRate));
    statics_[kIdChannels]->setText(Shown(t.channels));
}

bool MediaPropertiesDialog::ApplyTo(Job& job) const {
    if (!audioTracks_ || !subtitles_) return false;
    const Job before = job;
    const int row = audioTracks_->currentIndex();
    // The default track stays "the default" unless another one was chosen.
    const int track = row < 0 || (row == defaultAudio_ && job.settings.audioTrack == 0) ? 0 : row + 1;
    if (track != job.settings.audioTrack) {
        // The probe the dialog showed; a track that could not be probed
        // leaves the job as it was.
        const auto it = audioProbes_.find(row);
        // No cached probe means this row was never shown through AudioTrackChosen, so
        // ChooseAudioTrack sets the track; a cached empty probe changes nothing.
        if (it == audioProbes_.end()) {
            ChooseAudioTrack(job, track);
        } else if (it->second) {
            job.info = *it->second;
            job.settings.audioTrack = track;
        }
    }
    const int subtitles = subtitles_->currentData().toInt();
    job.settings.subtitleMode = subtitles == kNoSubtitles     ? SubtitleMode::None
                                : subtitles == kKeepSubtitles ? SubtitleMode::Keep
                                                              : SubtitleMode::Burn;
    // E.g. data 2 gives Burn with subtitleTrack 2; None and Keep store 0.
    job.settings.subtitleTrack = subtitles >= 0 ? subtitles : 0;
    // Only these three settings count; job.info changes only together with audioTrack.
    return job.settings.audioTrack != before.settings.audioTrack ||
           job.settings.subtitleMode != before.settings.subtitleMode ||
           job.settings.subtitleTrack != before.settings.subtitleTrack;
}

void MediaPropertiesDialog::Build(const StreamInfo& info) {
    setWindowTitle(tr("Properties"));
    // Without the skin image the dialog takes the fixed layout size instead.
    if (!SetSkin(QStringLiteral("propertiesbk.png")))
        resize(layout::kPropertiesSize);

    // The hidden title label exists so Static(kIdTitle) can find it.
    auto* title = new SkinLabel(tr("Properties"), this);
    title->setGeometry(layout::kTitleText);
    title->hide();
    statics_[kIdTitle] = title;

    const StreamTexts t = DescribeStreams(info);
    auto text = [](const std::string& s) { return Shown(s); };
    statics_[kIdVideoHeading] = AddLabel(this, tr("Video Information"), {61, 47, 150, 12});
    statics_[kIdAudioHeading] = AddLabel(this, tr("Audio Information"), {61, 217, 150, 12});
    // Each label is centred on its place and shares its value's line.
    const struct {
        int labelId;
        const char* label;
        QRect labelAt;
        int valueId;
        QString value;
        QRect valueAt;
    } rows[] = {
        {kIdResolutionLabel, QT_TR_NOOP("Resolution"), {110, 87, 60, 12}, kIdResolution, text(t.resolution), {270, 87, 200, 15}},
        {kIdVideoBitRateLabel, QT_TR_NOOP("Video Bitrate"), {98, 112, 100, 12}, kIdVideoBitRate, text(t.videoBitRate),
         {270, 112, 200, 15}},
        {kIdFrameRateLabel, QT_TR_NOOP("Frame Rate"), {104, 137, 85, 12}, kIdFrameRate, text(t.frameRate), {270, 137, 200, 15}},
        {kIdAspectRatioLabel, QT_TR_NOOP("Aspect Ratio"), {98, 161, 90, 12}, kIdAspectRatio, text(t.aspectRatio),
         {270, 161, 200, 15}},
        {kIdAudioBitRateLabel, QT_TR_NOOP("Audio Bitrate"), {98, 256, 100, 12}, kIdAudioBitRate, text(t.audioBitRate),
         {270, 256, 200, 15}},
        {kIdSampleRateLabel, QT_TR_NOOP("Audio Sample Rate"), {70, 285, 120, 12}, kIdSampleRate, text(t.sampleRate),
         {270, 285, 200, 15}},
        {kIdChannelsLabel, QT_TR_NOOP("Channels"), {116, 313, 47, 12}, kIdChannels, text(t.channels), {270, 313, 200, 15}},
    };
    for (const auto& r : rows) {
        // Each label takes its x and width from labelAt but its top and height from the value, so
        // label and value share a line.
        const QRect line(r.labelAt.left(), r.valueAt.top(), r.labelAt.width(), r.valueAt.height());
        statics_[r.labelId] = AddLabel(this, tr(r.label), line, Qt::AlignHCenter);
        statics_[r.valueId] = AddLabel(this, r.value, r.valueAt);
    }

    buttons_[kIdOk] = AddSkinButton(this, "ok2.png", layout::kPropertiesOk.x(), layout::kPropertiesOk.y(),
                                   QStringLiteral("OK"));
    buttons_[kIdClose] = AddSkinButton(this, "close.png", 561, 6, tr("Close"));
    connect(buttons_[kIdOk], &SkinButton::clicked, this, &MediaPropertiesDialog::accept);
    connect(buttons_[kIdClose], &SkinButton::clicked, this, &MediaPropertiesDialog::reject);
    CenterOnScreen();
}


// Null for an unknown id, e.g. the track list labels of a dialog built from a StreamInfo alone.
SkinLabel* MediaPropertiesDialog::Static(int id) const {
    const auto it = statics_.find(id);
    return it == statics_.end() ? nullptr : it->second;
}

QString MediaPropertiesDialog::Text(int id) const {
    const SkinLabel* s = Static(id);
    return s ? s->text() : QString();
}

SkinButton* MediaPropertiesDialog::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

}  // namespace reel
