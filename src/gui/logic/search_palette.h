// The search palette's state without its widgets: the draft, its quick results and the highlighted row,
// and what Down, Up, Return and Escape do. Every change of the draft runs the local search at once (no
// delay) and clears the highlight. Main thread, like the search it calls.
#pragma once

#include "store/records/stored_message.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class SearchPalette {
public:
    // (text, limit) to at most `limit` messages of this computer's mail.
    using LocalSearch = std::function<std::vector<StoredMessage>(const std::string& text, std::size_t limit)>;

    static constexpr std::size_t quickLimit = 6;

    enum class Key { down, up, returnKey, escape };

    // What the palette is to do after a key or a click.
    struct Command {
        enum class Kind {
            none,
            // showSearch = false.
            close,
            // Open quick result `index` with the draft, then close.
            open,
            // searchText = the draft as typed, then close.
            allResults
        };
        Kind kind = Kind::none;
        std::size_t index = 0;
        bool operator==(const Command&) const = default;
    };

    struct KeyResult {
        // False: the key goes on to the field's own editing.
        bool handled = false;
        Command command;
        bool operator==(const KeyResult&) const = default;
    };

    explicit SearchPalette(LocalSearch search);

    // Coming up: the draft takes the list's search text and its quick results; no highlight.
    void start(const std::string& searchText);
    // A new draft (typing, the clear button, a chip): new quick results, no highlight. An unchanged
    // draft changes nothing.
    void setDraft(const std::string& draft);

    KeyResult press(Key key);
    // Return in the field: the highlighted result, else all results.
    Command submit() const;

    const std::string& draft() const { return draft_; }
    const std::vector<StoredMessage>& quick() const { return quick_; }
    std::optional<std::size_t> index() const { return index_; }

    // The draft holds a query (words or a filter): the "All results" line is shown, else the hint.
    bool holdsQuery() const;
    // "All results for " and the draft without spaces and tabs at its ends, in straight double quotes.
    std::string allResultsLabel() const;

private:
    void search();

    LocalSearch search_;
    std::string draft_;
    std::vector<StoredMessage> quick_;
    std::optional<std::size_t> index_;
};

} // namespace tolvex
