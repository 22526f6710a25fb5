#include "dialogs/MediaPropertiesDialog.h"

#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"
#include "controls/SkinLayout.h"
#include "dialogs/DialogControls.h"
#include "dialogs/DialogText.h"

namespace reel {

MediaPropertiesDialog::MediaPropertiesDialog(const StreamInfo& info, QWidget* parent) : SkinDialog(parent) {
    setWindowTitle(QStringLiteral("Properties"));
    if (!SetSkin(QStringLiteral("propertiesbk.png")))
        resize(layout::kPropertiesSize);

    auto* title = new SkinLabel(QStringLiteral("Properties"), this);
    title->setGeometry(layout::kTitleText);
    title->hide();
    statics_[kIdTitle] = title;

    const StreamTexts t = DescribeStreams(info);
    auto text = [](const std::string& s) { return QString::fromStdString(s); };
    statics_[kIdVideoHeading] = AddLabel(this, QStringLiteral("Video Information"), {61, 47, 150, 12});
    statics_[kIdAudioHeading] = AddLabel(this, QStringLiteral("Audio Information"), {61, 217, 150, 12});
    // Each label is centred on its place and shares its value's line.
    const struct {
        int labelId;
        const char* label;
        QRect labelAt;
        int valueId;
        QString value;
        QRect valueAt;
    } rows[] = {
        {kIdResolutionLabel, "Resolution", {110, 87, 60, 12}, kIdResolution, text(t.resolution), {270, 87, 200, 15}},
        {kIdVideoBitRateLabel, "Video Bitrate", {98, 112, 100, 12}, kIdVideoBitRate, text(t.videoBitRate),
         {270, 112, 200, 15}},
        {kIdFrameRateLabel, "Frame Rate", {104, 137, 85, 12}, kIdFrameRate, text(t.frameRate), {270, 137, 200, 15}},
        {kIdAspectRatioLabel, "Aspect Ratio", {98, 161, 90, 12}, kIdAspectRatio, {}, {270, 161, 200, 15}},
        {kIdAudioBitRateLabel, "Audio Bitrate", {98, 256, 100, 12}, kIdAudioBitRate, text(t.audioBitRate),
         {270, 256, 200, 15}},
        {kIdSampleRateLabel, "Audio Sample Rate", {70, 285, 120, 12}, kIdSampleRate, text(t.sampleRate),
         {270, 285, 200, 15}},
        {kIdChannelsLabel, "Channels", {116, 313, 47, 12}, kIdChannels, text(t.channels), {270, 313, 200, 15}},
    };
    for (const auto& r : rows) {
        const QRect line(r.labelAt.left(), r.valueAt.top(), r.labelAt.width(), r.valueAt.height());
        statics_[r.labelId] = AddLabel(this, QString::fromUtf8(r.label), line, Qt::AlignHCenter);
        statics_[r.valueId] = AddLabel(this, r.value, r.valueAt);
    }

    buttons_[kIdOk] = AddSkinButton(this, "ok2.png", 488, 405, QStringLiteral("OK"));
    buttons_[kIdClose] = AddSkinButton(this, "close.png", 561, 6, QStringLiteral("Close"));
    connect(buttons_[kIdOk], &SkinButton::clicked, this, &MediaPropertiesDialog::accept);
    connect(buttons_[kIdClose], &SkinButton::clicked, this, &MediaPropertiesDialog::reject);
    CenterOnScreen();
}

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
