// Draws the anchors of the compose editor in the link colour, underlined, as layout formats only: the
// stored character formats keep nothing of the look. Main thread.
#pragma once

#include <QColor>
#include <QSyntaxHighlighter>

namespace tolvex {

class LinkHighlighter final : public QSyntaxHighlighter {
public:
    LinkHighlighter(QTextDocument* document, const QColor& linkColor);

    void setLinkColor(const QColor& linkColor);

protected:
    void highlightBlock(const QString& text) override;

private:
    QColor linkColor_;
};

} // namespace tolvex
