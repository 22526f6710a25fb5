/*
 * Shows the about box on the message-box skin. The constructor takes the title from the app
 * settings and adds a heading, the "HomePage:" label with its link, and OK and Close buttons, then
 * centres the window. The title and version are not child widgets: paintEvent draws them over the
 * skin on every repaint.
 */
#include "app/AboutDialog.h"

#include "controls/LinkLabel.h"
#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"
#include "controls/SkinLayout.h"
#include "profiles/AppSettings.h"

#include <QPainter>


namespace reel {

namespace {
namespace M = layout::message;
// Left margin shared by the "HomePage:" label, by the link 80 pixels to its right, and by the
// painted title and version, which keep the same margin on the right as well.
constexpr int kTextLeft = 32;
}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : SkinDialog(parent) {
    SetSkin(QStringLiteral("messagedlg.png"));
    // The window must have its size before the OK button below is centred from width(), so a
    // missing skin falls back to the layout's message size here.
    if (Skin().isNull())
        setFixedSize(M::kSize);
    title_ = QString::fromStdU16String(GetAppSettings().title).trimmed();
    // A title that is empty, or only whitespace, in the settings falls back to a built-in name.
    if (title_.isEmpty())
        title_ = QStringLiteral("Reel Converter");
    setWindowTitle(tr("About ") + title_);

    auto* heading = new SkinLabel(tr("About"), this);
    heading->setFont(SkinFont(13, QFont::DemiBold));
    heading->setGeometry(M::kTitle);
    heading->TakeBackground();

    auto* label = new SkinLabel(tr("HomePage:"), this);
    label->setGeometry(kTextLeft, 98, 76, 20);
    label->TakeBackground();
    link_ = new LinkLabel(this);
    link_->setFont(SkinFont(12));
    const QString home = QString::fromStdU16String(GetAppSettings().homePage).trimmed();
    link_->SetText(home);
    link_->SetUrl(home);
    link_->move(kTextLeft + 80, 100);
    // The link has no layout around it, so it is sized once to fit its text.
    link_->resize(link_->sizeHint());

    auto* ok = new SkinButton(this);
    ok->SetImage(QStringLiteral("ok2.png"), (width() - layout::kDialogButton.width()) / 2, M::kButtonTop);
    ok->setAccessibleName(QStringLiteral("OK"));
    connect(ok, &SkinButton::clicked, this, &QDialog::accept);
    auto* close = new SkinButton(this);
    close->SetImage(QStringLiteral("close.png"), M::kClose.x(), M::kClose.y());
    close->setAccessibleName(tr("Close"));
    connect(close, &SkinButton::clicked, this, &QDialog::reject);
    CenterOnScreen();
}

QString AboutDialog::VersionText() const { return tr("Version ") + QStringLiteral(REEL_VERSION); }

void AboutDialog::paintEvent(QPaintEvent* event) {
    SkinDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(kStaticTextColor);
    painter.setFont(SkinFont(16, QFont::DemiBold));
    // The title row at 44 and the version row at 70 each span the window less kTextLeft on both
    // sides.
    painter.drawText(QRect(kTextLeft, 44, width() - 2 * kTextLeft, 24), Qt::AlignLeft | Qt::AlignVCenter, title_);
    painter.setFont(SkinFont(12));
    painter.drawText(QRect(kTextLeft, 70, width() - 2 * kTextLeft, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     VersionText());
}

}  // namespace reel
