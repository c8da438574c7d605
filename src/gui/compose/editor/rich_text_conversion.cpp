/*
 * Writes a RichText into a QTextDocument as blocks and formatted text, and reads such a document
 * back. Loading puts list and quote prefixes into the text ahead of the runs, and reading cuts
 * them off again, so both directions must agree on their form. The list kind travels as a
 * character property, written by typingAttributes and read by listKind, while a quote is
 * recognised by its text alone. Link targets go through safeLink in both directions.
 */
#include "gui/compose/editor/rich_text_conversion.h"

#include "gui/theme/theme_fonts.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace tolvex {
namespace {

// Covers LF, VT, FF, CR, NEL and the Unicode line and paragraph separators.
bool isNewline(QChar character) {
    const char16_t code = character.unicode();
    return (code >= 0x000A && code <= 0x000D) || code == 0x0085 || code == 0x2028 || code == 0x2029;
}

// The format of the block's first character; the block's own format when it holds none.
QTextCharFormat firstCharacterFormat(const QTextBlock& block) {
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && fragment.length() > 0) {
            return fragment.charFormat();
        }
    }
    return block.charFormat();
}

// The counter matters to numbered lines only. A quote without runs gets a bare ">" with no space,
// a form that richText also accepts as a quote.
QString linePrefix(const RichText::Block& block, int counter) {
    switch (block.kind) {
    case RichText::Kind::numbered:
        return QString::number(counter) + QStringLiteral(". ");
    case RichText::Kind::bullet:
        return QStringLiteral("\u2022 ");
    case RichText::Kind::quote:
        return block.runs.empty() ? QStringLiteral(">") : QStringLiteral("> ");
    case RichText::Kind::paragraph:
        break;
    }
    return {};
}

std::optional<RichText::Kind> lineListKind(RichText::Kind kind) {
    if (kind == RichText::Kind::bullet || kind == RichText::Kind::numbered) {
        return kind;
    }
    return std::nullopt;
}

} // namespace

QFont RichTextConversion::baseFont() {
    return themeFont(14);
}

// Exactly one white space character ends the prefix, so a second space after "1. " stays with the
// content.
const QRegularExpression& RichTextConversion::listPrefixPattern() {
    static const QRegularExpression pattern(QStringLiteral("^(\u2022\\s|\\d+\\.\\s)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

void RichTextConversion::attributedString(const RichText& rich, QTextDocument& document) {
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    int counter = 0;
    bool first = true;
    for (const RichText::Block& block : rich.blocks) {
        // A block of another kind sets the counter back to 0, so numbering starts afresh after it:
        // numbered, numbered, paragraph, numbered gives 1, 2, 1.
        counter = block.kind == RichText::Kind::numbered ? counter + 1 : 0;
        const std::optional<RichText::Kind> listKind = lineListKind(block.kind);
        const Attributes line = typingAttributes(listKind);
        // A document keeps one block even when emptied, so the first line takes that block over.
        // Inserting one for it would leave an empty paragraph at the top.
        if (first) {
            cursor.setBlockFormat(line.paragraph);
            cursor.setBlockCharFormat(line.character);
            first = false;
        } else {
            cursor.insertBlock(line.paragraph, line.character);
        }
        const QString prefix = linePrefix(block, counter);
        if (!prefix.isEmpty()) {
            // The prefix has the list property too. As the first text of the line, it is what
            // blockListKind looks at.
            cursor.insertText(prefix, line.character);
        }
        for (const RichText::Run& run : block.runs) {
            cursor.insertText(QString::fromStdString(run.text), runAttributes(run, listKind));
        }
    }
    // With no blocks to write, the remaining block could still have the formats of the earlier
    // content, so it is set to the base ones.
    if (first) {
        const Attributes base = typingAttributes(std::nullopt);
        cursor.setBlockFormat(base.paragraph);
        cursor.setBlockCharFormat(base.character);
    }
    cursor.endEditBlock();
}

RichText RichTextConversion::richText(const QTextDocument& document) {
    std::vector<RichText::Block> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        qsizetype contentLength = text.size();
        // Breaks are dropped at the end of the line only; one in the middle, such as U+2028, stays
        // in the text.
        while (contentLength > 0 && isNewline(text.at(contentLength - 1))) {
            --contentLength;
        }
        text.truncate(contentLength);
        std::optional<RichText::Kind> kind;
        // An empty line is read as a paragraph even if its block format carries the list property,
        // unlike in blockListKind.
        if (contentLength > 0) {
            kind = listKind(firstCharacterFormat(block));
        }
        qsizetype prefixLength = 0;
        RichText::Block line;
        if (kind) {
            line.kind = *kind;
            const QRegularExpressionMatch match = listPrefixPattern().match(text);
            // A line marked as a list whose prefix has been edited away keeps its kind and loses
            // no text.
            prefixLength = match.hasMatch() ? match.capturedLength(0) : 0;
        } else if (text == QStringLiteral(">") || text.startsWith(QStringLiteral("> "))) {
            line.kind = RichText::Kind::quote;
            // Gives 1 for a lone ">" and 2 for text that starts with "> ".
            prefixLength = std::min<qsizetype>(text.size(), 2);
        } else {
            line.kind = RichText::Kind::paragraph;
        }
        const int blockStart = block.position();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            const qsizetype start = std::max<qsizetype>(fragment.position() - blockStart, prefixLength);
            const qsizetype end =
                std::min<qsizetype>(fragment.position() - blockStart + fragment.length(), contentLength);
            if (end > start) {
                line.runs.push_back(run(text.mid(start, end - start), fragment.charFormat()));
            }
        }
        blocks.push_back(std::move(line));
    }
    if (blocks.empty()) {
        blocks.emplace_back();
    }
    return RichText::normalized(std::move(blocks));
}

RichTextConversion::Attributes RichTextConversion::typingAttributes(std::optional<RichText::Kind> listKind) {
    Attributes attributes;
    attributes.character.setFont(baseFont(), QTextCharFormat::FontPropertiesAll);
    if (listKind == RichText::Kind::bullet || listKind == RichText::Kind::numbered) {
        attributes.character.setProperty(listItemKey, listKindName(*listKind));
        attributes.paragraph.setLeftMargin(listIndent);
        attributes.paragraph.setTextIndent(-listIndent);
    }
    return attributes;
}

QTextCharFormat RichTextConversion::runAttributes(const RichText::Run& run,
                                                  std::optional<RichText::Kind> listKind) {
    // Starting from the typing format gives every run the list property of its line; the styles of
    // the run are then added on top.
    QTextCharFormat format = typingAttributes(listKind).character;
    if (run.bold) {
        format.setFontWeight(QFont::Bold);
    }
    if (run.italic) {
        format.setFontItalic(true);
    }
    if (run.underline) {
        format.setFontUnderline(true);
    }
    if (run.strikethrough) {
        format.setFontStrikeOut(true);
    }
    if (run.link) {
        if (const std::optional<std::string> target = RichText::safeLink(*run.link)) {
            const QString href = QString::fromStdString(*target);
            // A target that fails either test is left out, and the run keeps its text and its
            // other styles without being a link.
            if (QUrl(href, QUrl::StrictMode).isValid()) {
                format.setAnchor(true);
                format.setAnchorHref(href);
            }
        }
    }
    return format;
}

RichText::Run RichTextConversion::run(const QString& text, const QTextCharFormat& format) {
    RichText::Run run;
    run.text = text.toStdString();
    run.bold = format.fontWeight() >= QFont::DemiBold;
    run.italic = format.fontItalic();
    const bool hasLink = format.isAnchor() || format.hasProperty(QTextFormat::AnchorHref);
    // An underline on linked text is not stored as a style, since links are drawn underlined
    // anyway.
    run.underline =
        !hasLink && (format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline);
    run.strikethrough = format.fontStrikeOut();
    const QString href = format.anchorHref();
    if (hasLink && !href.isEmpty()) {
        run.link = RichText::safeLink(href.toStdString());
    }
    return run;
}

std::optional<RichText::Kind> RichTextConversion::listKind(const QTextCharFormat& format) {
    const QVariant value = format.property(listItemKey);
    // A format without the property returns an invalid QVariant, which fails this test just as a
    // value of another type does.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const QString name = value.toString();
    if (name == QStringLiteral("bullet")) {
        return RichText::Kind::bullet;
    }
    if (name == QStringLiteral("numbered")) {
        return RichText::Kind::numbered;
    }
    return std::nullopt;
}

QString RichTextConversion::listKindName(RichText::Kind kind) {
    // The name comes from RichText::toRaw, while listKind compares with the literals "bullet" and
    // "numbered". The two must match, or list marks written into a document would not be
    // recognised on reading.
    return QString::fromStdString(RichText::toRaw(kind));
}

std::optional<RichText::Kind> RichTextConversion::blockListKind(const QTextBlock& block) {
    // An invalid block, such as next() returns after the last one, counts as no list.
    if (!block.isValid()) {
        return std::nullopt;
    }
    return listKind(firstCharacterFormat(block));
}

} // namespace tolvex
