/*
 * Applies format changes to stretches of text by first cutting the range into pieces of uniform
 * format and then rewriting those pieces one by one. The list helpers build on this and keep three
 * places in step: the characters, the block's own character format and the paragraph's indents.
 */
#include "gui/compose/editor/format_ranges.h"

#include "gui/compose/editor/rich_text_conversion.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace tolvex {
namespace {

struct Piece {
    int start;
    int end;
    QTextCharFormat format;
};

// Collects the pieces before any edit, because changing formats can split or join fragments under
// a running iterator. With fragments [0, 5) and [5, 12), the range [3, 8) gives [3, 5) and [5, 8).
// An empty or reversed range gives none.
std::vector<Piece> pieces(const QTextDocument& document, int from, int to) {
    std::vector<Piece> found;
    if (to <= from) {
        return found;
    }
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            const int start = std::max(fragment.position(), from);
            const int end = std::min(fragment.position() + fragment.length(), to);
            if (end > start) {
                found.push_back({start, end, fragment.charFormat()});
            }
        }
    }
    return found;
}

} // namespace

void FormatRanges::change(QTextDocument& document, int from, int to,
                          const std::function<void(QTextCharFormat&)>& change) {
    QTextCursor cursor(&document);
    for (Piece& piece : pieces(document, from, to)) {
        change(piece.format);
        cursor.setPosition(piece.start);
        cursor.setPosition(piece.end, QTextCursor::KeepAnchor);
        // Replaces the whole format; a merge could not take a property away.
        cursor.setCharFormat(piece.format);
    }
}

void FormatRanges::visit(const QTextDocument& document, int from, int to,
                         const std::function<void(const QTextCharFormat&)>& visit) {
    for (const Piece& piece : pieces(document, from, to)) {
        visit(piece.format);
    }
}

void FormatRanges::removeList(QTextDocument& document, const QTextBlock& block, int from) {
    // length() counts the paragraph separator, so one is subtracted to end after the last
    // character.
    const int end = block.position() + block.length() - 1;
    change(document, std::max(from, block.position()), end,
           [](QTextCharFormat& format) { format.clearProperty(RichTextConversion::listItemKey); });
    QTextCursor cursor(block);
    QTextBlockFormat paragraph = block.blockFormat();
    paragraph.clearProperty(QTextFormat::BlockLeftMargin);
    paragraph.clearProperty(QTextFormat::TextIndent);
    cursor.setBlockFormat(paragraph);
    // An empty paragraph has no characters to carry the list property, so the block's own format
    // has to lose it too.
    QTextCharFormat own = block.charFormat();
    if (own.hasProperty(RichTextConversion::listItemKey)) {
        own.clearProperty(RichTextConversion::listItemKey);
        cursor.setBlockCharFormat(own);
    }
}

void FormatRanges::setList(const QTextBlock& block, const QString& kind) {
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    QTextCharFormat list;
    list.setProperty(RichTextConversion::listItemKey, kind);
    // Merging adds the list property and leaves bold, links and other formats alone.
    cursor.mergeCharFormat(list);
    QTextBlockFormat paragraph = block.blockFormat();
    paragraph.setLeftMargin(RichTextConversion::listIndent);
    // Cancels the left margin for the first line, so the prefix starts at the edge and wrapped
    // lines are indented.
    paragraph.setTextIndent(-RichTextConversion::listIndent);
    cursor.setBlockFormat(paragraph);
    QTextCharFormat own = block.charFormat();
    own.setProperty(RichTextConversion::listItemKey, kind);
    cursor.setBlockCharFormat(own);
}

} // namespace tolvex
