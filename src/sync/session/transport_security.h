// How a connection to a mail server is secured. Stored in the accounts file as its raw value.
// Header-only, so that the network clients can use it without linking the sync engine.
#pragma once

#include <optional>
#include <string_view>

namespace tolvex {

enum class TransportSecurity { implicitTLS, startTLS, plainText };

inline std::string_view toRaw(TransportSecurity security) {
    switch (security) {
    case TransportSecurity::implicitTLS:
        return "implicitTLS";
    case TransportSecurity::startTLS:
        return "startTLS";
    case TransportSecurity::plainText:
        return "plainText";
    }
    return "implicitTLS";
}

template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);

// Exactly one of the three raw values (case-sensitive), or nothing.
template <> inline std::optional<TransportSecurity> fromRaw<TransportSecurity>(std::string_view raw) {
    for (const TransportSecurity security :
         {TransportSecurity::implicitTLS, TransportSecurity::startTLS, TransportSecurity::plainText}) {
        if (toRaw(security) == raw)
            return security;
    }
    return std::nullopt;
}

} // namespace tolvex
