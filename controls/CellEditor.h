// The in-place editor of a list cell.
//
// Opened over a cell with the list's font and the cell's text, all selected
// and focused; it widens with the text (text width + 5) up to the list's
// right edge. Keys: Tab moves to the next column (after column 2, column 0
// of the next row), Shift+Tab to the previous one (before column 0, column 2
// of the previous row; nothing on the first row), Enter ends the edit and
// moves to column 0 of the next row, Escape cancels. Enter, Delete, Escape,
// Tab, Up, Down and every Ctrl key stay with the editor.
//
// Every end (a key above or losing focus) reports once: the signal EditEnded
// and the event EndLabelEditEvent posted to the list's parent, with the row,
// the column and the new text (empty and not accepted after Escape). A move
// is asked of the list with MoveRequested after the end; the list decides
// whether that cell is editable and opens a new editor there. The editor
// deletes itself after its end.
#pragma once

#include "controls/Messages.h"

#include <QLineEdit>
#include <QPointer>

class QAbstractItemView;

namespace reel {

class EndLabelEditEvent : public MessageEvent {
public:
    EndLabelEditEvent(int row, int column, QString text, bool accepted, QObject* source)
        : MessageEvent(kMsgEndLabelEdit, row, column, source), text_(std::move(text)), accepted_(accepted) {}
    int row() const { return int(wParam()); }
    int column() const { return int(lParam()); }
    // The new text; empty after Escape.
    const QString& text() const { return text_; }
    bool accepted() const { return accepted_; }

private:
    QString text_;
    bool accepted_;
};

class CellEditor : public QLineEdit {
    Q_OBJECT

public:
    // Opens an editor over (row, column) of `list` with the cell's text;
    // null when the cell does not exist.
    static CellEditor* Edit(QAbstractItemView* list, int row, int column);

    CellEditor(QAbstractItemView* list, int row, int column, const QString& text, const QRect& cell);

    int Row() const { return row_; }
    int Column() const { return column_; }
    bool IsEnded() const { return ended_; }

signals:
    void EditEnded(int row, int column, const QString& text, bool accepted);
    void MoveRequested(int row, int column);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void End(bool accepted);
    void EndAndMove(int row, int column);
    void Widen(const QString& text);
    int RowCount() const;

    QPointer<QAbstractItemView> list_;
    int row_;
    int column_;
    bool ended_ = false;
};

}  // namespace reel
