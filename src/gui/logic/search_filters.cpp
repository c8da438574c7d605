/*
 * Keeps the search text as the one source of truth for the filter chips. Parsing the text gives
 * the chips and their active marks, and a click rewrites the text, from which the chips are then
 * read anew. Each rewrite hands SearchQuery::toggleFilterToken a test for the tokens to take out
 * and, optionally, one token to put in. Address suggestions start from the same parsed query,
 * using its free words and leaving out the senders already chosen.
 */
#include "gui/logic/search_filters.h"

#include "store/text/grapheme_clusters.h"
#include "store/text/lower_casing.h"
#include "store/text/search_query.h"

#include <exception>

namespace tolvex {

// dateLabel compares days with the parsed day count, so each number must equal what
// SearchQuery::parse makes of the token beside it, or the chip loses its title.
const std::array<SearchFilters::DateChoice, 4> SearchFilters::dateChoices = {{
    {"Last 7 days", "newer_than:7d", 7},
    {"Last 30 days", "newer_than:30d", 30},
    {"Last 3 months", "newer_than:90d", 90},
    {"Last year", "newer_than:1y", 365},
}};

namespace {

// A token shorter than the prefix compares as unequal, so "has" does not match "has:".
bool startsWith(const std::string& token, const std::string& prefix) {
    return token.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::vector<SearchFilters::Chip> SearchFilters::chips(const std::string& text, bool suggestions) {
    const SearchQuery query = SearchQuery::parse(text);
    std::vector<Chip> made;
    for (const std::string& address : query.from) {
        // The chip carries the bare address because clicked() needs it to find the token to
        // remove.
        made.push_back({Chip::Kind::from, "From: " + address, "person", true, true, address});
    }
    if (suggestions) {
        made.push_back({Chip::Kind::startFrom, "From\u2026", "person", false, false, {}});
    }
    made.push_back({Chip::Kind::unread, "Unread", "envelope.badge", query.unread == true, false, {}});
    made.push_back({Chip::Kind::flagged, "Flagged", "flag", query.flagged, false, {}});
    made.push_back({Chip::Kind::attachment, "Attachment", "paperclip", query.hasAttachment, false, {}});
    made.push_back({Chip::Kind::date,
                    dateLabel(query.newerThanDays),
                    "calendar",
                    query.newerThanDays.has_value(),
                    false,
                    {}});
    return made;
}

// The test sees lower-cased tokens, so the address must be in lower case too, as the chips hold
// it; otherwise nothing matches.
std::string SearchFilters::removeFrom(const std::string& text, const std::string& address) {
    const std::string token = "from:" + address;
    return SearchQuery::toggleFilterToken(
        text, [&token](const std::string& lower) { return lower == token; }, std::nullopt);
}

std::string SearchFilters::startFrom(const std::string& text) {
    // A bare "from:" left by an earlier click is taken out first, so repeated clicks do not pile
    // them up: "report from:" stays "report from:".
    std::string rewritten = SearchQuery::toggleFilterToken(
        text, [](const std::string& lower) { return lower == "from:"; }, std::nullopt);
    // The space is added only after other text, so an empty field becomes just "from:".
    if (!rewritten.empty()) {
        rewritten += ' ';
    }
    return rewritten + "from:";
}

std::string SearchFilters::toggleUnread(const std::string& text) {
    const bool active = SearchQuery::parse(text).unread == true;
    return SearchQuery::toggleFilterToken(
        text, [](const std::string& lower) { return lower == "is:unread" || lower == "is:read"; },
        active ? std::nullopt : std::optional<std::string>("is:unread"));
}

std::string SearchFilters::toggleFlagged(const std::string& text) {
    const bool active = SearchQuery::parse(text).flagged;
    // Either spelling switches the chip off, though only "is:flagged" is ever written.
    return SearchQuery::toggleFilterToken(
        text, [](const std::string& lower) { return lower == "is:flagged" || lower == "is:starred"; },
        active ? std::nullopt : std::optional<std::string>("is:flagged"));
}

std::string SearchFilters::toggleAttachment(const std::string& text) {
    const bool active = SearchQuery::parse(text).hasAttachment;
    // Matches by prefix, so any other "has:" token goes as well, whether the chip is turned on or
    // off.
    return SearchQuery::toggleFilterToken(
        text, [](const std::string& lower) { return startsWith(lower, "has:"); },
        active ? std::nullopt : std::optional<std::string>("has:attachment"));
}

std::string SearchFilters::chooseDate(const std::string& text, std::optional<std::size_t> choice) {
    std::optional<std::string> token;
    // An index past the end is treated like no choice: the old date token goes and none replaces
    // it.
    if (choice && *choice < dateChoices.size()) {
        token = dateChoices[*choice].token;
    }
    return SearchQuery::toggleFilterToken(
        text, [](const std::string& lower) { return startsWith(lower, "newer_than:"); }, token);
}

std::string SearchFilters::pickSuggestion(const std::string& text, const std::string& address) {
    // A token without a colon is a free word. With "ann is:unread", picking an address drops
    // "ann", keeps "is:unread" and adds the from: token.
    return SearchQuery::toggleFilterToken(
        text, [](const std::string& lower) { return lower.find(':') == std::string::npos; },
        "from:" + LowerCasing::lower(address));
}

std::string SearchFilters::clicked(const std::string& text, const Chip& chip) {
    switch (chip.kind) {
    case Chip::Kind::from:
        return removeFrom(text, chip.address);
    case Chip::Kind::startFrom:
        return startFrom(text);
    case Chip::Kind::unread:
        return toggleUnread(text);
    case Chip::Kind::flagged:
        return toggleFlagged(text);
    case Chip::Kind::attachment:
        return toggleAttachment(text);
    case Chip::Kind::date:
        break;
    }
    // The date chip opens its menu; the text stays.
    return text;
}

std::string SearchFilters::dateLabel(std::optional<std::int64_t> days) {
    if (!days) {
        return "Any time";
    }
    // A typed count that is not in the table still gets a label: 90 gives "Last 3 months", 14
    // gives "Last 14 days".
    for (const DateChoice& choice : dateChoices) {
        if (choice.days == *days) {
            return choice.title;
        }
    }
    return "Last " + std::to_string(*days) + " days";
}

std::optional<SearchFilters::SuggestionRequest> SearchFilters::suggestionRequest(const std::string& text) {
    const SearchQuery query = SearchQuery::parse(text);
    // Counts what a reader sees as characters, so a letter with a combining accent is still one
    // and asks for nothing. Only free words count, not filter tokens.
    if (GraphemeClusters::split(query.text).size() < 2) {
        return std::nullopt;
    }
    return SuggestionRequest{query.text, query.from, 6};
}

std::vector<AddressSuggestion> SearchFilters::suggestions(const std::string& text,
                                                          const AddressLookup& lookup) {
    const std::optional<SuggestionRequest> request = suggestionRequest(text);
    // An empty lookup function would throw when called, so it is ruled out here together with a
    // missing request.
    if (!request || !lookup) {
        return {};
    }
    std::vector<AddressSuggestion> found;
    try {
        found = lookup(request->query, request->excluded, request->limit);
    } catch (const std::exception&) {
        // A failed lookup only costs the suggestions; the error goes no further and typing in the
        // search field goes on.
        return {};
    }
    // The request's limit is 6, more than the row shows, so the list is cut to the first 3 here.
    if (found.size() > shownSuggestions) {
        found.resize(shownSuggestions);
    }
    return found;
}

} // namespace tolvex
