/*
 * Builds and drives the main window's profile control. Free functions fill a ProfilePicker pane
 * from the built-in format tables and from the profile catalog. ProfileSelector is a focusable
 * widget that owns that pane, draws its bitmap and the chosen item's text, and opens the pane on a
 * click or key. When the pane reports a pick through Chosen, the widget copies the pane's last
 * chosen item into chosen_, refreshes its accessible description, repaints and re-emits the
 * command id as ProfileCommand. The remembered category and item live in the pane, so
 * SetLastChoice and RefreshUserProfiles look the shown item up there once the pane is filled.
 */
#include "dialogs/ProfileSelector.h"

#include "controls/Skin.h"
#include "platform/Text.h"
#include "profiles/FormatCategories.h"
#include "profiles/Profile.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <string_view>

namespace reel {

namespace {

constexpr int kTextGap = 6;      // between the bitmap and the text
// Inset at the top and the bottom: the text box is the widget's height minus twice this value.
constexpr int kTextTop = 4;
// Subtracted from the text box's width, so elided text stops before this strip at the right edge.
constexpr int kArrowRoom = 24;   // the skin's drop-down arrow at the right

// Uses the view's explicit length, so the table text need not be zero-terminated.
QString FromTable(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// UTF-16 counterpart of the overload above, for tables stored as char16_t text.
QString FromTable(std::u16string_view s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

}  // namespace

// Every category, the user one included, is added before the items that name its number.
void FillFromFormatCategories(ProfilePicker& pane) {
    for (const FormatCategory& category : FormatCategories())
        pane.AddCategory(FromTable(category.name), category.number, LoadPickerPicture(FromTable(category.bitmap)));
    for (const FormatItem& item : FormatItems())
        pane.AddItem(FromTable(item.text), FromTable(item.icon), item.category, item.commandId);
    pane.AddCategory(FromTable(kUserCategoryName), kUserCategory, LoadPickerPicture(FromTable(kUserCategoryBitmap)));
    FillUserProfiles(pane);
    pane.SetBottomPictures(FromTable(kPickerFrameBitmaps[0]), FromTable(kPickerFrameBitmaps[1]),
                           FromTable(kPickerFrameBitmaps[2]), FromTable(kPickerFrameBitmaps[3]));
}

void FillUserProfiles(ProfilePicker& pane) {
    // Clearing the user category first lets this run again after the catalog changes without
    // listing a profile twice.
    pane.ClearItems(kUserCategory);
    ProfileCatalog::Instance().ForEach([&](const Profile& p) {
        const int command = UserCommandForProfile(p.id);
        // Profiles for which UserCommandForProfile gives 0 get no entry in the pane.
        if (!command)
            return;
        const OutputSettings& s = p.settings;
        // With both parts on, the text reads like "Your own profile: X video Y audio"; a part that
        // is off adds nothing.
        QString about = QCoreApplication::translate("reel::ProfileSelector", "Your own profile:");
        if (s.videoOn)
            about += QCoreApplication::translate("reel::ProfileSelector", " %1 video").arg(QString::fromUtf8(FieldText(s.videoCodecName).data(),
                                                                        qsizetype(FieldText(s.videoCodecName).size())));
        if (s.audioOn)
            about += QCoreApplication::translate("reel::ProfileSelector", " %1 audio").arg(QString::fromUtf8(FieldText(s.audioCodecName).data(),
                                                                        qsizetype(FieldText(s.audioCodecName).size())));
        pane.AddItem(FromTable(FieldText(p.ProfileName)) + QStringLiteral("/n") + about, FromTable(kUserItemIcon),
                     kUserCategory, command);
    });
}

// The pane is a child of this widget, and a pick in it reaches OnChosen through Chosen.
// StrongFocus lets Tab and clicks give the control the focus that keyPressEvent needs.
ProfileSelector::ProfileSelector(QWidget* parent) : QWidget(parent), pane_(new ProfilePicker(this)) {
    setFont(SkinFont(12));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Profile"));
    connect(pane_, &ProfilePicker::Chosen, this, &ProfileSelector::OnChosen);
}

void ProfileSelector::UpdateAccessibleText() {
    setAccessibleDescription(DisplayText());
}

bool ProfileSelector::SetBitmap(const QString& path) {
    bitmap_ = LoadPickerPicture(path);
    update();
    return !bitmap_.isNull();
}

void ProfileSelector::FillBuiltIn() {
    FillFromFormatCategories(*pane_);
    SetBitmap(FromTable(kProfileButtonBitmap));
    const std::u16string home = GetAppSettings().homePage;
    // Trimmed, so whitespace around the setting's value does not end up in the link address.
    pane_->SetLinkUrl(QString::fromStdU16String(home).trimmed());
}

void ProfileSelector::RefreshUserProfiles() {
    FillUserProfiles(*pane_);
    // The remembered item may be gone, or show under a new name.
    const SPItem* item = pane_->FindItem(pane_->RememberedItem());
    // If the remembered item is gone, chosen_ is reset to a default SPItem rather than keeping a
    // stale copy.
    chosen_ = item ? *item : SPItem();
    update();
}

void ProfileSelector::SetLastChoice(int categoryId, int commandId) {
    // The pane keeps the remembered pair, which LastChoice reads back; chosen_ only drives what is
    // drawn and read aloud.
    pane_->SetRemembered(categoryId, commandId);
    const SPItem* item = pane_->FindItem(commandId);
    chosen_ = item ? *item : SPItem();
    UpdateAccessibleText();
    update();
}

reel::LastChoice ProfileSelector::LastChoice() const {
    return {pane_->RememberedCategory(), pane_->RememberedItem(), {}};
}

QString ProfileSelector::DisplayText() const {
    return picker::ProfileControlText(chosen_.text);
}

void ProfileSelector::OpenPane() {
    pane_->Open(mapToGlobal(QPoint(0, 0)));
}

void ProfileSelector::OnChosen(int commandId) {
    // With no last chosen item, the previous chosen_ stays, but the command is still emitted.
    if (const SPItem* item = pane_->LastChosen())
        chosen_ = *item;
    UpdateAccessibleText();
    update();
    emit ProfileCommand(commandId);
}

void ProfileSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    int textLeft = 0;
    if (!bitmap_.isNull()) {
        const QSize size = bitmap_.deviceIndependentSize().toSize();
        // Centred vertically using the device-independent size, so high-DPI images are laid out in
        // logical pixels.
        painter.drawImage(QPoint(0, (height() - size.height()) / 2), bitmap_);
        textLeft = size.width() + kTextGap;
    }
    // Example: a 200×30 control with a 20-wide bitmap gives textLeft 26, a text box 150 wide
    // (200−26−24) and 22 high from y 4. std::max keeps the width at 0 on narrow controls.
    const QRect text(textLeft, kTextTop, std::max(0, width() - textLeft - kArrowRoom), height() - 2 * kTextTop);
    painter.setFont(font());
    painter.setPen(kStaticTextColor);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(DisplayText(), Qt::ElideRight, text.width()));
    DrawFocusRing(painter, this, rect());
}

void ProfileSelector::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Down opens the pane only while Alt is held; plain Down goes to QWidget, like every other
    // unhandled key.
    const bool altDown = key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier);
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || altDown) {
        event->accept();
        OpenPane();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProfileSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    event->accept();
}

void ProfileSelector::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press on the control and a left release inside its rectangle. Pressing,
    // dragging outside and releasing there opens nothing.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on every left release, so a later release without a new press cannot open the pane.
    if (event->button() == Qt::LeftButton)
        pressed_ = false;
    event->accept();
    if (click)
        OpenPane();
}

}  // namespace reel
