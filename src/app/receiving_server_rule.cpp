/*
 * Samples flow from the store through `readInbox` into `infer`, which asks `topIdentifier` for the
 * identifier of each and counts messages and sender domains per identifier. `topIdentifier` walks
 * the raw header block with `eachHeader` and stops at the first matching header. `infer` itself
 * touches no store, so only the reading step blocks.
 */
#include "app/receiving_server_rule.h"

#include "app/app_model.h"
#include "platform/ascii_text.h"
#include "privacy/sender_verification.h"
#include "store/mail_store.h"

#include <map>
#include <set>

namespace tolvex {

namespace {

constexpr std::string_view headerName = "authentication-results";

// Calls `visit(name, value)` for each unfolded header of the header block until it returns false.
template <class Visit> void eachHeader(std::string_view text, Visit visit) {
    std::string name;
    std::string value;
    bool open = false;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The empty line ends the header block, so text in the body is never taken for a header.
        if (line.empty()) {
            break;
        }
        if ((line.front() == ' ' || line.front() == '\t') && open) {
            value += ' ';
            value += line;
            continue;
        }
        if (open && !visit(name, value)) {
            return;
        }
        const std::size_t colon = line.find(':');
        open = colon != std::string_view::npos;
        if (open) {
            name = line.substr(0, colon);
            value = line.substr(colon + 1);
        }
    }
    // The last header has no successor to trigger its visit.
    if (open) {
        visit(name, value);
    }
}

} // namespace

std::optional<std::string> ReceivingServerRule::topIdentifier(std::span<const std::uint8_t> raw) {
    const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    std::optional<std::string> identifier;
    eachHeader(text, [&](const std::string& name, const std::string& value) {
        if (!equalsIgnoringASCIICase(name, headerName)) {
            return true;
        }
        std::string found = SenderVerification::serviceIdentifier(value);
        if (!found.empty()) {
            identifier = std::move(found);
        }
        // Stops even when the header names no identifier: a lower one may have come with the mail
        // and must not stand in for the server's own.
        return false;
    });
    return identifier;
}

std::vector<ReceivingServerRule::Sample>
ReceivingServerRule::readInbox(MailStore& store, const std::string& accountID, const std::string& inbox) {
    std::vector<Sample> samples;
    for (const StoredMessage& message :
         store.fetchMessages(accountID, inbox, static_cast<std::int64_t>(newestCount))) {
        // A message without a stored body stays in the list with empty raw data, so it still takes
        // up one of the newest places.
        Sample sample{message.fromAddress, {}};
        if (message.id) {
            if (std::optional<StoredBody> stored = store.fetchBody(*message.id)) {
                sample.raw = std::move(stored->raw);
            }
        }
        samples.push_back(std::move(sample));
    }
    return samples;
}

std::optional<std::string> ReceivingServerRule::infer(const std::vector<Sample>& newestFirst) {
    std::map<std::string, std::size_t> counts;
    std::map<std::string, std::set<std::string>> domains;
    const std::size_t considered = std::min(newestFirst.size(), newestCount);
    for (std::size_t index = 0; index < considered; ++index) {
        const Sample& sample = newestFirst[index];
        const std::optional<std::string> identifier = topIdentifier(sample.raw);
        if (!identifier) {
            continue;
        }
        // The message counts even when its address yields no domain; it then adds nothing towards
        // the domain minimum.
        ++counts[*identifier];
        if (const std::optional<std::string> domain = AppModel::addressDomain(sample.fromAddress)) {
            domains[*identifier].insert(*domain);
        }
    }
    std::optional<std::string> adopted;
    std::size_t best = 0;
    for (const auto& [identifier, count] : counts) {
        // Six messages from two domains fail on the domains, four from four fail on the count. On
        // a tie the strict comparison keeps the identifier that sorts first, so the result does
        // not depend on message order.
        if (count >= minimumMessages && domains[identifier].size() >= minimumDomains && count > best) {
            adopted = identifier;
            best = count;
        }
    }
    return adopted;
}

} // namespace tolvex
