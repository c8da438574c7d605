/*
 * Sorts a message into primary, updates or promos, and spots requests, by comparing case-folded
 * text with fixed lists. classify first gathers its signals and then runs its tests in order, the
 * first hit deciding: mail without a sign of automation or bulk sending is primary, and the rest
 * becomes updates or promos. List entries are compared as they stand with the output of
 * CaseFolding::fold, so a new entry must be written in the form that gives.
 */
#include "store/text/mail_classifier.h"

#include "platform/ascii_text.h"
#include "store/text/case_folding.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tolvex {

namespace {

// Whole local parts or tokens of automated senders.
constexpr std::array<std::string_view, 28> automatedLocalParts = {
    "noreply",      "no-reply", "donotreply", "do-not-reply", "mailer-daemon", "postmaster", "notifications",
    "notification", "notify",   "alerts",     "alert",        "updates",       "update",     "receipts",
    "receipt",      "billing",  "invoice",    "invoices",     "orders",        "order",      "shipping",
    "security",     "account",  "accounts",   "support",      "automated",     "bounce",     "system",
};

// Compared as whole local parts or tokens, never as substrings: "my-shop" matches through its
// token "shop", "workshop" does not.
constexpr std::array<std::string_view, 16> marketingLocalParts = {
    "news",       "newsletter", "newsletters", "marketing", "offers", "offer", "deals", "promo",
    "promotions", "sales",      "shop",        "store",     "hello",  "info",  "team",  "digest",
};

constexpr std::array<std::string_view, 3> bulkPrecedences = {"bulk", "list", "junk"};

// Substrings of the folded subject; the spaces and punctuation are part of the phrases.
constexpr std::array<std::string_view, 32> updateSubjectPhrases = {
    "receipt",      "invoice",          "your order",    "order #",          "order confirmation",
    "has shipped",  "out for delivery", "was delivered", "verification",     "verify your",
    "your code",    " is your ",        "password",      "sign-in",          "sign in",
    "new login",    "security alert",   "statement",     "payment received", "payment failed",
    "booking",      "reservation",      "confirmation",  "renewal",          "ticket",
    "pull request", "merged",           "commented on",  "assigned to you",  "build failed",
    "deploy",       "reminder:",
};

// Services whose list mail is machine notification rather than marketing: code hosting, issue and
// project tracking, team chat, shared notes, error monitoring, deployment hosting, task management and
// two large platform vendors. Substrings of the folded List-Id.
constexpr std::array<std::string_view, 12> notificationListDomains = {
    "github.com", "gitlab.com", "bitbucket.org", "atlassian.net", "linear.app", "slack.com",
    "notion.so",  "sentry.io",  "vercel.com",    "asana.com",     "google.com", "apple.com",
};

// Substrings of the folded text, so "confirm" also covers "confirmed".
constexpr std::array<std::string_view, 19> requestPhrases = {
    "can you",     "could you",         "would you", "will you", "please",   "let me know", "confirm",
    "thoughts",    "what do you think", "are you",   "do you",   "when can", "any update",  "kannst du",
    "könnten sie", "pouvez-vous",       "peux-tu",   "puedes",   "podrías",
};

bool isAnyOf(std::string_view text, const auto& entries) {
    return std::find(entries.begin(), entries.end(), text) != entries.end();
}

bool containsAny(std::string_view text, const auto& phrases) {
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

// Non-empty pieces of `text` between any of `separators`.
std::vector<std::string_view> pieces(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further separator the search gives npos, which min turns into the text's
        // length; start then passes the end and the loop stops. "no--reply" cut at "-" gives "no"
        // and "reply", as the empty piece between is dropped.
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start) {
            found.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return found;
}

// A header that is present but blank gives an empty string rather than none.
std::optional<std::string> normalisedHeader(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    // Spaces and tabs only; line breaks stay.
    return std::string(trimmedASCII(CaseFolding::fold(*value), " \t"));
}

} // namespace

MailCategory MailClassifier::classify(const Signals& signals) {
    // 1-2. Local part and its tokens.
    const std::string address = CaseFolding::fold(signals.fromAddress);
    // The pieces, and the local part and tokens below, are views into address, which has to stay
    // unchanged while they are in use.
    const std::vector<std::string_view> addressPieces = pieces(address, "@");
    const std::string_view localPart = addressPieces.empty() ? std::string_view() : addressPieces.front();
    const std::vector<std::string_view> tokens = pieces(localPart, "._-+");

    // 3. Normalised headers.
    const std::string subject = CaseFolding::fold(signals.subject);
    const std::optional<std::string> precedence = normalisedHeader(signals.precedence);
    const std::optional<std::string> autoSubmitted = normalisedHeader(signals.autoSubmitted);

    // 4-6.
    const auto matchesSender = [&](const auto& entries) {
        // Both forms are needed: "no-reply" matches only as a whole, since its tokens "no" and
        // "reply" are not listed, while "billing+eu" matches only through its token "billing".
        return isAnyOf(localPart, entries) ||
               std::any_of(tokens.begin(), tokens.end(),
                           [&](std::string_view token) { return isAnyOf(token, entries); });
    };
    const bool automated = matchesSender(automatedLocalParts);
    const bool marketing = matchesSender(marketingLocalParts);
    const bool listHeaders = signals.listUnsubscribe || signals.listID.has_value();

    // 7. Personal mail.
    const bool humanSubmitted = !autoSubmitted || autoSubmitted->empty() || *autoSubmitted == "no";
    if (humanSubmitted && !isAnyOf(precedence.value_or(""), bulkPrecedences) && !automated && !marketing &&
        !listHeaders) {
        return MailCategory::primary;
    }
    // 8-14. Impersonal mail: updates or promos.
    if (containsAny(subject, updateSubjectPhrases)) {
        // The subject outranks the list signals: list mail with "receipt" in its subject is an
        // update, not a promo.
        return MailCategory::updates;
    }
    // Has to come before the list header test below, which would send all mail with a List-Id to
    // promos.
    if (signals.listID && containsAny(CaseFolding::fold(*signals.listID), notificationListDomains)) {
        return MailCategory::updates;
    }
    // A sender can be both: "sales-support" holds a marketing and an automated token. It is passed
    // over here and, unless the next test takes it, ends in promos.
    if (automated && !marketing) {
        return MailCategory::updates;
    }
    if (autoSubmitted && autoSubmitted->starts_with("auto-")) {
        return MailCategory::updates;
    }
    if (listHeaders || marketing) {
        return MailCategory::promos;
    }
    // Only mail without list headers or a marketing sender gets here. "list" and "junk" ruled out
    // primary above, but on their own they fall through to updates.
    if (precedence == "bulk") {
        return MailCategory::promos;
    }
    return MailCategory::updates;
}

bool MailClassifier::needsReply(std::string_view subject, std::string_view snippet) {
    // A subject that asks something is ignored once there is a snippet. A question mark anywhere
    // in the text is enough, whatever stands around it.
    const std::string text = CaseFolding::fold(snippet.empty() ? subject : snippet);
    return text.find('?') != std::string::npos || containsAny(text, requestPhrases);
}

} // namespace tolvex
