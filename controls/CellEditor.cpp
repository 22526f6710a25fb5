/*
 * Edit checks that the cell exists under the list's root index, scrolls to it and places a
 * CellEditor in the list's viewport over the cell's visual rect. event() claims navigation and
 * Ctrl keys at shortcut-override time so window shortcuts do not take them. It also sends Tab and
 * Backtab to keyPressEvent before Qt can move focus. Every key path and focus loss ends in End,
 * which runs once because of ended_. EndAndMove commits first and only then asks for the move.
 */
#include "controls/CellEditor.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>

namespace reel {

CellEditor* CellEditor::Edit(QAbstractItemView* list, int row, int column) {
    if (!list || !list->model())
        return nullptr;
    const QModelIndex index = list->model()->index(row, column, list->rootIndex());
    if (!index.isValid())
        return nullptr;
    // Scrolling comes first so visualRect gives the rect of the cell as it is now shown.
    list->scrollTo(index);
    const QString text = index.data(Qt::DisplayRole).toString();
    auto* editor = new CellEditor(list, row, column, text, list->visualRect(index));
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    return editor;
}

CellEditor::CellEditor(QAbstractItemView* list, int row, int column, const QString& text, const QRect& cell)
    : QLineEdit(list ? list->viewport() : nullptr), list_(list), row_(row), column_(column) {
    // close() would then only hide the editor; the deleteLater in End is what frees it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (list)
        setFont(list->font());
    setText(text);
    setGeometry(cell);
    selectAll();
    // Sizes the editor once for the initial text; the connection below repeats this on each edit.
    Widen(text);
    connect(this, &QLineEdit::textChanged, this, &CellEditor::Widen);
}

int CellEditor::RowCount() const {
    if (!list_ || !list_->model())
        return 0;
    return list_->model()->rowCount(list_->rootIndex());
}

void CellEditor::Widen(const QString& text) {
    const int wanted = fontMetrics().horizontalAdvance(text) + 5;
    int limit = wanted;
    if (parentWidget())
        limit = parentWidget()->width() - x();
    // Never shrinks, and grows at most to the room left before the parent's right edge. Example:
    // width 100, text advance 150 gives wanted 155; parent 400 wide with x 300 gives limit 100, so
    // w = min(155, 100) = 100 and nothing changes.
    const int w = qMin(qMax(width(), wanted), qMax(limit, width()));
    if (w != width())
        resize(w, height());
}

bool CellEditor::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape: case Qt::Key_Tab:
        case Qt::Key_Backtab: case Qt::Key_Delete: case Qt::Key_Up: case Qt::Key_Down:
            // Accepting the override makes the key arrive here as a KeyPress instead of firing a
            // shortcut.
            event->accept();
            return true;
        default:
            if (key->modifiers() & Qt::ControlModifier) {
                event->accept();
                return true;
            }
        }
    }
    // Tab never walks the focus chain from here.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Handled directly because QWidget::event would otherwise use Tab for focus
            // navigation.
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CellEditor::keyPressEvent(QKeyEvent* event) {
    // After End the editor lingers until deleteLater runs; keys in that time are swallowed.
    if (ended_) {
        event->accept();
        return;
    }
    const bool back = event->key() == Qt::Key_Backtab ||
                      (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier));
    if (back) {
        // On row 0, column 0 nothing happens and the edit stays open.
        if (column_ > 0)
            EndAndMove(row_, column_ - 1);
        else if (row_ > 0)
            EndAndMove(row_ - 1, 2);
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Tab:
        // Example: Tab at row 3, column 2 ends and asks for row 4, column 0.
        if (column_ < 2)
            EndAndMove(row_, column_ + 1);
        else
            EndAndMove(row_ + 1, 0);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EndAndMove(row_ + 1, 0);
        event->accept();
        return;
    case Qt::Key_Escape:
        End(false);
        event->accept();
        return;
    // Swallowed so the list does not move its current item under an open editor.
    case Qt::Key_Up:
    case Qt::Key_Down:
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
        event->accept();  // nothing reaches the dialog
    }
}

void CellEditor::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Losing focus commits the text; the ended_ check skips this when the focus change came from
    // End itself.
    if (!ended_)
        End(true);
}

void CellEditor::End(bool accepted) {
    if (ended_)
        return;
    ended_ = true;
    const QString value = accepted ? text() : QString();
    QObject* listParent = list_ ? list_->parentWidget() : nullptr;
    if (listParent)
        QCoreApplication::postEvent(listParent, new EndLabelEditEvent(row_, column_, value, accepted, this));
    emit EditEnded(row_, column_, value, accepted);
    hide();
    // Focus goes back to the list only when the editor still holds it, so focus taken by another
    // widget is not pulled back.
    if (list_ && hasFocus())
        list_->setFocus(Qt::OtherFocusReason);
    deleteLater();
}

void CellEditor::EndAndMove(int row, int column) {
    End(true);
    // The edit is committed even when the target row is out of range. RowCount is 0 without a list
    // or model, so then no move is asked.
    if (row >= 0 && row < RowCount())
        emit MoveRequested(row, column);
}

}  // namespace reel
