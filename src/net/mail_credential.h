// How a mail session signs in: with a password, or with XOAUTH2 and a token from the account's
// AccessTokenProvider, asked again for every sign-in.
#pragma once

#include "net/http/access_token_provider.h"

#include <memory>
#include <string>
#include <utility>

namespace tolvex {

struct MailCredential {
    enum class Kind { password, oauth };

    Kind kind = Kind::password;
    // For `password`.
    std::string password;
    // For `oauth`.
    std::shared_ptr<AccessTokenProvider> tokenProvider;

    static MailCredential withPassword(std::string password) {
        return {Kind::password, std::move(password), nullptr};
    }
    static MailCredential withOAuth(std::shared_ptr<AccessTokenProvider> provider) {
        return {Kind::oauth, {}, std::move(provider)};
    }

    bool operator==(const MailCredential&) const = default;
};

} // namespace tolvex
