// The IMAP and SMTP servers proposed for an address at one of four consumer mail providers, from a fixed
// table of their domains; no network look-up. Pure functions, cheap enough for every keystroke.
#pragma once

#include "sync/session/server_endpoint.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

// The piece after the last at sign (empty pieces dropped), lower-cased, untrimmed; the whole text without
// an at sign; empty when there is no piece.
std::string addressDomain(std::string_view address);

std::optional<ServerEndpoint> guessIMAPServer(std::string_view address);
std::optional<ServerEndpoint> guessSMTPServer(std::string_view address);

} // namespace tolvex
