// The loopback rule below the sessions: IMAP connections and SMTP clients opened without encryption to
// names that a real dnsmasq resolves, and to an address of another machine. The name is judged as
// written before anything is looked up; a name that passes is judged again by what it resolves to.
#include "net/cancel_signal.h"
#include "net/connection_error.h"
#include "net/dnsmasq_server.h"
#include "net/imap/imap_connection.h"
#include "net/imap_test_peers.h"
#include "net/smtp/smtp_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using test::DnsmasqServer;
using test::PeerLink;
using test::ScriptedIMAPPeer;

// 192.0.2.0/24 and 2001:db8::/32 are kept for documentation: no machine answers there.
const std::string elsewhere = "192.0.2.1";

const std::string notThisComputer = "Unencrypted connections are only allowed to this computer";
const std::string resolvesElsewhere =
    "localhost does not resolve to this computer, so the connection is not made without encryption.";

// Opens one plain-text connection of a protocol to host:port, asking `nameServer` for names.
using Open = std::function<void(const std::string& host, int port, const std::string& nameServer)>;

struct Protocol {
    const char* name;
    // What the peer says to a client that connects, so that an allowed connection opens.
    std::function<void(PeerLink&)> greet;
    Open open;
};

std::vector<Protocol> protocols() {
    return {
        {"IMAP", [](PeerLink& link) { link.send("* OK [CAPABILITY IMAP4rev1] ready\r\n"); },
         [](const std::string& host, int port, const std::string& nameServer) {
             IMAPConnectionSettings settings;
             settings.endpoint = {host, port, TransportSecurity::plainText};
             settings.connectTimeout = std::chrono::seconds(3);
             settings.ioTimeout = std::chrono::seconds(5);
             settings.nameServers = {nameServer};
             IMAPConnection::open(settings)->cancel();
         }},
        {"SMTP",
         [](PeerLink& link) {
             link.send("220 ready\r\n");
             link.readLine();
             link.send("250 ok\r\n");
         },
         [](const std::string& host, int port, const std::string& nameServer) {
             SMTPSettings settings;
             settings.endpoint = {host, port, TransportSecurity::plainText};
             settings.connectTimeout = std::chrono::seconds(3);
             settings.greetingTimeout = std::chrono::seconds(5);
             settings.ehloTimeout = std::chrono::seconds(5);
             settings.nameServers = {nameServer};
             SMTPClient::open(settings, std::make_shared<CancelSignal>());
         }},
    };
}

TEST(PlainTextBelowTheSession, GoesOnlyToNamesWrittenAndResolvedAsThisComputer) {
    // One name server resolves as this computer does, the other sends "localhost" elsewhere.
    const DnsmasqServer local({}, {{"localhost", {"127.0.0.1", "::1"}}, {"mail.test", {"127.0.0.1", "::1"}}});
    const DnsmasqServer hostile({}, {{"localhost", {elsewhere, "2001:db8::1"}}});
    const struct {
        const char* name;
        std::string host;
        const DnsmasqServer& nameServer;
        // Nothing: the connection opens.
        std::optional<std::string> refusal;
    } cases[] = {
        {"localhost resolved to this computer", "localhost", local, std::nullopt},
        // It would reach the peer: only the name as written stops it.
        {"another name resolved to this computer", "mail.test", local, notThisComputer},
        {"the address of another machine", elsewhere, local, notThisComputer},
        {"localhost resolved elsewhere", "localhost", hostile, resolvesElsewhere},
    };
    for (const Protocol& protocol : protocols()) {
        for (const auto& c : cases) {
            std::atomic<bool> reached = false;
            ScriptedIMAPPeer peer([&](PeerLink& link) {
                reached = true;
                protocol.greet(link);
            });
            const std::string what = std::string(protocol.name) + ", " + c.name;
            std::optional<ConnectionError> refused;
            try {
                protocol.open(c.host, peer.port(), c.nameServer.server());
            } catch (const ConnectionError& error) {
                refused = error;
            }
            if (!c.refusal) {
                EXPECT_FALSE(refused) << what << ": " << refused->what();
                EXPECT_TRUE(reached) << what;
                continue;
            }
            ASSERT_TRUE(refused) << what << ": opened";
            EXPECT_EQ(refused->kind(), ConnectionError::Kind::security) << what << ": " << refused->what();
            EXPECT_TRUE(std::string(refused->what()).starts_with(*c.refusal))
                << what << ": " << refused->what();
            EXPECT_FALSE(reached) << what;
        }
    }
}

} // namespace
} // namespace tolvex
