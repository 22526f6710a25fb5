// How the three dialogs look: labels whose text fits, the open page's panel
// drawn where it belongs, and each dialog grabbed into
// <build>/tests/dialog-shots/ for a person to look at.
#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"
#include "controls/Skin.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/MediaPropertiesDialog.h"
#include "dialogs/ProfileSettingsDialog.h"
#include "dialogs/DialogControls.h"
#include "platform/FakeServices.h"
#include "tests/app/AppTestSupport.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/SettingsFixture.h"

#include <QDir>
#include <QImage>

namespace reel {
namespace {

// When the text is wider and the font is taller than the given place, the rectangle grows to the
// text's advance plus 2 and to the font's height. Horizontally it is anchored by the alignment;
// vertically it is centred on the place. A place that already has room is returned unchanged.
TEST(FitLabelRectTest, GrowsAWideTextFromItsAnchorAndATallFontAroundTheMiddle) {
    const QFontMetrics metrics(SkinFont(12));
    const QString text = QStringLiteral("Audio Sample Rate");
    const int need = metrics.horizontalAdvance(text) + 2;
    const QRect place(100, 50, 40, 10);
    // These preconditions make sure both growth paths are taken; if this font fitted, the test
    // would stop here instead of passing without testing anything.
    ASSERT_GT(need, place.width());
    ASSERT_GT(metrics.height(), place.height());

    const QRect left = FitLabelRect(metrics, text, place, Qt::AlignLeft);
    const QRect centre = FitLabelRect(metrics, text, place, Qt::AlignHCenter);
    const QRect right = FitLabelRect(metrics, text, place, Qt::AlignRight);
    for (const QRect& r : {left, centre, right}) {
        EXPECT_EQ(r.width(), need);
        EXPECT_EQ(r.height(), metrics.height());
        // One pixel of slack is allowed, because centring an odd difference in size has to round.
        EXPECT_LE(std::abs(r.center().y() - place.center().y()), 1);
    }
    EXPECT_EQ(left.left(), place.left());
    EXPECT_LE(std::abs(centre.center().x() - place.center().x()), 1);
    EXPECT_EQ(right.right(), place.right());

    const QRect roomy(10, 10, 300, 30);
    EXPECT_EQ(FitLabelRect(metrics, text, roomy, Qt::AlignLeft), roomy);
}

// Every label shown whole: its text fits its width, lies inside the window
// and no other control covers it.
void ExpectLabelsFit(const QWidget& dialog) {
    // Only direct children are used as possible coverers, and other labels are skipped, so only
    // non-label controls count as covering a label.
    const auto children = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const SkinLabel* label : dialog.findChildren<SkinLabel*>()) {
        if (label->text().isEmpty() || label->isHidden())
            continue;
        const std::string text = label->text().toStdString();
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << text;
        // One pixel of slack is allowed between the font height and the label height.
        EXPECT_LE(metrics.height(), label->height() + 1) << text;
        EXPECT_TRUE(dialog.rect().contains(label->geometry())) << text;
        for (const QWidget* other : children) {
            if (other->isHidden() || qobject_cast<const SkinLabel*>(other))
                continue;
            EXPECT_FALSE(other->geometry().intersects(label->geometry()))
                << text << " under a " << other->metaObject()->className();
        }
    }
}

void Save(QWidget& w, const QString& name) {
    const QString dir = QString::fromStdString(test::BuildDir()) + QStringLiteral("/tests/dialog-shots");
    QDir().mkpath(dir);
    // A failed save is recorded as a test failure but does not stop the test, so the layout checks
    // still count.
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + name)) << name.toStdString();
}

class DialogLookTest : public ::testing::Test {
protected:
    // fake_ is declared before installed_, so it is built before the services are installed and
    // outlives their removal.
    FakeServices fake_;
    ScopedServices installed_{fake_};
};

TEST_F(DialogLookTest, PreferencesDrawTheOpenPagesPanelAndFitTheirLabels) {
    PreferencesDialog d;
    test::Show(d);
    ExpectLabelsFit(d);
    Save(d, QStringLiteral("preferences-general.png"));

    // A point of each panel that no control covers shows that panel.
    SkinPicture general, options;
    ASSERT_TRUE(general.Load(QStringLiteral("generalbk.png")));
    ASSERT_TRUE(options.Load(QStringLiteral("optionsbk.png")));
    // A point inside the panel that no control covers; subtracting kPanelAt turns it into
    // coordinates within the panel picture.
    const QPoint inPanel(500, 370);
    const QPoint at = inPanel - PreferencesDialog::kPanelAt;
    // The dialog is grabbed again on each call, so after the page switch the pixel reflects the
    // newly opened page. Both sides are converted to RGB32, so the pixels compare in the same
    // format.
    auto shown = [&] { return d.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(inPanel); };
    const QRgb generalPixel = general.scale1().convertToFormat(QImage::Format_RGB32).pixel(at);
    EXPECT_EQ(shown(), generalPixel);

    test::Click(d.Button(PreferencesDialog::kIdOptions));
    ExpectLabelsFit(d);
    EXPECT_EQ(shown(), options.scale1().convertToFormat(QImage::Format_RGB32).pixel(at));
    Save(d, QStringLiteral("preferences-options.png"));
}

TEST_F(DialogLookTest, SettingsAndPropertiesFitTheirLabels) {
    // The catalog is shared process-wide, so it is filled for the settings dialog and cleared
    // again afterwards to keep other tests from seeing these profiles.
    ProfileCatalog::Instance().Clear();
    for (uint32_t id = 0; id < 3; ++id)
        ProfileCatalog::Instance().Append(test::ListedProfile(id));
    {
        // The inner block destroys the dialog before the catalog it was built from is cleared.
        ProfileSettingsDialog d(test::ListedProfile(1));
        test::Show(d);
        ExpectLabelsFit(d);
        Save(d, QStringLiteral("settings.png"));
    }
    ProfileCatalog::Instance().Clear();

    // Value-initialised, so every field not set below is zero.
    StreamInfo info{};
    info.hasVideo = 1;
    info.width = 640;
    info.height = 480;
    info.videoBitRate = 1500000;
    info.frameRateX1000 = 25000;
    info.hasAudio = 1;
    info.audioBitRate = 128000;
    info.sampleRate = 44100;
    info.channels = 2;
    MediaPropertiesDialog d(info);
    test::Show(d);
    ExpectLabelsFit(d);
    // Each label shares its value's line.
    const int rows[][2] = {{MediaPropertiesDialog::kIdResolutionLabel, MediaPropertiesDialog::kIdResolution},
                           {MediaPropertiesDialog::kIdChannelsLabel, MediaPropertiesDialog::kIdChannels}};
    // Each label must sit on the same line as its value, which means their vertical centres must
    // be equal.
    for (const auto& row : rows)
        EXPECT_EQ(d.Static(row[0])->geometry().center().y(), d.Static(row[1])->geometry().center().y());
    Save(d, QStringLiteral("properties.png"));
}

}  // namespace
}  // namespace reel
