// The "Profile:" control of the main window and the filling of its picker.
//
// ProfileSelector draws its bitmap ("button.bmp") at the left and, beside it,
// the title of the chosen item cut after the first ")". A click, or Space,
// Return, Enter or Alt+Down while it has the focus, opens the picker pane
// (ProfilePicker) at the control's top-left corner. Screen readers name it
// "Profile" and read the chosen item as its description. When the user
// picks an item the control keeps a copy of it, remembers its category and
// command id, and emits ProfileCommand(command id) once; the main window turns
// the command id into a profile with ProfileIdForCommand.
//
// At start-up the main window fills the control with FillBuiltIn() (the
// built-in categories and items, the bottom bar pictures, the bitmap and the
// link address) and then replays the choice kept in setting.ini with
// SetLastChoice(); on the way out it writes LastChoice() back.
#pragma once

#include "dialogs/ProfilePicker.h"
#include "profiles/AppSettings.h"

#include <QImage>
#include <QWidget>

namespace reel {

// Adds the 17 built-in categories with their title bitmaps, their items in
// table order with their icons, the "My Profiles" category with the user's
// profiles from the catalog, and the four bottom bar pictures.
void FillFromFormatCategories(ProfilePicker& pane);
// Puts the catalog's user profiles into "My Profiles" afresh.
void FillUserProfiles(ProfilePicker& pane);

class ProfileSelector : public QWidget {
    Q_OBJECT

public:
    explicit ProfileSelector(QWidget* parent = nullptr);

    ProfilePicker& Pane() { return *pane_; }
    const ProfilePicker& Pane() const { return *pane_; }

    // The bitmap at the left; false (and no bitmap) when it is missing.
    bool SetBitmap(const QString& path);
    // FillFromFormatCategories, the bitmap "\Skin\button.bmp", and the home
    // page of Set.xml as the address of the pane's link.
    void FillBuiltIn();

    // After a user profile was saved or deleted: "My Profiles" afresh.
    void RefreshUserProfiles();

    // The remembered choice: category number and command id (0 for none).
    // Call after filling; the control then shows that item.
    void SetLastChoice(int categoryId, int commandId);
    reel::LastChoice LastChoice() const;

    // The text shown: the chosen item's title up to its first ")".
    QString DisplayText() const;

    // Opens the pane at the control's top-left corner.
    void OpenPane();

signals:
    // The user chose an item (32801..32927); once per choice.
    void ProfileCommand(int commandId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateAccessibleText();

    void OnChosen(int commandId);

    ProfilePicker* pane_;  // a pop-up child: deleted with the control
    QImage bitmap_;
    SPItem chosen_;     // copy of the entry shown
    bool pressed_ = false;
};

}  // namespace reel
