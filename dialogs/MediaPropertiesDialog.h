// The media properties of one job's source file: picture size, video bit
// rate and frame rate, audio bit rate, sample rate and channels, as probed
// for the job (its StreamInfo); and, made with the file's tracks, the audio
// track the job converts and what it does with the subtitle tracks.
//
// The values of a stream the file does not have stay empty; the aspect ratio
// is the picture's display shape (size and sample aspect). The audio list shows every track (number from 1, language,
// codec, channels, title; the file's default marked); the subtitle list
// offers None, Keep (text tracks, when the job's output container carries
// them) and Burn in of each text track (when the output has pictures).
// Choosing another audio track shows that track's own bit rate, sample rate
// and channels at once (the file is probed for it); OK takes the choices as
// shown (ApplyTo); the close button and Escape drop them.
//
//   MediaPropertiesDialog dialog(job, tracks, parent);
//   if (dialog.exec() == QDialog::Accepted) dialog.ApplyTo(job);
#pragma once

#include "controls/SkinDialog.h"
#include "jobs/Job.h"
#include "media/OutputSettings.h"
#include "media/Tracks.h"

#include <map>
#include <optional>
#include <string>

class QComboBox;

namespace reel {

class SkinButton;
class SkinLabel;

class MediaPropertiesDialog : public SkinDialog {
    Q_OBJECT

public:
    enum ControlId : int {
        kIdOk = 1, kIdClose = 1065, kIdTitle = 1070,
        kIdVideoHeading = 1157, kIdAudioHeading = 1160,
        // Labels and their values.
        kIdResolutionLabel = 1156, kIdResolution = 1111,
        kIdVideoBitRateLabel = 1155, kIdVideoBitRate = 1112,
        kIdFrameRateLabel = 1158, kIdFrameRate = 1113,
        kIdAspectRatioLabel = 1159, kIdAspectRatio = 1114,
        kIdAudioBitRateLabel = 1161, kIdAudioBitRate = 1115,
        kIdSampleRateLabel = 1162, kIdSampleRate = 1116,
        kIdChannelsLabel = 1163, kIdChannels = 1117,
        kIdAudioTrackLabel = 1164, kIdSubtitlesLabel = 1165,
    };

    explicit MediaPropertiesDialog(const StreamInfo& info, QWidget* parent = nullptr);
    MediaPropertiesDialog(const Job& job, const TrackList& tracks, QWidget* parent = nullptr);

    // The lists of tracks (null without tracks).
    QComboBox* AudioTracks() const { return audioTracks_; }
    QComboBox* Subtitles() const { return subtitles_; }
    // Puts the chosen tracks into `job` (probing it again for another audio
    // track). True when the job changed.
    bool ApplyTo(Job& job) const;

    // The label or value with control id `id` (null for an unknown id).
    SkinLabel* Static(int id) const;
    // Its text ("" for an unknown id).
    QString Text(int id) const;
    SkinButton* Button(int id) const;

private:
    void Build(const StreamInfo& info);
    void AddTrackLists(const Job& job, const TrackList& tracks);
    void ShowAudio(const StreamInfo& info);
    // The probe of the file for list row `row` (from job.info when it is the
    // job's own track); empty when it fails.
    const std::optional<StreamInfo>& ProbeOfRow(int row);
    void AudioTrackChosen(int row);

    QComboBox* audioTracks_ = nullptr;
    QComboBox* subtitles_ = nullptr;
    int defaultAudio_ = 0;  // the list row of the file's default track
    std::string sourcePath_;
    // Per list row asked for: the file's probe for that track (empty when it
    // failed).
    std::map<int, std::optional<StreamInfo>> audioProbes_;
    std::map<int, SkinLabel*> statics_;
    std::map<int, SkinButton*> buttons_;
};

}  // namespace reel
