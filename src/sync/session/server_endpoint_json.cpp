/*
 * Converts an endpoint to and from JSON through the two functions that nlohmann::json finds by
 * argument-dependent lookup, writing the security as its raw text.
 */
#include "sync/session/server_endpoint_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tolvex {

void to_json(nlohmann::json& json, const ServerEndpoint& endpoint) {
    json = nlohmann::json{{"host", endpoint.host},
                          {"port", endpoint.port},
                          {"security", std::string(toRaw(endpoint.security))}};
}

void from_json(const nlohmann::json& json, ServerEndpoint& endpoint) {
    // Decoding goes into a local and is assigned last, so a throw on a bad key or value leaves the
    // caller's endpoint unchanged.
    ServerEndpoint decoded;
    decoded.host = json.at("host").get<std::string>();
    decoded.port = json.at("port").get<int>();
    const std::string security = json.at("security").get<std::string>();
    const auto known = fromRaw<TransportSecurity>(security);
    if (!known)
        throw std::runtime_error("Unknown server security \"" + security + "\".");
    decoded.security = *known;
    endpoint = decoded;
}

} // namespace tolvex
