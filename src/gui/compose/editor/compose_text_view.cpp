/*
 * Turns key presses, pastes, drops and clicks into edits of the body text, leaving ordinary typing
 * to QTextEdit. A key press first settles the line owed after a click below the text, then looks
 * for an address before the caret. It then either falls through to QTextEdit or runs as one undo
 * step that links the word, takes the caret's format out of the link, inserts the space or line
 * and renumbers the lists. `pendingLine_` carries state from a mouse press to the next key or
 * paste, and `loading_` mutes the change signal while a draft is loaded.
 */
#include "gui/compose/editor/compose_text_view.h"

#include "gui/compose/editor/format_ranges.h"
#include "gui/compose/editor/format_shortcut.h"
#include "gui/compose/editor/link_highlighter.h"
#include "gui/compose/editor/rich_text_conversion.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <optional>
#include <vector>

namespace tolvex {
namespace {

// The word before the caret as a link: its document range and its target.
struct LinkCandidate {
    // A position in the document, not in the block, so it holds until the next edit before it;
    // keyPressEvent applies the link before it inserts the typed space or line.
    int start;
    int length;
    QString href;
};

bool isLinked(const QTextCharFormat& format) {
    return format.isAnchor() && !format.anchorHref().isEmpty();
}

QString linkTargetOf(const QString& word) {
    static const QRegularExpression address(
        QStringLiteral("^[\\w.!#$%&'*+/=?^`{|}~-]+@[\\w-]+(\\.[\\w-]+)+$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QString lower = word.toLower();
    if (lower.startsWith(QStringLiteral("http://")) || lower.startsWith(QStringLiteral("https://")) ||
        lower.startsWith(QStringLiteral("mailto:"))) {
        return word;
    }
    if (address.match(word).hasMatch()) {
        return QStringLiteral("mailto:") + word;
    }
    return {};
}

std::optional<LinkCandidate> linkBeforeCaret(const QTextCursor& caret) {
    const QTextBlock block = caret.block();
    const QString before = block.text().left(caret.positionInBlock());
    qsizetype start = before.size();
    while (start > 0 && !before.at(start - 1).isSpace()) {
        --start;
    }
    QString word = before.mid(start);
    // Punctuation that ends a sentence is not part of the address.
    static const QString closing = QStringLiteral(".,;:!?)]}>'\"");
    // Characters come off the end alone, so `start` still marks the first character of the word.
    while (!word.isEmpty() && closing.contains(word.back())) {
        word.chop(1);
    }
    if (word.isEmpty()) {
        return std::nullopt;
    }
    const QString target = linkTargetOf(word);
    if (target.isEmpty()) {
        return std::nullopt;
    }
    // The string that safeLink returns becomes the href, and it must also parse as a strict URL;
    // failing either check leaves the word as plain text.
    const std::optional<std::string> safe = RichText::safeLink(target.toStdString());
    if (!safe) {
        return std::nullopt;
    }
    const QString href = QString::fromStdString(*safe);
    if (!QUrl(href, QUrl::StrictMode).isValid()) {
        return std::nullopt;
    }
    const int from = block.position() + static_cast<int>(start);
    // One linked fragment anywhere in the word is enough to leave it alone, so an existing link
    // keeps its target.
    bool linked = false;
    FormatRanges::visit(*caret.document(), from, from + static_cast<int>(word.size()),
                        [&](const QTextCharFormat& format) { linked = linked || isLinked(format); });
    if (linked) {
        return std::nullopt;
    }
    return LinkCandidate{from, static_cast<int>(word.size()), href};
}

// Pressing Shift for a capital letter arrives as a key event of its own; without this test it
// would cancel the pending line before the letter comes.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

// Enter on the keypad carries KeypadModifier, which is masked out so that it counts as a plain
// Return. Shift+Return does not match and is left to QTextEdit.
bool isNewlineKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

// Spaces stay, so a list prefix such as "1. " keeps the space it ends with and its length can be
// compared with that of the line.
QString trimmedLine(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isTerminator = [](QChar c) {
        return c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\n' || c == u'\r';
    };
    while (start < end && isTerminator(text.at(start))) {
        ++start;
    }
    while (end > start && isTerminator(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

ComposeTextView::ComposeTextView(QWidget* parent)
    : QTextEdit(parent), highlighter_(new LinkHighlighter(document(), palette().link().color())) {
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // Without tracking, move events arrive only while a button is held, and the cursor shape over
    // links would not follow the mouse.
    viewport()->setMouseTracking(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDefaultFont(RichTextConversion::baseFont());
    // 12 points of inset at the sides and 10 above and below the text; the document's own margin
    // survives clear() and setPlainText().
    document()->setDocumentMargin(10);
    setViewportMargins(2, 0, 2, 0);
    setCurrentCharFormat(RichTextConversion::typingAttributes(std::nullopt).character);
    // A change of text makes the pending line obsolete, even during a load, so the flag is cleared
    // before the `loading_` test.
    connect(this, &QTextEdit::textChanged, this, [this] {
        pendingLine_ = false;
        if (!loading_) {
            emit contentChanged();
        }
    });
}

RichText ComposeTextView::content() const {
    return RichTextConversion::richText(*document());
}

// Switching undo off clears the history, so undo cannot go back past the loaded draft. When the
// content is equal, the early return keeps the history along with the caret. `loading_` must cover
// the whole conversion, because textChanged fires while the document is being filled.
void ComposeTextView::setContent(const RichText& rich) {
    if (rich == content()) {
        return;
    }
    loading_ = true;
    document()->setUndoRedoEnabled(false);
    RichTextConversion::attributedString(rich, *document());
    document()->setUndoRedoEnabled(true);
    // A loaded draft is written from the top (a reply above its quote).
    setTextCursor(QTextCursor(document()));
    loading_ = false;
}

// The prefix is deleted before the list format is dropped. Deleting from the block's start leaves
// that start where it was, so the block can be looked up again by its position. A read-only editor
// loses its selection here but keeps its text.
void ComposeTextView::endListItem(const QTextBlock& block, int prefixLength) {
    QTextCursor caret = textCursor();
    caret.clearSelection();
    setTextCursor(caret);
    if (!isReadOnly() && block.isValid()) {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + prefixLength, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        FormatRanges::removeList(*document(), document()->findBlock(block.position()), block.position());
        cursor.endEditBlock();
    }
    // Comes after the edits, because the editor picks up the format at the caret when the caret
    // moves, and that could still be the list's.
    setCurrentCharFormat(RichTextConversion::typingAttributes(std::nullopt).character);
}

// Works in two passes: the first walks the blocks and collects the wrong prefixes, the second
// rewrites them. Paragraphs numbered 1, 1, 2 have their second and third prefixes replaced by "2.
// " and "3. ".
void ComposeTextView::renumberLists() {
    if (isReadOnly()) {
        return;
    }
    static const QRegularExpression numberedPrefix(QStringLiteral("^\\d+\\.\\s"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    struct Replacement {
        int position;
        int length;
        QString prefix;
    };
    std::vector<Replacement> replacements;
    int counter = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // A paragraph of another kind ends the run, so the next numbered one starts at 1 again.
        if (RichTextConversion::blockListKind(block) != RichText::Kind::numbered) {
            counter = 0;
            continue;
        }
        // A numbered paragraph without a prefix still takes a number, but it gets no text
        // inserted. A prefix such as "1." followed by a tab differs from "1. " and is rewritten.
        ++counter;
        const QRegularExpressionMatch match = numberedPrefix.match(block.text());
        const QString expected = QString::number(counter) + QStringLiteral(". ");
        if (match.hasMatch() && match.captured(0) != expected) {
            replacements.push_back({block.position(), static_cast<int>(match.capturedLength(0)), expected});
        }
    }
    if (replacements.empty()) {
        return;
    }
    const QTextCharFormat numbered = RichTextConversion::typingAttributes(RichText::Kind::numbered).character;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // Runs from the last replacement to the first: turning "9. " into "10. " shifts the text
    // behind it by one, which would spoil the positions of later entries.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->prefix, numbered);
    }
    cursor.endEditBlock();
}

bool ComposeTextView::event(QEvent* event) {
    // Ctrl+K and the like are editing keys of the text control on some desktops; the format bar's
    // shortcuts win.
    if (event->type() == QEvent::ShortcutOverride &&
        FormatShortcut::matches(*static_cast<QKeyEvent*>(event))) {
        // An ignored override lets Qt hand the key to the QShortcut; returning before
        // QTextEdit::event keeps the text control from accepting it first.
        event->ignore();
        return true;
    }
    return QTextEdit::event(event);
}

void ComposeTextView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        event->modifiers().testFlag(Qt::ControlModifier)) {
        // The qualified call goes past QTextEdit's override, which refuses to move the focus while
        // Tab is typed into the text.
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                    !event->modifiers().testFlag(Qt::ShiftModifier));
        event->accept();
        return;
    }
    if (isReadOnly()) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Must run before the caret is read below, since starting the line moves it. Printable text, a
    // space included, starts the line; an arrow key or Return cancels it, and a modifier pressed
    // alone leaves it waiting.
    if (pendingLine_) {
        if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
            startPendingLine();
        } else if (!isModifierKey(event->key())) {
            pendingLine_ = false;
        }
    }
    const bool newline = isNewlineKey(*event);
    const bool endsWord = newline || event->text() == QStringLiteral(" ");
    QTextCursor caret = textCursor();
    std::optional<LinkCandidate> link;
    // With a selection the key replaces the selected text, so no word has just been finished.
    if (endsWord && !caret.hasSelection()) {
        link = linkBeforeCaret(caret);
    }
    if (!link && !newline) {
        if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
            stopLinkAtCaret();
        }
        QTextEdit::keyPressEvent(event);
        return;
    }
    // One undo step for the link, the space or line and any renumbering.
    caret.beginEditBlock();
    if (link) {
        // A separate cursor leaves the editor's caret in place, and merging keeps the word's other
        // formats, such as bold.
        QTextCursor word(document());
        word.setPosition(link->start);
        word.setPosition(link->start + link->length, QTextCursor::KeepAnchor);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorHref(link->href);
        word.mergeCharFormat(anchor);
    }
    // Runs after the merge and before the insertion, so that the space or new line does not take
    // on the link just made.
    stopLinkAtCaret();
    if (newline) {
        insertNewline(event);
    } else {
        QTextEdit::keyPressEvent(event);
    }
    caret.endEditBlock();
}

// Outside a list QTextEdit handles the key. In a list, an item with text is followed by a new
// item, and an item holding nothing but its prefix ends the list.
void ComposeTextView::insertNewline(QKeyEvent* event) {
    QTextCursor cursor = textCursor();
    const QTextBlock block = document()->findBlock(cursor.selectionStart());
    const std::optional<RichText::Kind> kind = RichTextConversion::blockListKind(block);
    if (!kind) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    const QString line = trimmedLine(block.text());
    const QRegularExpressionMatch match = RichTextConversion::listPrefixPattern().match(line);
    const int prefixLength = match.hasMatch() ? static_cast<int>(match.capturedLength(0)) : 0;
    const bool spansBlocks = document()->findBlock(cursor.selectionEnd()) != block;
    // For "2. milk" a prefix of 3 is shorter than the line of 7, so the list goes on; for "2. "
    // both are 3 and the list ends. A selection reaching into another block continues the list
    // even if its first item is empty.
    if (prefixLength < line.size() || spansBlocks) {
        const RichTextConversion::Attributes list = RichTextConversion::typingAttributes(kind);
        cursor.removeSelectedText();
        cursor.insertBlock(list.paragraph, list.character);
        // "1. " is a placeholder that renumberLists corrects: after items 1 and 2 it becomes "3.
        // ".
        cursor.insertText(*kind == RichText::Kind::bullet ? QStringLiteral("\u2022 ") : QStringLiteral("1. "),
                          list.character);
        setTextCursor(cursor);
        setCurrentCharFormat(list.character);
    } else {
        endListItem(block, prefixLength);
    }
    // Also needed after a list has ended, because the items below the former item now form a run
    // of their own that counts from 1.
    renumberLists();
    ensureCursorVisible();
}

void ComposeTextView::stopLinkAtCaret() {
    // Text typed at the edge of a link does not extend it; inside a link it does.
    const QTextCursor caret = textCursor();
    if (caret.hasSelection() || !isLinked(currentCharFormat())) {
        return;
    }
    const QString href = currentCharFormat().anchorHref();
    // Tells whether the character at `position` belongs to a link with the same target. The
    // block's closing separator does not count. QTextCursor::charFormat describes the character
    // before the cursor, hence the probe at `position + 1`.
    const auto linkedAt = [&](int position) {
        const QTextBlock block = document()->findBlock(position);
        if (!block.isValid() || position < block.position() ||
            position >= block.position() + block.length() - 1) {
            return false;
        }
        QTextCursor probe(document());
        probe.setPosition(position + 1);
        return isLinked(probe.charFormat()) && probe.charFormat().anchorHref() == href;
    };
    const int position = caret.position();
    // With a link on positions 4 to 8, a caret at 6 has 5 and 6 linked and is inside; a caret at 9
    // finds 9 unlinked and is at the edge. Between two adjoining links with different targets it
    // is at the edge too.
    const bool inside = caret.positionInBlock() > 0 && linkedAt(position - 1) && linkedAt(position);
    if (inside) {
        return;
    }
    // Starts from the current format so that bold and the like carry on after the link.
    QTextCharFormat format = currentCharFormat();
    format.setAnchor(false);
    format.clearProperty(QTextFormat::AnchorHref);
    setCurrentCharFormat(format);
}

bool ComposeTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source != nullptr && source->hasText();
}

void ComposeTextView::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || !source->hasText() || isReadOnly()) {
        return;
    }
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The order matters: the pending line can move the caret to a new paragraph, the link check
    // looks at the caret's place, and the cursor is read after both.
    if (pendingLine_) {
        startPendingLine();
    }
    stopLinkAtCaret();
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ComposeTextView::mousePressEvent(QMouseEvent* event) {
    QTextEdit::mousePressEvent(event);
    pendingLine_ = false;
    // Other buttons and clicks with a modifier, such as Shift+click extending a selection, keep
    // what QTextEdit made of them.
    if (isReadOnly() || event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier) {
        return;
    }
    const QTextBlock last = document()->lastBlock();
    const QRectF lastLine = document()->documentLayout()->blockBoundingRect(last);
    // Adds the scroll offset to get document coordinates, in which the block's rectangle is given:
    // a click at 300 scrolled by 120 is at 420, below a last line that ends at 400.
    const qreal y = event->position().y() + verticalScrollBar()->value();
    if (y <= lastLine.bottom()) {
        return;
    }
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    // An empty last paragraph already is a line of its own, so nothing is owed.
    pendingLine_ = !last.text().isEmpty();
}

// Checks the caret again, because it may have moved or gained a selection since the click; the
// request is then dropped without an edit.
void ComposeTextView::startPendingLine() {
    pendingLine_ = false;
    QTextCursor caret = textCursor();
    if (caret.hasSelection() || !caret.atEnd() || document()->lastBlock().text().isEmpty()) {
        return;
    }
    // A plain paragraph, whatever the last line was (a list item, a quote's line).
    const RichTextConversion::Attributes plain = RichTextConversion::typingAttributes(std::nullopt);
    caret.insertBlock(plain.paragraph, plain.character);
    setTextCursor(caret);
    setCurrentCharFormat(plain.character);
}

void ComposeTextView::mouseMoveEvent(QMouseEvent* event) {
    QTextEdit::mouseMoveEvent(event);
    // Links show the pointing hand; a click on one still only places the caret.
    viewport()->setCursor(anchorAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor
                                                                          : Qt::PointingHandCursor);
}

void ComposeTextView::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The highlighter was given its colour at construction, so a new palette has to be passed
        // on.
        highlighter_->setLinkColor(palette().link().color());
    }
}

} // namespace tolvex
