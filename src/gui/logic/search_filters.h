// The filter chips under a search field, derived from the search text alone, and the rewrites of that
// text each chip and address suggestion performs. The text is the only state: the chips are read from
// SearchQuery::parse, every action gives a new text through SearchQuery::toggleFilterToken. Pure; any
// thread.
#pragma once

#include "store/records/address_suggestion.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class SearchFilters {
public:
    struct DateChoice {
        const char* title;
        const char* token;
        std::int64_t days;
    };
    static const std::array<DateChoice, 4> dateChoices;

    struct Chip {
        enum class Kind { from, startFrom, unread, flagged, attachment, date };
        Kind kind = Kind::unread;
        std::string title;
        std::string systemImage;
        bool active = false;
        bool removable = false;
        // For `from`: the address (lower case).
        std::string address;
        bool operator==(const Chip&) const = default;
    };

    // What the row asks of the address lookup.
    struct SuggestionRequest {
        std::string query;
        std::vector<std::string> excluded;
        std::int64_t limit = 6;
        bool operator==(const SuggestionRequest&) const = default;
    };
    // (query, addresses to leave out, limit) to suggestions; may throw.
    using AddressLookup = std::function<std::vector<AddressSuggestion>(
        const std::string& query, const std::vector<std::string>& excluded, std::int64_t limit)>;

    static constexpr std::size_t shownSuggestions = 3;
    static constexpr const char* startFromHelp = "Type a name or address after from:";

    // The chips left to right: one per from: address, "From…" when suggestions are offered, the three
    // toggles and the date menu.
    static std::vector<Chip> chips(const std::string& text, bool suggestions);

    // The new text after a chip, a date item or a suggestion.
    static std::string removeFrom(const std::string& text, const std::string& address);
    // Ends in "from:" for the user to type after.
    static std::string startFrom(const std::string& text);
    static std::string toggleUnread(const std::string& text);
    static std::string toggleFlagged(const std::string& text);
    static std::string toggleAttachment(const std::string& text);
    // None: "Any time"; else the index of one of dateChoices.
    static std::string chooseDate(const std::string& text, std::optional<std::size_t> choice);
    // The free words give way to from: and the address in lower case.
    static std::string pickSuggestion(const std::string& text, const std::string& address);
    // The text after the chip's click.
    static std::string clicked(const std::string& text, const Chip& chip);

    // "Any time", a choice's title for its days, else "Last N days".
    static std::string dateLabel(std::optional<std::int64_t> days);

    // None while the free words are shorter than 2 characters.
    static std::optional<SuggestionRequest> suggestionRequest(const std::string& text);
    // At most the first 3 found; none when there is nothing to ask or the lookup fails.
    static std::vector<AddressSuggestion> suggestions(const std::string& text, const AddressLookup& lookup);
};

} // namespace tolvex
