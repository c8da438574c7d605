// The JSON form of a ServerEndpoint: an object with exactly the keys "host", "port" and "security"
// (the raw value), all required.
#pragma once

#include "sync/session/server_endpoint.h"

#include <nlohmann/json_fwd.hpp>

namespace tolvex {

void to_json(nlohmann::json& json, const ServerEndpoint& endpoint);
// Throws nlohmann::json::exception for a missing or mistyped key and std::runtime_error for an unknown
// "security" text.
void from_json(const nlohmann::json& json, ServerEndpoint& endpoint);

} // namespace tolvex
