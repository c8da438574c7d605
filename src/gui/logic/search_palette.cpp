/*
 * Keeps the palette's draft, results and highlight in step: both ways of changing the draft store
 * the text, drop the highlight and then search, so the highlight does not point into an older
 * list. press moves the highlight or asks submit for a command, which the caller carries out.
 */
#include "gui/logic/search_palette.h"

#include "store/text/grapheme_clusters.h"
#include "store/text/search_query.h"

#include <utility>

namespace tolvex {

SearchPalette::SearchPalette(LocalSearch search) : search_(std::move(search)) {}

void SearchPalette::start(const std::string& searchText) {
    draft_ = searchText;
    index_.reset();
    search();
}

void SearchPalette::setDraft(const std::string& draft) {
    if (draft == draft_) {
        return;
    }
    draft_ = draft;
    index_.reset();
    search();
}

void SearchPalette::search() {
    // An empty function gives no results instead of throwing std::bad_function_call. The cut below
    // holds the limit even if the search returns more.
    quick_ = search_ ? search_(draft_, quickLimit) : std::vector<StoredMessage>();
    if (quick_.size() > quickLimit) {
        quick_.resize(quickLimit);
    }
}

SearchPalette::KeyResult SearchPalette::press(Key key) {
    switch (key) {
    case Key::down:
        if (quick_.empty()) {
            return {};
        }
        // The empty list must be ruled out first, since size() - 1 would wrap. With 3 results,
        // Down goes from none to 0, 1, 2 and then stays at 2.
        index_ = index_ ? std::min(*index_ + 1, quick_.size() - 1) : 0;
        return {true, {}};
    case Key::up:
        if (!index_) {
            return {};
        }
        if (*index_ == 0) {
            index_.reset();
        } else {
            index_ = *index_ - 1;
        }
        return {true, {}};
    case Key::returnKey:
        return {true, submit()};
    case Key::escape:
        return {true, {Command::Kind::close, 0}};
    }
    return {};
}

SearchPalette::Command SearchPalette::submit() const {
    if (index_ && *index_ < quick_.size()) {
        return {Command::Kind::open, *index_};
    }
    return {Command::Kind::allResults, 0};
}

bool SearchPalette::holdsQuery() const {
    return !SearchQuery::parse(draft_).isEmpty();
}

std::string SearchPalette::allResultsLabel() const {
    return "All results for \"" + std::string(GraphemeClusters::trimmingSpaces(draft_)) + "\"";
}

} // namespace tolvex
