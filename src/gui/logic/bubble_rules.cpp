/*
 * Decides what a conversation's bubbles say and which kind of box holds their content. Each rule
 * works from its arguments alone, with no shared state, so they can be called in any order.
 * Addresses and folder names are compared without regard to letter case, but shown as stored.
 */
#include "gui/logic/bubble_rules.h"

#include "app/list_date_text.h"
#include "content/local_date_text.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

namespace tolvex {

namespace {

std::string lowerCased(std::string text) {
    // The byte is taken as unsigned because the C function is undefined for negative values, which
    // a plain char can hold in UTF-8 text.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    return text;
}

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::toupper(letter)); });
    return text;
}

// The day of the year repeats, so the year is compared too: 1 January of two different years would
// otherwise count as one day.
bool sameLocalDay(Timestamp first, Timestamp second) {
    const auto local = [](Timestamp moment) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(moment));
        std::tm parts{};
        localtime_r(&seconds, &parts);
        return std::tuple(parts.tm_year, parts.tm_yday);
    };
    return local(first) == local(second);
}

bool onlyWhiteSpace(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char letter) { return std::isspace(letter); });
}

} // namespace

bool BubbleRules::showsSenderNames(const std::vector<StoredMessage>& conversation,
                                   const std::function<bool(const StoredMessage&)>& isFromMe) {
    // A set, so someone who writes five times, or once as "Ann" and once as "ann", counts once.
    std::set<std::string> others;
    for (const StoredMessage& message : conversation) {
        if (!isFromMe(message)) {
            others.insert(lowerCased(message.fromAddress));
        }
    }
    return others.size() > 1;
}

std::string BubbleRules::senderLine(const StoredMessage& message) {
    return message.fromName.empty() ? message.fromAddress : message.fromName;
}

// No stored body means it is still to come, which differs from a body with nothing in it. Text of
// blanks and line breaks alone doesn't count, so the HTML gets its chance.
BubbleRules::Content BubbleRules::content(const std::optional<StoredBody>& stored) {
    if (!stored) {
        return Content::loading;
    }
    if (stored->text && !onlyWhiteSpace(*stored->text)) {
        return Content::plainText;
    }
    if (stored->html) {
        return Content::html;
    }
    return Content::noText;
}

double BubbleRules::htmlHeight(double reported) {
    // A report of 50 gives 80, 300 gives 308 and 2000 gives 1400.
    return std::clamp(reported + 8, 80.0, 1400.0);
}

std::string BubbleRules::footer(const StoredMessage& message, bool mine, Timestamp now) {
    std::vector<std::string> parts;
    if (message.date) {
        if (sameLocalDay(*message.date, now)) {
            // The list's text for a date of today is the short time.
            parts.push_back(listDateText(message.date, now));
        } else {
            parts.push_back(LocalDateText::abbreviated(
                std::chrono::time_point_cast<std::chrono::seconds>(*message.date)));
        }
    }
    if (mine) {
        parts.emplace_back("You");
    }
    // Any spelling of the inbox's name, such as "Inbox", is left out.
    if (upperCased(message.mailbox) != "INBOX") {
        parts.push_back(message.mailbox);
    }
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : " · ") + part;
    }
    return joined;
}

} // namespace tolvex
