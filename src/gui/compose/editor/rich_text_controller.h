// The handle through which the format bar and the rewrite menu read and change the compose editor's text.
// It holds the ComposeTextView weakly: made empty by the compose window, given the view once it exists,
// empty again when the view goes. Every command is a silent no-op without a view or while the view is read
// only; each is one undo step (renumbering included) and one contentChanged of the view. Main thread.
#pragma once

#include "content/rich_text.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace tolvex {

class ComposeTextView;

class RichTextController {
public:
    enum class Trait { bold, italic };
    enum class Attribute { underline, strikethrough };

    // A range of the document in UTF-16 positions (a block separator counts one).
    struct Range {
        int location = 0;
        int length = 0;
        bool operator==(const Range&) const = default;
    };
    struct Selection {
        Range range;
        QString text; // lines separated by line feeds
    };

    void setTextView(ComposeTextView* textView);
    ComposeTextView* textView() const;

    // The selection, or the whole text when nothing is selected; none without a view.
    std::optional<Selection> selectionOrAll() const;
    // Replaces `range` by plain `text` in the base formats, as one undoable edit; ignored when the range
    // does not lie within the text.
    void replaceText(Range range, const QString& text);

    // Over a selection: adds the trait unless every run has it, else removes it. Without a selection it
    // changes what is typed next.
    void toggleTrait(Trait trait);
    void toggleAttribute(Attribute attribute);
    // Turns the paragraphs of the selection into a list of `kind` (bullet or numbered), or back into plain
    // paragraphs when they all are such a list already.
    void toggleList(RichText::Kind kind);
    // A typed address without a scheme becomes "mailto:" (with an "@") or "https://". Links the selection,
    // or inserts the typed text as a link at the caret. False when the address is not a web or e-mail one.
    bool insertLink(const QString& typed);
    // Only over a selection.
    void removeLink();
    // Drops links, underline, strikethrough, bold and italic from the selection; lists stay. Without a
    // selection what is typed next gets the base formats.
    void clearFormatting();

private:
    QPointer<ComposeTextView> textView_;
};

} // namespace tolvex
