// Positions on the skin pictures that the windows and tools/skingen share:
// where each background frames an area that a window fills with a control.
// All values are logical window pixels (left, top, width, height).
//
// The positions the windows' own tables fix (buttons, lists, previews) are
// not repeated here; these are the places those tables leave open.
#pragma once

#include <QRect>
#include <QSize>

namespace reel::layout {

// Every skinned window: the band at the top with the title, and where the
// title text starts.
inline constexpr int kTitleBandHeight = 28;
inline constexpr QRect kTitleText{34, 0, 400, 28};

// Main window ("maindlg.png", 800 x 590).
namespace main {
inline constexpr QSize kSize{800, 590};
inline constexpr QRect kPreviewVideo{13, 98, 287, 222};       // video rectangle 13,98 - 300,320
inline constexpr QRect kGettingStarted{311, 91, 481, 316};    // "gettingstarted.png", over the list
inline constexpr QRect kProfileLabel{20, 494, 74, 24};        // "Profile:"
inline constexpr QRect kProfileControl{100, 495, 319, 24};    // the "Profile:" control, "button.bmp" at its left
inline constexpr QRect kOutputLabel{20, 533, 74, 22};         // "Output:"
inline constexpr QRect kMergeCheck{525, 497, 135, 20};        // "Merge into one file"
// "Profile:" and "Output:" are drawn in the picture at kProfileLabel and kOutputLabel.
}  // namespace main

// Conversion run ("convertingbk.png").
namespace converting {
inline constexpr QSize kSize{500, 590};
inline constexpr QRect kPreview{85, 65, 325, 245};            // 85,65 - 410,310
inline constexpr QRect kFileName{20, 322, 380, 20};           // 1027
inline constexpr QRect kCounter{400, 322, 80, 20};            // 1026, right-aligned
inline constexpr QRect kProgressFile{20, 346, 460, 18};       // 1024, "progress1.png"
inline constexpr QRect kProgressTotal{20, 372, 460, 18};      // 1025, "progress2.png"
inline constexpr QRect kElapsedLabel{20, 402, 220, 18};       // 1152
inline constexpr QRect kElapsedValue{250, 402, 160, 18};      // 1116
inline constexpr QRect kRemainingLabel{20, 424, 220, 18};     // 1153
inline constexpr QRect kRemainingValue{250, 424, 160, 18};    // 1117
inline constexpr QRect kConvertedLabel{20, 446, 220, 18};     // 1154
inline constexpr QRect kConvertedValue{250, 446, 160, 18};    // 1104
inline constexpr QRect kShowPreview{20, 476, 460, 18};        // 1023
inline constexpr QRect kShutDown{20, 496, 460, 18};           // 1099
inline constexpr QRect kOpenFolder{20, 516, 460, 18};         // 1100
inline constexpr QRect kPauseButton{330, 548, 72, 28};        // 3 ("Pause2.png"); 1065 ("continue2.png") at the same place
inline constexpr QRect kCancelButton{410, 548, 72, 28};       // 2 ("Cancel.png")
inline constexpr QRect kCloseButton{476, 7, 16, 16};          // 1031 ("close.png")
}  // namespace converting

// Profile settings dialog ("setdlgbk.png").
namespace settings {
inline constexpr QSize kSize{520, 400};
inline constexpr QRect kPresetLabel{20, 44, 96, 22};          // "Format PreSet:"
inline constexpr QRect kPreset{120, 44, 380, 22};             // 1016
// Cards: a label column and a control column each, rows 22 high.
inline constexpr QRect kVideoCard{16, 78, 236, 170};
inline constexpr QRect kAudioCard{268, 78, 236, 170};
inline constexpr int kCardHeading = 86;                        // "Video", "Audio"
inline constexpr int kRowTop[4] = {110, 142, 174, 206};        // Resolution/Sample Rate, Frame Rate/Channels, Encoder, Bitrate
inline constexpr int kVideoLabelX = 28, kVideoControlX = 112;
inline constexpr int kAudioLabelX = 280, kAudioControlX = 366;
inline constexpr int kLabelWidth = 84, kControlWidth = 130, kRowHeight = 22;
inline constexpr QRect kHelpCard{16, 260, 488, 76};
inline constexpr QRect kHelpHeading{28, 266, 120, 18};         // "Help"
inline constexpr QRect kHelpText{28, 286, 464, 40};            // the bit rate hint, word-wrapped
inline constexpr QPoint kDelete{16, 354};                      // 1012 "delete.png"
inline constexpr QPoint kDefault{96, 354};                     // 1013 "default.png"
inline constexpr QPoint kSaveAs{176, 354};                     // 1017 "save as.png"
inline constexpr QPoint kOk{352, 354};                         // 1014 "ok2.png"
inline constexpr QPoint kCancel{432, 354};                     // 1015 "cancel.png"
inline constexpr QPoint kClose{496, 7};                        // 1031 "close.png"
}  // namespace settings

// Media properties dialog ("propertiesbk.png") and preferences
// ("ProferencesDlg.png"): the tables give every position; these are sizes.
inline constexpr QSize kPropertiesSize{584, 470};
inline constexpr QRect kPropertiesAudioCard{40, 208, 504, 202};  // "Audio Information" with its two lists
inline constexpr QPoint kPropertiesOk{488, 425};
inline constexpr QSize kPreferencesSize{582, 450};
inline constexpr QSize kPreferencesPanelSize{540, 305};       // "generalbk.png", "optionsbk.png" at 21,88
inline constexpr QSize kCropSize{800, 600};

// The skinned message box ("messagedlg.png").
namespace message {
inline constexpr QSize kSize{400, 190};
inline constexpr QRect kTitle{14, 0, 340, 28};
inline constexpr QPoint kClose{376, 7};
inline constexpr QRect kIcon{24, 58, 40, 40};
inline constexpr QRect kText{80, 44, 300, 80};
inline constexpr int kButtonTop = 142;                        // buttons 72 x 28, centred, 16 apart
inline constexpr int kButtonGap = 16;
}  // namespace message

// Skinned buttons of the dialogs (ok2, cancel, yes, no, ...): 72 x 28.
inline constexpr QSize kDialogButton{72, 28};

}  // namespace reel::layout
