// Where a mail server is and how the connection to it is secured. A plain value; its JSON form is in
// server_endpoint_json.h.
#pragma once

#include "sync/session/transport_security.h"

#include <string>

namespace tolvex {

struct ServerEndpoint {
    std::string host;
    int port = 0;
    TransportSecurity security = TransportSecurity::implicitTLS;

    bool operator==(const ServerEndpoint&) const = default;
};

} // namespace tolvex
