// The compose window's body editor: a QTextEdit on the formats of RichTextConversion. Return continues or
// ends a list, a space or Return after a web or e-mail address makes it a link, paste and drop insert
// plain text only, and a click on a link opens nothing. Tab is typed into the text; Ctrl+Tab and
// Ctrl+Shift+Tab move the focus on (to the format bar's rewrite chips) and back. A click below the last
// line puts the caret at the end, and what is typed or pasted next goes on a line of its own (never glued
// to a reply's last quoted line).
//
// Binding: `setContent` loads a rich text with the caret at the start, and is ignored when the value
// equals what the editor holds, so writing back what `content` gave never resets the text or the caret.
// `contentChanged` is emitted once per edit (typing, paste, one formatting command with its renumbering,
// undo), never for `setContent`. `content` converts the whole document, so read it when the value is
// needed rather than on every signal. Commands go through a RichTextController. Main thread.
#pragma once

#include "content/rich_text.h"

#include <QTextEdit>

class QTextBlock;
class QTextCursor;

namespace tolvex {

class LinkHighlighter;

class ComposeTextView final : public QTextEdit {
    Q_OBJECT

public:
    explicit ComposeTextView(QWidget* parent = nullptr);

    RichText content() const;
    void setContent(const RichText& rich);

    // Ends the list at `block`: its first `prefixLength` characters go, and the block becomes a plain
    // paragraph; what is typed next has the base formats. One undo step.
    void endListItem(const QTextBlock& block, int prefixLength);
    // Rewrites every numbered prefix so that each run of numbered paragraphs counts from 1. Call inside the
    // caller's edit block so one undo step covers both.
    void renumberLists();

signals:
    void contentChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void insertNewline(QKeyEvent* event);
    void detectLink(QTextCursor& cursor);
    void stopLinkAtCaret();
    // After a click below the text: starts the line of its own before the first character typed there.
    void startPendingLine();

    LinkHighlighter* highlighter_;
    bool loading_ = false;
    bool pendingLine_ = false;
};

} // namespace tolvex
