// How one SMTP connection is opened and how long each step may wait; the same for every account
// except for the endpoint. Each wait ends when the server stays silent (or does not take data) for
// the step's time.
#pragma once

#include "net/tls_settings.h"
#include "sync/session/server_endpoint.h"

#include <chrono>
#include <string>
#include <vector>

namespace tolvex {

struct SMTPSettings {
    ServerEndpoint endpoint;
    TLSSettings tls;
    // Sent with EHLO: an address literal, so that no host name of this computer leaves it.
    std::string clientName = "[127.0.0.1]";

    std::chrono::milliseconds connectTimeout{30'000};
    // For tests: name servers ("address:port") asked instead of the system's resolver.
    std::vector<std::string> nameServers;
    std::chrono::milliseconds greetingTimeout{300'000};
    std::chrono::milliseconds ehloTimeout{300'000};
    std::chrono::milliseconds startTLSTimeout{120'000};
    std::chrono::milliseconds authTimeout{300'000};
    std::chrono::milliseconds mailFromTimeout{300'000};
    // Per recipient.
    std::chrono::milliseconds rcptToTimeout{300'000};
    std::chrono::milliseconds dataTimeout{120'000};
    std::chrono::milliseconds contentUploadTimeout{180'000};
    std::chrono::milliseconds finalReplyTimeout{600'000};
    // The polite QUIT at the end; its failure changes nothing.
    std::chrono::milliseconds quitTimeout{2'000};

    bool operator==(const SMTPSettings&) const = default;
};

} // namespace tolvex
