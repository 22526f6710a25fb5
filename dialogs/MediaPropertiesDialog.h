// The media properties of one job's source file: picture size, video bit
// rate and frame rate, audio bit rate, sample rate and channels, as probed
// when the file was added (the job's StreamInfo). It changes nothing.
//
// The values of a stream the file does not have stay empty, as does the
// aspect ratio. OK, the close button and Escape end it.
//
//   MediaPropertiesDialog dialog(job.info, parent);
//   dialog.exec();
#pragma once

#include "controls/SkinDialog.h"
#include "media/Records.h"

#include <map>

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
    };

    explicit MediaPropertiesDialog(const StreamInfo& info, QWidget* parent = nullptr);

    // The label or value with control id `id` (null for an unknown id).
    SkinLabel* Static(int id) const;
    // Its text ("" for an unknown id).
    QString Text(int id) const;
    SkinButton* Button(int id) const;

private:
    std::map<int, SkinLabel*> statics_;
    std::map<int, SkinButton*> buttons_;
};

}  // namespace reel
