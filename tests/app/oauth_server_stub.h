// The fake OAuth provider of the sign-in tests (oauth_server_stub.py): authorization, token and token
// introspection endpoints over plain HTTP on a free port of 127.0.0.1. Started by the constructor,
// stopped by the destructor.
#pragma once

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvex::test {

class OAuthServerStub {
public:
    // Throws std::runtime_error when the server does not come up.
    OAuthServerStub();
    ~OAuthServerStub();
    OAuthServerStub(const OAuthServerStub&) = delete;
    OAuthServerStub& operator=(const OAuthServerStub&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The requests received so far, oldest first: method, path, query and form.
    std::vector<nlohmann::json> requests() const;

private:
    TempDir root_;
    std::filesystem::path log_;
    int port_ = 0;
    pid_t process_ = -1;
};

} // namespace tolvex::test
