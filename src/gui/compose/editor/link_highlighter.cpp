/*
 * Works out the link look block by block from the anchors in the stored character formats and lays
 * it over them as highlighter formats. A new colour sends the whole document through
 * highlightBlock again.
 */
#include "gui/compose/editor/link_highlighter.h"

#include <QTextBlock>

namespace tolvex {

LinkHighlighter::LinkHighlighter(QTextDocument* document, const QColor& linkColor)
    : QSyntaxHighlighter(document), linkColor_(linkColor) {}

void LinkHighlighter::setLinkColor(const QColor& linkColor) {
    if (linkColor == linkColor_) {
        return;
    }
    linkColor_ = linkColor;
    rehighlight();
}

void LinkHighlighter::highlightBlock(const QString& text) {
    (void)text;
    const QTextBlock block = currentBlock();
    QTextCharFormat look;
    look.setForeground(linkColor_);
    look.setFontUnderline(true);
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && fragment.charFormat().isAnchor() &&
            !fragment.charFormat().anchorHref().isEmpty()) {
            // setFormat counts from the start of the block, while a fragment gives its document
            // position: a link at 57 in a block that begins at 50 starts at 7.
            setFormat(fragment.position() - block.position(), fragment.length(), look);
        }
    }
}

} // namespace tolvex
