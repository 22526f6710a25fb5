// The about box: the program's title and version and the "HomePage:" link
// to the address of Set.xml, on the message-box skin.
#pragma once

#include "controls/CSkinDialog.h"

namespace reel {

class CHyperLink;

class CAboutDlg : public CSkinDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QString TitleText() const { return title_; }
    QString VersionText() const;
    CHyperLink* Link() const { return link_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    CHyperLink* link_;
};

}  // namespace reel
