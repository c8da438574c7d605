// The text rules of a recipient field: the address being typed, whether it is looked up, which addresses
// are never offered, and the field's text after a suggestion is picked. Pure.
#pragma once

#include "content/mail_address.h"
#include "store/records/address_suggestion.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct RecipientEntry {
    // The last comma-separated piece of the field, trimmed of spaces and tabs (empty for an empty field).
    static std::string currentToken(std::string_view fieldText);
    // A token of at least two characters without ">" (which ends a "Name <address>" entry).
    static bool looksUp(std::string_view token);
    // The addresses already in the three fields, then the accounts' own addresses.
    static std::vector<std::string> excludedAddresses(std::string_view to, std::string_view cc,
                                                      std::string_view bcc,
                                                      const std::vector<std::string>& accountAddresses);
    // The addresses of a field as the message takes them: MailAddress::parseList, except that an entry
    // with text after its closing ">" does not count as an address either.
    static std::vector<MailAddress> recipients(std::string_view fieldText);
    // The entries of a field (split as MailAddress::parseList splits) that are not addresses, trimmed,
    // in order; blank entries are none.
    static std::vector<std::string> unreadable(std::string_view fieldText);
    // The field with its last piece replaced by the suggestion ("Name <address>" or the bare address),
    // every piece trimmed, joined by ", " and ending in ", " for the next address.
    static std::string pick(std::string_view fieldText, const AddressSuggestion& suggestion);
};

} // namespace tolvex
