// The short names of accounts.
#include "app/app_model.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tolvex {

// Builds the short name shown for an account: a display name that differs from the address is used
// as it is, otherwise a word from the address goes through capitalized. That word is the first
// label of the domain, or the part before the @ when several accounts share the domain. Both
// conversions work on whole code points, so characters outside the basic plane are not split.
std::string AppModel::capitalized(const std::string& text) {
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString result;
    bool wordStart = true;
    for (int32_t index = 0; index < value.length();) {
        const UChar32 character = value.char32At(index);
        index += U16_LENGTH(character);
        if (u_isUWhiteSpace(character)) {
            result.append(character);
            wordStart = true;
            continue;
        }
        // These mappings are one to one, so a letter such as ß at a word start stays as it is.
        result.append(wordStart ? u_toupper(character) : u_tolower(character));
        wordStart = false;
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string AppModel::accountLabel(const std::string& accountID) const {
    const std::optional<AccountConfig> account = findAccount(accountID);
    if (!account) {
        return accountID;
    }
    if (!account->displayName.empty() && account->displayName != account->email) {
        return account->displayName;
    }
    // Empty pieces are dropped: "a..b" gives "a" and "b". When no separator is left, std::min
    // turns npos into the text size, and start then passes the end and stops the loop.
    const auto pieces = [](const std::string& text, char separator) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(separator, start), text.size());
            if (end > start) {
                parts.push_back(text.substr(start, end - start));
            }
            start = end + 1;
        }
        return parts;
    };
    const std::vector<std::string> parts = pieces(account->email, '@');
    const std::string local = parts.empty() ? std::string() : parts.front();
    std::string domainLabel;
    if (parts.size() >= 2) {
        const std::vector<std::string> labels = pieces(parts[1], '.');
        domainLabel = labels.empty() ? std::string() : labels.front();
    }
    const auto afterLastAt = [](const std::string& address) {
        const std::size_t at = address.rfind('@');
        return at == std::string::npos ? std::optional<std::string>() : address.substr(at + 1);
    };
    const std::optional<std::string> domain = afterLastAt(account->email);
    const auto sharing = std::count_if(accounts->begin(), accounts->end(), [&](const AccountConfig& other) {
        return afterLastAt(other.email) == domain;
    });
    return capitalized(sharing < 2 && !domainLabel.empty() ? domainLabel : local);
}

} // namespace tolvex
