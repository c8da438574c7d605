/*
 * Turns a mail provider into a raw string and back, and into its titles and sign-in choices, with
 * no state kept between calls.
 */
#include "app/mail_provider.h"

namespace tolvex {

std::string_view rawValue(MailProvider provider) {
    switch (provider) {
    case MailProvider::gmail:
        return "gmail";
    case MailProvider::outlook:
        return "outlook";
    case MailProvider::icloud:
        return "icloud";
    case MailProvider::yahoo:
        return "yahoo";
    case MailProvider::fastmail:
        return "fastmail";
    case MailProvider::other:
        break;
    }
    // Outside the switch, which has no default, so that `other` and a value outside the enum both
    // end here.
    return "other";
}

// Compares against `rawValue`, so the spellings stand in one place; a provider left out of
// `allMailProviders` would never be found.
std::optional<MailProvider> mailProviderFromRaw(std::string_view raw) {
    for (const MailProvider provider : allMailProviders) {
        if (rawValue(provider) == raw) {
            return provider;
        }
    }
    return std::nullopt;
}

std::string providerTitle(MailProvider provider) {
    switch (provider) {
    case MailProvider::gmail:
        return "Gmail";
    case MailProvider::outlook:
        return "Outlook";
    case MailProvider::icloud:
        return "iCloud";
    case MailProvider::yahoo:
        return "Yahoo";
    case MailProvider::fastmail:
        return "Fastmail";
    case MailProvider::other:
        break;
    }
    return "Other";
}

std::string addAccountTitle(MailProvider provider) {
    // Without this case the title would read "Add your Other account".
    if (provider == MailProvider::other) {
        return "Add an account";
    }
    return "Add your " + providerTitle(provider) + " account";
}

// True for `other` here and in `offersMicrosoftSignIn`, so an unlisted provider gets both; iCloud,
// Yahoo and Fastmail get neither.
bool offersGoogleSignIn(MailProvider provider) {
    return provider == MailProvider::gmail || provider == MailProvider::other;
}

bool offersMicrosoftSignIn(MailProvider provider) {
    return provider == MailProvider::outlook || provider == MailProvider::other;
}

} // namespace tolvex
