// The about box: the program's title and version and the "HomePage:" link
// to the address of Set.xml, on the message-box skin.
#pragma once

#include "controls/SkinDialog.h"

namespace reel {

class LinkLabel;

class AboutDialog : public SkinDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QString VersionText() const;
    LinkLabel* Link() const { return link_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    LinkLabel* link_;
};

}  // namespace reel
