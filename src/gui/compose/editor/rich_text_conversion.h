// Converts between the stored RichText and the compose editor's QTextDocument, and supplies the formats
// that the editor's commands write. Positions are UTF-16 code units; a block separator counts one.
//
// In the document a list paragraph carries the character property `listItemKey` ("TolvexListItem", the
// value "bullet" or "numbered") on every character and on the block's own character format, and a block
// format whose left margin is `listIndent` with a first-line indent of minus `listIndent` (wrapped lines
// start 22 points in). Bold is a weight of at least DemiBold. A link is an anchor with its href; its colour
// and underline are drawn by the editor's highlighter, so the look never enters the stored formats. The
// text colour is left to the widget's palette. Pure functions of their arguments; main thread (fonts).
#pragma once

#include "content/rich_text.h"

#include <QFont>
#include <QRegularExpression>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <optional>

class QTextBlock;
class QTextDocument;

namespace tolvex {

class RichTextConversion {
public:
    // The formats of one kind of line: those of its characters and of its paragraph.
    struct Attributes {
        QTextCharFormat character;
        QTextBlockFormat paragraph;
    };

    // The character property "TolvexListItem".
    static constexpr int listItemKey = QTextFormat::UserProperty + 1;
    static constexpr qreal listIndent = 22;

    static QFont baseFont();
    // "^(•\s|\d+\.\s)", digits of any script.
    static const QRegularExpression& listPrefixPattern();

    // Replaces the whole content of `document`; an empty rich text leaves it empty.
    static void attributedString(const RichText& rich, QTextDocument& document);
    // The document read back as a normalised rich text; an empty document gives one empty paragraph.
    static RichText richText(const QTextDocument& document);

    // Without a list kind (bullet or numbered; other kinds count as none): the base font on a plain
    // paragraph; with one: the list property and indent too.
    static Attributes typingAttributes(std::optional<RichText::Kind> listKind);
    static QTextCharFormat runAttributes(const RichText::Run& run, std::optional<RichText::Kind> listKind);
    static RichText::Run run(const QString& text, const QTextCharFormat& format);

    // The list kind a format carries: bullet or numbered, else none.
    static std::optional<RichText::Kind> listKind(const QTextCharFormat& format);
    static QString listKindName(RichText::Kind kind);
    // The list kind of a paragraph: that of its first character, or of the block itself when empty.
    static std::optional<RichText::Kind> blockListKind(const QTextBlock& block);
};

} // namespace tolvex
