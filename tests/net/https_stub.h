// The scripted web server of the network client tests (https_stub.py): plain HTTP and HTTPS with a
// throw-away certificate for localhost and 127.0.0.1, on free ports of 127.0.0.1. Started by the
// constructor, stopped by the destructor.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvex::test {

class HTTPSStub {
public:
    // Throws std::runtime_error when the server does not come up.
    HTTPSStub();
    ~HTTPSStub();
    HTTPSStub(const HTTPSStub&) = delete;
    HTTPSStub& operator=(const HTTPSStub&) = delete;

    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    std::string httpsBase() const { return "https://127.0.0.1:" + std::to_string(httpsPort_); }
    std::string httpBase() const { return "http://127.0.0.1:" + std::to_string(httpPort_); }
    const std::filesystem::path& certificate() const { return certificate_; }

    // The requests received so far, one JSON text each, oldest first.
    std::vector<std::string> requests() const;

private:
    TempDir root_;
    std::filesystem::path certificate_;
    std::filesystem::path log_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    pid_t process_ = -1;
};

} // namespace tolvex::test
