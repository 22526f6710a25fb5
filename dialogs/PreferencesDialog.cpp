/*
 * Builds the two-page preferences dialog, fills it from the shared Preferences, and writes the
 * values back when OK passes its checks. The constructor draws each page's panel into a copy of
 * the skin. It then creates every control under an id in controls_, and gives each page control a
 * page in pageOf_, before loading the values and showing General. ShowPage toggles controls by
 * pageOf_, paintEvent draws the open page's panel over the skin, and BackgroundPatch hands child
 * controls the matching piece of the composed background. Folder picking, folder opening and
 * messages go through GetServices().
 */
#include "dialogs/PreferencesDialog.h"

#include "platform/Threads.h"

#include "jobs/Preferences.h"
#include "controls/SkinLineEdit.h"
#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"
#include "controls/SkinLayout.h"
#include "dialogs/DialogControls.h"
#include "dialogs/DialogText.h"
#include "platform/Services.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>

namespace reel {
namespace {

void Say(const QString& text) { GetServices().ShowMessage(text.toStdString()); }

// The skin with `panel` drawn in at `at`, at both scales.
SkinPicture Compose(const SkinPicture& skin, const SkinPicture& panel, QPoint at) {
    // Without a skin there is nothing to draw on; the null result makes PageBackground and
    // CreateControls fall back to Skin().
    if (skin.isNull())
        return {};
    auto paint = [&](const QImage& base) {
        QImage out = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in logical coordinates, so the panel lands at the
        // same logical point on the 2x image as on the 1x one.
        out.setDevicePixelRatio(base.devicePixelRatio());
        QPainter p(&out);
        panel.Draw(p, QRect(at, panel.size()), panel.rect());
        return out;
    };
    // The second scale is painted only when the skin has one; otherwise an empty image is passed
    // for it.
    return SkinPicture(paint(skin.scale1()), skin.hasScale2() ? paint(skin.ForScale(2)) : QImage());
}

QComboBox* MakeCombo(QWidget* parent, const QRect& r, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setFont(SkinFont(12));
    box->addItems(items);
    box->setGeometry(r);
    return box;
}

// Selects the item whose text is exactly `text`; no selection when none is.
void SelectExact(QComboBox* box, const QString& text) {
    // findText gives -1 when no item matches, and index -1 clears the selection, which accept then
    // reads as "keep the stored value".
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent) : SkinDialog(parent) {
    setWindowTitle(tr("Preferences"));
    // Without the skin picture the dialog still gets its layout size.
    if (!SetSkin(QStringLiteral("ProferencesDlg.png")))
        resize(layout::kPreferencesSize);
    panels_[kGeneralPage].Load(QStringLiteral("generalbk.png"));
    panels_[kOptionsPage].Load(QStringLiteral("optionsbk.png"));
    // Composed before CreateControls because labels copy their background patches from these
    // pictures when they are made.
    for (int page : {kGeneralPage, kOptionsPage})
        backgrounds_[page] = Compose(Skin(), panels_[page], kPanelAt);
    CreateControls();
    ShowValues();
    page_ = kOptionsPage;  // so that the next call switches
    // ShowPage hides the Options controls, marks the General tab and repaints; it needs the
    // controls and the page_ set above.
    ShowPage(kGeneralPage);
    CenterOnScreen();
}

void PreferencesDialog::CreateControls() {
    // Every button, including OK, Cancel and the tabs shown on both pages, takes its picture
    // against the General background, or against the bare skin when that could not be composed.
    const SkinPicture& bare = backgrounds_[kGeneralPage].isNull() ? Skin() : backgrounds_[kGeneralPage];
    auto button = [&](int id, const char* image, int x, int y, const char* tip) {
        auto* b = new SkinButton(this);
        b->SetImage(QString::fromUtf8(image), x, y, bare);
        b->setToolTip(tr(tip));
        controls_[id] = b;
        return b;
    };
    // Each label gets the piece of its page's composed background under it, copied once here, and
    // is registered on that page.
    auto label = [&](int id, const char* text, QRect r, int page) {
        SkinLabel* l = AddLabel(this, tr(text), r);
        l->SetBackgroundPatch(backgrounds_[page].Copy(l->geometry()));
        controls_[id] = l;
        pageOf_[id] = page;
    };
    auto onPage = [&](int id, QWidget* w, int page) {
        controls_[id] = w;
        pageOf_[id] = page;
    };

    auto* title = new SkinLabel(tr("Preferences"), this);
    title->setGeometry(layout::kTitleText);
    title->hide();
    // The title is not in pageOf_, so ShowPage never touches it and it stays hidden.
    controls_[kIdTitle] = title;

    // The button helper sets no page, so OK, Cancel, close and the two tabs stay visible on both
    // pages.
    SkinButton* ok = button(kIdOk, "ok2.png", 405, 405, QT_TR_NOOP("OK"));
    SkinButton* cancel = button(kIdCancel, "cancel.png", 488, 405, QT_TR_NOOP("Cancel"));
    SkinButton* close = button(kIdClose, "close.png", 559, 6, QT_TR_NOOP("Close"));
    SkinButton* general = button(kIdGeneral, "general.png", 30, 50, QT_TR_NOOP("General"));
    SkinButton* options = button(kIdOptions, "options.png", 116, 50, QT_TR_NOOP("Options"));
    // OK goes through the overridden accept, which may refuse to close; Cancel and close drop
    // every edit.
    connect(ok, &SkinButton::clicked, this, &PreferencesDialog::accept);
    connect(cancel, &SkinButton::clicked, this, &PreferencesDialog::reject);
    connect(close, &SkinButton::clicked, this, &PreferencesDialog::reject);
    connect(general, &SkinButton::clicked, this, [this] { ShowPage(kGeneralPage); });
    connect(options, &SkinButton::clicked, this, [this] { ShowPage(kOptionsPage); });

    // General page.
    label(kIdOutputHeading, QT_TR_NOOP("OutPut"), {60, 90, 80, 20}, kGeneralPage);
    label(kIdOutputLabel, QT_TR_NOOP("Output Folder"), {60, 114, 80, 20}, kGeneralPage);
    outputFolder_ = new SkinLineEdit(this);
    outputFolder_->setGeometry(162, 114, 200, 20);
    outputFolder_->setAccessibleName(tr("Output folder"));
    onPage(kIdOutputFolder, outputFolder_, kGeneralPage);
    SkinButton* browseOutput = button(kIdBrowseOutput, "browse2.png", 370, 114, QT_TR_NOOP("Choose the output folder"));
    SkinButton* openOutput = button(kIdOpenOutput, "open2.png", 452, 114, QT_TR_NOOP("Open the output folder"));
    // The browse and open buttons come from the helper without a page, so they are put on General
    // here.
    pageOf_[kIdBrowseOutput] = pageOf_[kIdOpenOutput] = kGeneralPage;

    label(kIdSnapshotLabel, QT_TR_NOOP("SnapShot Folder"), {60, 142, 100, 20}, kGeneralPage);
    snapshotFolder_ = new SkinLineEdit(this);
    snapshotFolder_->setGeometry(162, 142, 200, 20);
    snapshotFolder_->setAccessibleName(tr("Snapshot folder"));
    onPage(kIdSnapshotFolder, snapshotFolder_, kGeneralPage);
    SkinButton* browseSnapshot = button(kIdBrowseSnapshot, "browse2.png", 370, 140, QT_TR_NOOP("Choose the snapshot folder"));
    SkinButton* openSnapshot = button(kIdOpenSnapshot, "open2.png", 452, 140, QT_TR_NOOP("Open the snapshot folder"));
    pageOf_[kIdBrowseSnapshot] = pageOf_[kIdOpenSnapshot] = kGeneralPage;
    for (SkinLineEdit* field : {outputFolder_, snapshotFolder_})
        field->SetFrameColor(QColor(112, 112, 112));

    label(kIdImageTypeLabel, QT_TR_NOOP("Image Type"), {60, 170, 80, 20}, kGeneralPage);
    imageType_ = MakeCombo(this, {162, 170, 200, 20},
                           {QString::fromUtf8(kSnapshotBmp), QString::fromUtf8(kSnapshotJpeg),
                            QString::fromUtf8(kSnapshotGif)});
    imageType_->setAccessibleName(tr("Snapshot image type"));
    onPage(kIdImageType, imageType_, kGeneralPage);
    label(kIdDoneHeading, QT_TR_NOOP("Converting Done"), {60, 218, 100, 20}, kGeneralPage);
    label(kIdActionLabel, QT_TR_NOOP("Action"), {60, 250, 80, 20}, kGeneralPage);
    action_ = MakeCombo(this, {162, 245, 200, 20},
                        {QString::fromUtf8(kNoAction), QString::fromUtf8(kShutDownAction)});
    action_->setAccessibleName(tr("Action when converting is done"));
    onPage(kIdAction, action_, kGeneralPage);
    label(kIdCpuHeading, QT_TR_NOOP("CPU Usage"), {60, 296, 80, 20}, kGeneralPage);
    label(kIdMaxUsageLabel, QT_TR_NOOP("Max Usage"), {60, 325, 80, 20}, kGeneralPage);
    QStringList usages;
    // Six choices from 50 to 100 percent in steps of 10, formatted by FormatCpuUsage, the same
    // function ShowValues uses to find the stored value; a stored value outside these six leaves
    // the box without a selection.
    for (int percent = 50; percent <= 100; percent += 10)
        usages << QString::fromStdString(FormatCpuUsage(percent));
    cpuUsage_ = MakeCombo(this, {162, 324, 200, 20}, usages);
    cpuUsage_->setAccessibleName(tr("Max CPU usage"));
    onPage(kIdCpuUsage, cpuUsage_, kGeneralPage);
    // Jobs converted at once, each in a process of its own; they share the
    // CPU usage above.
    label(kIdSimultaneousLabel, "Simultaneous conversions", {60, 353, 160, 20}, kGeneralPage);
    QStringList counts;
    // Row i holds the number i + 1, which accept relies on when it stores currentIndex() + 1; with
    // no usable cores the list is empty.
    for (int n = 1; n <= UsableCores(); ++n) counts << QString::number(n);
    simultaneous_ = MakeCombo(this, {222, 352, 140, 20}, counts);
    simultaneous_->setAccessibleName(QStringLiteral("Simultaneous conversions"));
    onPage(kIdSimultaneous, simultaneous_, kGeneralPage);

    connect(browseOutput, &SkinButton::clicked, this, [this] { Browse(outputFolder_); });
    connect(browseSnapshot, &SkinButton::clicked, this, [this] { Browse(snapshotFolder_); });
    connect(openOutput, &SkinButton::clicked, this, [this] { OpenFolder(outputFolder_); });
    connect(openSnapshot, &SkinButton::clicked, this, [this] { OpenFolder(snapshotFolder_); });

    // Options page. "Change Language" is wider than its 100 pixels in this
    // font, so both lists stand a little right of x = 160 to keep it whole.
    label(kIdLanguageHeading, QT_TR_NOOP("Language"), {60, 95, 80, 20}, kOptionsPage);
    label(kIdLanguageLabel, QT_TR_NOOP("Change Language"), {60, 150, 100, 20}, kOptionsPage);
    // The label was made at x 60 with width 100, so right() is 159 and listX is 165, unless
    // AddLabel widened the label.
    const int listX = std::max(160, controls_[kIdLanguageLabel]->geometry().right() + 6);
    onPage(kIdLanguage, MakeCombo(this, {listX, 150, 150, 20}, {QStringLiteral("English")}), kOptionsPage);
    controls_[kIdLanguage]->setAccessibleName(tr("Language"));
    label(kIdSkinHeading, QT_TR_NOOP("Skin"), {60, 230, 80, 20}, kOptionsPage);
    label(kIdSkinLabel, QT_TR_NOOP("Change Skin"), {70, 280, 80, 20}, kOptionsPage);
    onPage(kIdSkin, MakeCombo(this, {listX, 280, 150, 20}, {tr("Default")}), kOptionsPage);
    controls_[kIdSkin]->setAccessibleName(tr("Skin"));
}

void PreferencesDialog::ShowValues() {
    // A stored value that matches no item leaves its box unselected, and accept then keeps that
    // value rather than overwriting it.
    const Preferences& p = GetPreferences();
    outputFolder_->setText(QString::fromStdString(p.OutputFolder));
    snapshotFolder_->setText(QString::fromStdString(p.SnapshotFolder));
    SelectExact(imageType_, QString::fromStdString(p.SnapshotImageType));
    SelectExact(action_, QString::fromStdString(p.ConvertDoneAction));
    SelectExact(cpuUsage_, QString::fromStdString(FormatCpuUsage(p.MaxCpuUsage)));
    // A stored count above the usable cores has no item, so the box shows no selection.
    SelectExact(simultaneous_, QString::number(p.SimultaneousConversions));
}

QWidget* PreferencesDialog::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Null when the id is unknown or its control is not a SkinButton.
SkinButton* PreferencesDialog::Button(int id) const { return qobject_cast<SkinButton*>(Control(id)); }

void PreferencesDialog::ShowPage(int page) {
    // Ignores the page already shown and any value other than 0 and 1.
    if (page == page_ || (page != kGeneralPage && page != kOptionsPage))
        return;
    page_ = page;
    // Only ids in pageOf_ are toggled, and each of them was also put into controls_ when it was
    // registered.
    for (const auto& [id, on] : pageOf_)
        controls_[id]->setVisible(on == page);
    Button(kIdGeneral)->SetPageOpen(page == kGeneralPage);
    Button(kIdOptions)->SetPageOpen(page == kOptionsPage);
    // Repaints so that paintEvent draws the new page's panel.
    update();
}

SkinPicture PreferencesDialog::PageBackground(int page) const {
    return backgrounds_[page].isNull() ? Skin() : backgrounds_[page];
}

// Child controls ask for this, and it follows the page open now, while labels took their patch
// once, from their own page, when they were made.
SkinPicture PreferencesDialog::BackgroundPatch(const QRect& r) const { return PageBackground(page_).Copy(r); }

void PreferencesDialog::paintEvent(QPaintEvent* event) {
    // The base class paints the skin; the open page's panel then goes over it at kPanelAt, the
    // same place Compose used.
    SkinDialog::paintEvent(event);
    const SkinPicture& panel = panels_[page_];
    if (panel.isNull())
        return;
    QPainter painter(this);
    panel.Draw(painter, QRect(kPanelAt, panel.size()), panel.rect());
}

void PreferencesDialog::Browse(SkinLineEdit* field) {
    // The folder picker starts at the field's current text; an empty result leaves the field as it
    // was.
    const std::string chosen = GetServices().PickFolder(tr("Browser").toStdString(), field->text().toStdString());
    if (!chosen.empty())
        field->setText(QString::fromStdString(chosen));
}

void PreferencesDialog::OpenFolder(const SkinLineEdit* field) {
    const QString folder = field->text();
    // A blank or whitespace-only field, or a path that is not an existing directory, gets a
    // message naming that field, and OpenPath is not called.
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) {
        Say((field == outputFolder_ ? tr("The output folder does not exist:\n%1")
                                    : tr("The snapshot folder does not exist:\n%1"))
                .arg(folder));
        return;
    }
    // OpenPath reporting failure gets a message of its own.
    if (!GetServices().OpenPath(folder.toStdString()))
        Say(tr("Cannot open the folder:\n") + folder);
}

void PreferencesDialog::accept() {
    // Checked in order, so an empty output folder is reported before the snapshot folder. The
    // first empty field stops the check, switches to General where both fields live, focuses the
    // field, and leaves the dialog open with Preferences untouched.
    const struct {
        SkinLineEdit* field;
        const char* message;
    } folders[] = {{outputFolder_, QT_TR_NOOP("Please choose an output folder.")},
                   {snapshotFolder_, QT_TR_NOOP("Please choose a snapshot folder.")}};
    for (const auto& f : folders) {
        if (f.field->text().trimmed().isEmpty()) {
            Say(tr(f.message));
            ShowPage(kGeneralPage);
            f.field->setFocus();
            return;
        }
    }
    // Only past both checks are the shared Preferences changed; the folders are written as typed,
    // without trimming.
    Preferences& p = GetPreferences();
    p.OutputFolder = outputFolder_->text().toStdString();
    p.SnapshotFolder = snapshotFolder_->text().toStdString();
    // A box without a selection keeps the value it could not show.
    if (imageType_->currentIndex() >= 0)
        p.SnapshotImageType = imageType_->currentText().toStdString();
    if (action_->currentIndex() >= 0)
        p.ConvertDoneAction = action_->currentText().toStdString();
    int usage = 0;
    // The usage is parsed back from the box's text; when parsing fails, the stored value stays.
    if (ParseCpuUsage(cpuUsage_->currentText().toStdString(), usage))
        p.MaxCpuUsage = usage;
    // Row i means i + 1 conversions, matching how CreateControls filled the list.
    if (simultaneous_->currentIndex() >= 0) p.SimultaneousConversions = simultaneous_->currentIndex() + 1;
    // The base accept closes the dialog with the Accepted result.
    SkinDialog::accept();
}

}  // namespace reel
