// The provider choice of the add-account sheet and the first run's tiles.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

enum class MailProvider { gmail, outlook, icloud, yahoo, fastmail, other };

// Every provider in the order of the first run's tiles.
inline constexpr std::array<MailProvider, 6> allMailProviders = {
    MailProvider::gmail, MailProvider::outlook,  MailProvider::icloud,
    MailProvider::yahoo, MailProvider::fastmail, MailProvider::other};

std::string_view rawValue(MailProvider provider);
// Exactly one of the six raw values, letter case included; anything else gives none.
std::optional<MailProvider> mailProviderFromRaw(std::string_view raw);

std::string providerTitle(MailProvider provider);
// "Add your <title> account", or "Add an account" for `other`.
std::string addAccountTitle(MailProvider provider);
bool offersGoogleSignIn(MailProvider provider);
bool offersMicrosoftSignIn(MailProvider provider);

} // namespace tolvex
