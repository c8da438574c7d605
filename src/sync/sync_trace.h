// The settable text sink the sync engine feeds with one-line progress reports (folder sync, tab
// refresh, push watch, outbox). Absent unless a host sets it; the application sets none. When it is
// absent nothing is composed or written.
//
// Any thread may install, replace or remove the sink while syncers write; a replaced sink is released
// after the new one is in place (and after writers still using it are done). Syncers of several
// accounts call the sink at the same time from different threads, so a sink must accept concurrent
// calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tolvex {

class SyncTrace {
public:
    using Sink = std::function<void(const std::string& line)>;

    SyncTrace() = delete;

    // An empty function removes the sink.
    static void setSink(Sink sink);
    // The sink in place, or null.
    static std::shared_ptr<const Sink> sink();

    // Reads the sink once; only when there is one is `compose` called for the line, and the line goes to
    // that sink, on the calling thread, with sign-in secrets hidden.
    template <class Compose> static void write(Compose&& compose) {
        const std::shared_ptr<const Sink> current = sink();
        if (!current)
            return;
        (*current)(withoutSecrets(std::forward<Compose>(compose)()));
    }

    // The line with passwords, access tokens and XOAUTH2 strings replaced by "[hidden]": the word after
    // "Bearer" or "XOAUTH2", the arguments of a LOGIN command and of AUTHENTICATE or AUTH after the
    // mechanism, values of password and token keys, and base64 words that decode to an XOAUTH2 string.
    static std::string withoutSecrets(std::string_view line);
};

} // namespace tolvex
