// What the secondary-dialog tests share: real mouse and key events on the
// controls, and a way to act inside a modal dialog that a command opens.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace reel::test {

// A left click in the middle of `w`.
inline void Click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Replaces the text of `edit` by typing.
inline void Type(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Moves the selection of `box` to the entry `text` with the arrow keys, as a
// user does on a closed drop-down list.
inline void Choose(QComboBox* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    const int target = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_GE(target, 0) << text.toStdString();
    box->setFocus();
    if (box->currentIndex() < 0)
        QTest::keyClick(box, Qt::Key_Home);
    for (int guard = box->count(); box->currentIndex() != target && guard > 0; --guard)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(box->currentText(), text);
}

// Shows `w` and lets it paint, so events land on laid-out widgets.
inline void Show(QWidget& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// Runs `act` on the modal dialog of type T once the event loop of the next
// exec() is running; fails the test when the modal window is of another type.
template <typename T>
void WhenModal(std::function<void(T&)> act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog of the expected type";
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        act(*dialog);
    });
}

}  // namespace reel::test
