/*
 * Carries out the format commands on the document of the text view. A command takes the view's
 * cursor, works out the change from the formats or paragraphs it covers, and groups its document
 * edits in one edit block. The character styles share toggleStyle, while lists go paragraph by
 * paragraph through applyList and are then numbered by the view. Without a selection, the style
 * commands change the view's typing format and leave the document alone.
 */
#include "gui/compose/editor/rich_text_controller.h"

#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/format_ranges.h"
#include "gui/compose/editor/rich_text_conversion.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <vector>

namespace tolvex {
namespace {

// The threshold is the one RichTextConversion::run uses, so a DemiBold weight counts as bold both
// here and when the text is read back.
bool hasTrait(const QTextCharFormat& format, RichTextController::Trait trait) {
    return trait == RichTextController::Trait::bold ? format.fontWeight() >= QFont::DemiBold
                                                    : format.fontItalic();
}

// Off writes an explicit normal weight or a false italic flag. Merging a format only overrides the
// properties it holds, so a cleared property would leave the old style in place.
void setTrait(QTextCharFormat& format, RichTextController::Trait trait, bool on) {
    if (trait == RichTextController::Trait::bold) {
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
    } else {
        format.setFontItalic(on);
    }
}

bool hasAttribute(const QTextCharFormat& format, RichTextController::Attribute attribute) {
    return attribute == RichTextController::Attribute::underline ? format.fontUnderline()
                                                                 : format.fontStrikeOut();
}

void setAttribute(QTextCharFormat& format, RichTextController::Attribute attribute, bool on) {
    if (attribute == RichTextController::Attribute::underline) {
        format.setFontUnderline(on);
    } else {
        format.setFontStrikeOut(on);
    }
}

// Flips a style: on the typing format without a selection, else on the whole selection, which
// takes the style unless every part of it has it already.
template <typename Has, typename Set> void toggleStyle(ComposeTextView* view, Has has, Set set) {
    if (view == nullptr) {
        return;
    }
    QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat typing = view->currentCharFormat();
        set(typing, !has(typing));
        view->setCurrentCharFormat(typing);
        return;
    }
    if (view->isReadOnly()) {
        return;
    }
    // One visited format without the style is enough to turn add on. With the first word bold and
    // the second not, the whole selection becomes bold; the next toggle finds bold everywhere and
    // removes it.
    bool add = false;
    FormatRanges::visit(*view->document(), cursor.selectionStart(), cursor.selectionEnd(),
                        [&](const QTextCharFormat& format) { add = add || !has(format); });
    // Starts from an empty format and receives just the toggled style, so the merge leaves links,
    // list marks and the other styles of the selection as they are.
    QTextCharFormat change;
    set(change, add);
    cursor.beginEditBlock();
    cursor.mergeCharFormat(change);
    cursor.endEditBlock();
}

// Clears the address as well as the anchor flag, because RichTextConversion::run takes either of
// them as the sign of a link.
void dropLink(QTextCharFormat& format) {
    format.setAnchor(false);
    format.clearProperty(QTextFormat::AnchorHref);
    format.clearProperty(QTextFormat::AnchorName);
}

// The paragraphs the selection touches, in order; the caret's paragraph without a selection.
std::vector<QTextBlock> selectedBlocks(const QTextDocument& document, const QTextCursor& cursor) {
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // The end of a selection is exclusive, so end - 1 leaves out a paragraph that the selection
    // merely reaches: with blocks at 0 and 10, selecting 3 to 10 yields the first one alone.
    const QTextBlock last = document.findBlock(end > start ? end - 1 : end);
    std::vector<QTextBlock> blocks;
    for (QTextBlock block = document.findBlock(start); block.isValid(); block = block.next()) {
        blocks.push_back(block);
        if (block == last) {
            break;
        }
    }
    return blocks;
}

// One paragraph turned into a list item of `kind`, or back into a plain paragraph.
void applyList(QTextDocument& document, const QTextBlock& block, RichText::Kind kind, bool on) {
    const int start = block.position();
    const QString text = block.text();
    int prefixLength = 0;
    // A prefix is cut only from a paragraph marked as a list; plain text that happens to begin
    // with "1. " keeps it as content. For a marked "12. milk" the prefix is 4 characters long.
    if (!text.isEmpty() && RichTextConversion::blockListKind(block)) {
        const QRegularExpressionMatch match = RichTextConversion::listPrefixPattern().match(text);
        prefixLength = match.hasMatch() ? static_cast<int>(match.capturedLength(0)) : 0;
    }
    QTextCursor cursor(&document);
    cursor.setPosition(start);
    cursor.setPosition(start + prefixLength, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // Runs in both directions, so a change from bullets to numbers also passes through a plain
    // paragraph. The block is looked up again because the text has just been edited.
    FormatRanges::removeList(document, document.findBlock(start), start);
    if (on) {
        const RichTextConversion::Attributes list = RichTextConversion::typingAttributes(kind);
        cursor.setPosition(start);
        // A numbered item starts out as "1. " whatever its place; toggleList asks the view to
        // renumber after the last paragraph is done.
        cursor.insertText(kind == RichText::Kind::bullet ? QStringLiteral("\u2022 ") : QStringLiteral("1. "),
                          list.character);
        FormatRanges::setList(document.findBlock(start), RichTextConversion::listKindName(kind));
    }
}

} // namespace

void RichTextController::setTextView(ComposeTextView* textView) {
    textView_ = textView;
}

ComposeTextView* RichTextController::textView() const {
    return textView_;
}

std::optional<RichTextController::Selection> RichTextController::selectionOrAll() const {
    ComposeTextView* const view = textView_;
    if (view == nullptr) {
        return std::nullopt;
    }
    const QTextCursor cursor = view->textCursor();
    if (cursor.hasSelection()) {
        QString text = cursor.selectedText();
        // selectedText() separates paragraphs with U+2029. Swapping it one for one for a line feed
        // keeps offsets into the text unchanged.
        text.replace(QChar::ParagraphSeparator, u'\n');
        return Selection{{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()}, text};
    }
    // characterCount() includes the final block separator, which is not part of the text: a
    // document holding "abc" counts 4 and gives a length of 3.
    return Selection{{0, view->document()->characterCount() - 1}, view->document()->toPlainText()};
}

void RichTextController::replaceText(Range range, const QString& text) {
    ComposeTextView* const view = textView_;
    if (view == nullptr || view->isReadOnly()) {
        return;
    }
    const int length = view->document()->characterCount() - 1;
    // The end may equal the length, so an empty range at the very end appends. In a text of 10
    // characters, location 8 with length 3 would end at 11 and is ignored.
    if (range.location < 0 || range.length < 0 || range.location + range.length > length) {
        return;
    }
    QTextCursor cursor(view->document());
    cursor.setPosition(range.location);
    cursor.setPosition(range.location + range.length, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(text, RichTextConversion::typingAttributes(std::nullopt).character);
    // Lines the text adds inside a list paragraph are plain: they do not keep its indent.
    QTextDocument& document = *view->document();
    // The walk begins after the paragraph that holds the start of the range, which keeps its list
    // state, and ends with the one the cursor stands in after the insertion. A paragraph whose
    // first character still carries the list property is left alone, such as the rest of a list
    // line pushed down by a trailing line feed.
    for (QTextBlock block = document.findBlock(range.location).next();
         block.isValid() && block.position() <= cursor.position(); block = block.next()) {
        if (!RichTextConversion::blockListKind(block)) {
            FormatRanges::removeList(document, block, block.position());
        }
    }
    cursor.endEditBlock();
    // The cursor now stands behind the new text with nothing selected, and the view takes over
    // that position.
    view->setTextCursor(cursor);
}

void RichTextController::toggleTrait(Trait trait) {
    toggleStyle(
        textView_, [trait](const QTextCharFormat& format) { return hasTrait(format, trait); },
        [trait](QTextCharFormat& format, bool on) { setTrait(format, trait, on); });
}

void RichTextController::toggleAttribute(Attribute attribute) {
    toggleStyle(
        textView_, [attribute](const QTextCharFormat& format) { return hasAttribute(format, attribute); },
        [attribute](QTextCharFormat& format, bool on) { setAttribute(format, attribute, on); });
}

void RichTextController::toggleList(RichText::Kind kind) {
    ComposeTextView* const view = textView_;
    if (view == nullptr || view->isReadOnly()) {
        return;
    }
    QTextDocument& document = *view->document();
    const std::vector<QTextBlock> blocks = selectedBlocks(document, view->textCursor());
    bool off = true;
    for (const QTextBlock& block : blocks) {
        // length() counts the block separator, so an empty paragraph has length 1 and turns off
        // false. A list mark left on an empty line therefore leads to a new prefix, not to a plain
        // paragraph.
        off = off && block.length() > 1 && RichTextConversion::blockListKind(block) == kind;
    }
    // This cursor edits nothing itself. Its edit block encloses the edits that applyList makes
    // through cursors of its own, and the renumbering, so that a single undo reverts them
    // together.
    QTextCursor group(&document);
    group.beginEditBlock();
    // From the last paragraph to the first, so the positions of the earlier ones stay valid.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        applyList(document, document.findBlock(it->position()), kind, !off);
    }
    view->renumberLists();
    group.endEditBlock();
}

bool RichTextController::insertLink(const QString& typed) {
    ComposeTextView* const view = textView_;
    if (view == nullptr) {
        return false;
    }
    qsizetype start = 0;
    qsizetype end = typed.size();
    while (start < end && (typed.at(start) == u' ' || typed.at(start) == u'\t')) {
        ++start;
    }
    while (end > start && (typed.at(end - 1) == u' ' || typed.at(end - 1) == u'\t')) {
        --end;
    }
    const QString trimmed = typed.mid(start, end - start);
    QString target = trimmed;
    if (!target.contains(u':')) {
        target.prepend(target.contains(u'@') ? QStringLiteral("mailto:") : QStringLiteral("https://"));
    }
    const std::optional<std::string> safe = RichText::safeLink(target.toStdString());
    if (!safe) {
        return false;
    }
    const QString href = QString::fromStdString(*safe);
    // RichTextConversion::runAttributes puts stored links through the same two tests. They must
    // stay in step, or a link accepted here would be lost when the text is loaded again.
    if (!QUrl(href, QUrl::StrictMode).isValid()) {
        return false;
    }
    if (view->isReadOnly()) {
        // True although nothing is written, because the result speaks of the address alone.
        return true;
    }
    QTextCursor cursor = view->textCursor();
    if (cursor.hasSelection()) {
        // Holds the anchor properties only, so bold, italic and list marks within the selection
        // survive the merge.
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorHref(href);
        cursor.beginEditBlock();
        cursor.mergeCharFormat(anchor);
        cursor.endEditBlock();
        return true;
    }
    const QTextCharFormat typing = view->currentCharFormat();
    QTextCharFormat linked = typing;
    linked.setAnchor(true);
    linked.setAnchorHref(href);
    cursor.beginEditBlock();
    // The visible text is what was typed, without the added scheme, which is found in the href
    // alone.
    cursor.insertText(trimmed, linked);
    cursor.endEditBlock();
    view->setTextCursor(cursor);
    // The caret now follows linked text, and characters typed next would continue the link if the
    // earlier typing format were not put back.
    view->setCurrentCharFormat(typing);
    return true;
}

void RichTextController::removeLink() {
    ComposeTextView* const view = textView_;
    if (view == nullptr || view->isReadOnly()) {
        return;
    }
    QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection()) {
        return;
    }
    cursor.beginEditBlock();
    // Each format is rewritten by dropLink instead of merged with another one, since a merge
    // cannot take a property away.
    FormatRanges::change(*view->document(), cursor.selectionStart(), cursor.selectionEnd(), dropLink);
    cursor.endEditBlock();
}

void RichTextController::clearFormatting() {
    ComposeTextView* const view = textView_;
    if (view == nullptr) {
        return;
    }
    QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection()) {
        view->setCurrentCharFormat(RichTextConversion::typingAttributes(std::nullopt).character);
        return;
    }
    if (view->isReadOnly()) {
        return;
    }
    const QFont base = RichTextConversion::baseFont();
    cursor.beginEditBlock();
    FormatRanges::change(*view->document(), cursor.selectionStart(), cursor.selectionEnd(),
                         [&](QTextCharFormat& format) {
                             dropLink(format);
                             // Underline is held in two properties, and RichTextConversion::run
                             // reads both, so both have to go.
                             format.clearProperty(QTextFormat::TextUnderlineStyle);
                             format.clearProperty(QTextFormat::FontUnderline);
                             format.clearProperty(QTextFormat::FontStrikeOut);
                             // Writes every font property, which returns weight and italic to the
                             // base font along with family and size. The list property is not a
                             // font property and stays, so list items remain list items.
                             format.setFont(base, QTextCharFormat::FontPropertiesAll);
                         });
    cursor.endEditBlock();
}

} // namespace tolvex
