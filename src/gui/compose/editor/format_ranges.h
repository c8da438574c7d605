// Edits of character and block formats over ranges of a QTextDocument that the editor's commands share.
// Each call is one document edit; callers group them in their own edit block. Main thread.
#pragma once

#include <QTextCharFormat>

#include <functional>

class QTextBlock;
class QTextDocument;

namespace tolvex {

class FormatRanges {
public:
    // Calls `change` on the format of every fragment inside [from, to) and stores the result there, so
    // properties can be removed as well as set.
    static void change(QTextDocument& document, int from, int to,
                       const std::function<void(QTextCharFormat&)>& change);
    // Calls `visit` with the format of every fragment inside [from, to), in order.
    static void visit(const QTextDocument& document, int from, int to,
                      const std::function<void(const QTextCharFormat&)>& visit);
    // Drops the list property from the characters of `block` from `from` on and from the block's own
    // format, and the list indent from its block format.
    static void removeList(QTextDocument& document, const QTextBlock& block, int from);
    // Sets the list property `kind` on every character of `block` and on the block, and the list indent.
    static void setList(const QTextBlock& block, const QString& kind);
};

} // namespace tolvex
