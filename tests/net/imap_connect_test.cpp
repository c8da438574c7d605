// Connecting and signing in against a real Dovecot on 127.0.0.1, and against TLS peers it cannot play.
#include "net/http/access_token_provider.h"
#include "net/imap/live_imap_session.h"
#include "net/imap_test_peers.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <libetpan/libetpan.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tolvex {
namespace {

const char* const bobToken = "ya29.bob-access-token";

// Never asked for anything: the tests' tokens are valid for an hour.
OAuthClient testClient() {
    return OAuthClient(OAuthProvider::google("test-client", std::nullopt), nullptr,
                       std::make_shared<LedgeredHTTP::Configuration>());
}

// One Dovecot for the suite: alice signs in with a password, bob with XOAUTH2 (his token is his
// password there).
class ImapConnect : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::DovecotOptions options;
        // Bob's password is the very token the tests present, so Dovecot can check XOAUTH2 without
        // an outside token service.
        options.users = {{"alice", "secret"}, {"bob", bobToken}};
        // Several tests are refused on purpose: no failure delay, and no penalty for later sign-ins
        // from the same address (the auth process cannot reach the penalty socket).
        options.extraConfig = "auth_mechanisms = plain login xoauth2\nauth_failure_delay = 0\n"
                              "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
        dovecot_ = new test::DovecotServer(options);
    }
    static void TearDownTestSuite() {
        delete dovecot_;
        dovecot_ = nullptr;
    }

    // By default this endpoint names the server by address, while startTLS names it as localhost.
    // Signing in through both checks the certificate against an IP address and a DNS name.
    ServerEndpoint implicitTLS(const std::string& host = "127.0.0.1") const {
        return {host, dovecot_->imapsPort(), TransportSecurity::implicitTLS};
    }
    ServerEndpoint startTLS() const {
        return {"localhost", dovecot_->imapPort(), TransportSecurity::startTLS};
    }
    // Makes the server's own certificate the trust anchor; without it the sign-in is refused, as
    // the unknown authority test shows.
    TLSSettings trusted() const { return {dovecot_->certificatePath()}; }

    std::vector<NetworkEvent> rows() { return store_->fetchNetworkEvents(100); }

    // The connection error of `connect`, or a failure when it succeeds.
    template <typename Connect> ConnectionError refusal(Connect connect) {
        // The callable has to return a session pointer. Only a ConnectionError counts as a
        // refusal; an exception of another type leaves this function and fails the test.
        try {
            auto session = connect();
            session->close();
            ADD_FAILURE() << "signed in";
        } catch (const ConnectionError& error) {
            return error;
        }
        // Reached only after a sign-in that should have failed. The caller needs some value, and
        // the failure recorded above fails the test even where Kind::network is the expected kind.
        return ConnectionError(ConnectionError::Kind::network, "");
    }

    static test::DovecotServer* dovecot_;
    test::TempDir folder_;
    std::shared_ptr<MailStore> store_ =
        std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), Bytes(32, 3));
    // The server is shared, but store and ledger are new for each test, so row counts start at
    // zero.
    std::shared_ptr<NetworkLedger> ledger_ = std::make_shared<NetworkLedger>(store_);
};

test::DovecotServer* ImapConnect::dovecot_ = nullptr;

TEST_F(ImapConnect, SignsInOverImplicitTLSAndStartTLS) {
    for (const ServerEndpoint& endpoint : {implicitTLS(), startTLS()}) {
        const auto session =
            LiveIMAPSession::connect(endpoint, "alice", "secret", ledger_, "alice@example.org", trusted());
        const auto connection = session->server()->mainConnection();
        EXPECT_TRUE(connection->isEncrypted());
        // Capabilities of the signed-in state, learned without asking the session for them.
        EXPECT_TRUE(connection->hasCapability("IDLE"));
        EXPECT_TRUE(session->supportsUIDPlus());
        EXPECT_FALSE(connection->hasCapability("STARTTLS"));
        session->close();
        // A closed session answers no here instead of throwing, unlike a request for its main
        // connection.
        EXPECT_FALSE(session->supportsUIDPlus());
    }
    const auto written = rows();
    // One row for each connect, so two rounds of the loop give two.
    ASSERT_EQ(written.size(), 2u);
    for (const auto& row : written) {
        EXPECT_EQ(row.kind, "imap");
        EXPECT_EQ(row.detail, "Sign in and sync");
        EXPECT_EQ(row.accountID, "alice@example.org");
        EXPECT_TRUE(row.encrypted);
    }
}

TEST_F(ImapConnect, StartTLSForgetsTheCapabilitiesOfThePlainConnection) {
    IMAPConnectionSettings settings = LiveIMAPSession::connectionSettings(startTLS(), trusted());
    // Opened without signing in, so the list checked below is the one that follows the TLS
    // handshake, not one learned at sign-in.
    const auto connection = IMAPConnection::open(settings);
    EXPECT_TRUE(connection->isEncrypted());
    // Dovecot offers STARTTLS only before TLS; a kept list would still show it.
    EXPECT_FALSE(connection->hasCapability("STARTTLS"));
    // Shows that the list was filled again after TLS and not merely emptied.
    EXPECT_TRUE(connection->hasCapability("IMAP4REV1"));
}

TEST_F(ImapConnect, PlainTextToLoopbackIsWrittenUnencrypted) {
    const auto session =
        LiveIMAPSession::connect({"LocalHost", dovecot_->imapPort(), TransportSecurity::plainText}, "alice",
                                 "secret", ledger_, "alice@example.org");
    EXPECT_FALSE(session->server()->mainConnection()->isEncrypted());
    session->close();
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_FALSE(written[0].encrypted);
    EXPECT_EQ(written[0].host, "localhost");
    EXPECT_EQ(written[0].port, dovecot_->imapPort());
}

TEST_F(ImapConnect, AClosedPortStillLeavesExactlyOneRow) {
    // The port was free a moment ago, so nothing should be listening and the connection fails
    // before TLS or sign-in. The attempt must still be written with the port it aimed at.
    const int closedPort = test::freeLoopbackPort();
    const ConnectionError error = refusal([&] {
        return LiveIMAPSession::connect({"127.0.0.1", closedPort, TransportSecurity::implicitTLS}, "alice",
                                        "secret", ledger_, "alice@example.org", trusted());
    });
    EXPECT_EQ(error.kind(), ConnectionError::Kind::network) << error.what();
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].kind, "imap");
    EXPECT_EQ(written[0].detail, "Sign in and sync");
    EXPECT_EQ(written[0].port, closedPort);
}

TEST_F(ImapConnect, RefusesAnUnknownCertificateAuthority) {
    const ConnectionError error =
        refusal([&] { return LiveIMAPSession::connect(implicitTLS(), "alice", "secret", ledger_, "a", {}); });
    EXPECT_EQ(error.kind(), ConnectionError::Kind::security) << error.what();
    EXPECT_NE(std::string(error.what()).find("is not trusted"), std::string::npos) << error.what();
}

TEST_F(ImapConnect, RefusesACertificateForAnotherHostName) {
    // This certificate is also passed as the trust anchor, so the authority is accepted and only
    // the name can be the reason for the refusal. Both an address and a host name are tried,
    // because certificates list them as different kinds of entry.
    const auto other =
        test::TestCertificate::make(folder_.path(), "mail.other.example", "DNS:mail.other.example");
    test::TLSPeer peer(other, {});
    for (const char* host : {"127.0.0.1", "localhost"}) {
        const ConnectionError error = refusal([&] {
            return LiveIMAPSession::connect({host, peer.port(), TransportSecurity::implicitTLS}, "alice",
                                            "secret", ledger_, "a", TLSSettings{other.certificate});
        });
        EXPECT_EQ(error.kind(), ConnectionError::Kind::security) << error.what();
        EXPECT_NE(std::string(error.what()).find("is not valid for " + std::string(host)), std::string::npos)
            << error.what();
    }
}

TEST_F(ImapConnect, RefusesAPeerThatOffersOnlyTLS11) {
    // The certificate is trusted and valid for the address used, which leaves the protocol version
    // as the only ground for refusal.
    const auto local = test::TestCertificate::make(folder_.path(), "localhost", "DNS:localhost,IP:127.0.0.1");
    // OpenSSL 3 allows TLS 1.1 only at security level 0, so without the cipher setting the peer
    // could not offer it.
    test::TLSPeer peer(local, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    const ConnectionError error = refusal([&] {
        return LiveIMAPSession::connect({"127.0.0.1", peer.port(), TransportSecurity::implicitTLS}, "alice",
                                        "secret", ledger_, "a", TLSSettings{local.certificate});
    });
    EXPECT_EQ(error.kind(), ConnectionError::Kind::security) << error.what();
    EXPECT_NE(std::string(error.what()).find("does not offer TLS 1.2 or later"), std::string::npos)
        << error.what();
}

TEST_F(ImapConnect, SignsInWithXOAuth2AndAsksTheTokenSourceForEveryLaterSignIn) {
    // A token far from expiry comes from the provider without any request.
    OAuthTokens tokens{bobToken, std::nullopt, currentTimestamp() + std::chrono::hours(1)};
    auto provider = std::make_shared<AccessTokenProvider>(tokens, testClient(), nullptr);
    const auto session = LiveIMAPSession::connect(implicitTLS(), "bob", MailCredential::withOAuth(provider),
                                                  ledger_, "bob@example.org", trusted());
    EXPECT_TRUE(session->server()->mainConnection()->hasCapability("IDLE"));

    // Later sign-ins take a fresh token each time: a good one works, a stale one is sent and refused.
    std::atomic<int> asked{0};
    // Set after the first sign-in, which is therefore not counted. The first openConnection raises
    // asked to 1 and gets the good token; the second raises it to 2 and gets "stale".
    session->server()->setTokenSource(
        [&] { return ++asked == 1 ? std::string(bobToken) : std::string("stale"); });
    const auto push = session->server()->openConnection();
    EXPECT_TRUE(push->hasCapability("IDLE"));
    try {
        session->server()->openConnection();
        ADD_FAILURE() << "a stale token signed in";
    } catch (const ConnectionError& error) {
        EXPECT_EQ(error.kind(), ConnectionError::Kind::authentication) << error.what();
    }
    EXPECT_EQ(asked, 2);
    session->close();
    // The ledger has one row for the session; the two later sign-ins, one good and one refused,
    // add none.
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ImapConnect, RefusesAWrongXOAuth2Token) {
    // The token is an hour from expiry, so the provider hands it out unchanged and the refusal
    // comes from the server.
    OAuthTokens tokens{"not-bobs-token", std::nullopt, currentTimestamp() + std::chrono::hours(1)};
    auto provider = std::make_shared<AccessTokenProvider>(tokens, testClient(), nullptr);
    const ConnectionError error = refusal([&] {
        return LiveIMAPSession::connect(implicitTLS(), "bob", MailCredential::withOAuth(provider), ledger_,
                                        "b", trusted());
    });
    EXPECT_EQ(error.kind(), ConnectionError::Kind::authentication) << error.what();
}

TEST_F(ImapConnect, RefusesAWrongPasswordWithOneRow) {
    const ConnectionError error = refusal([&] {
        return LiveIMAPSession::connect(implicitTLS(), "alice", "wrong", ledger_, "alice@example.org",
                                        trusted());
    });
    EXPECT_EQ(error.kind(), ConnectionError::Kind::authentication) << error.what();
    // A refused sign-in is written just like a successful one, and only once.
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ImapConnect, CloseUnblocksThreadsWaitingOnEveryConnection) {
    const auto session = LiveIMAPSession::connect(implicitTLS(), "alice", "secret", ledger_, "a", trusted());
    const auto main = session->server()->mainConnection();
    const auto push = session->server()->openConnection();
    // The promises tell the test that each thread has reached IDLE, so close does not come before
    // the waits it is meant to end.
    std::promise<void> mainIdling;
    std::promise<void> pushIdling;
    // Dovecot says nothing for minutes while idling: both waits last until their connection goes.
    auto mainReader = std::async(std::launch::async, [&] {
        return main->run([&](mailimap* imap) {
            mailimap_select(imap, "INBOX");
            const int started = mailimap_idle(imap);
            // Set even when IDLE was refused, or the test would wait here forever; the refusal
            // shows in the returned value instead.
            mainIdling.set_value();
            char byte = 0;
            // This thread blocks in libetpan's own read, outside waitForData. A negative result
            // means that the stream failed, which is what closing the connection should cause.
            return started == MAILIMAP_NO_ERROR && mailstream_read(imap->imap_stream, &byte, 1) < 0;
        });
    });
    auto pushWaiter = std::async(std::launch::async, [&] {
        return push->run([&](mailimap* imap) {
            mailimap_select(imap, "INBOX");
            const int started = mailimap_idle(imap);
            pushIdling.set_value();
            try {
                // Closing must end this wait with the cancelled kind. If the 30 seconds run out
                // without an error, the lambda returns false and the test fails.
                push->waitForData(std::chrono::seconds(30));
            } catch (const ConnectionError& error) {
                return started == MAILIMAP_NO_ERROR && error.kind() == ConnectionError::Kind::cancelled;
            }
            return false;
        });
    });
    mainIdling.get_future().wait();
    pushIdling.get_future().wait();
    // Still blocked after 200 ms, so it is the close below that releases the read.
    EXPECT_EQ(mainReader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const auto before = std::chrono::steady_clock::now();
    session->close();
    // The limit of 60 seconds is generous so that a slow machine does not fail here; how quickly
    // the waits ended is checked separately below.
    ASSERT_EQ(mainReader.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(pushWaiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(mainReader.get());
    EXPECT_TRUE(pushWaiter.get());
    // Well before the push wait's own 30 seconds run out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    EXPECT_THROW(session->server()->mainConnection(), ConnectionError);
    // A connection obtained before the close is unusable too, not only the ones asked for
    // afterwards.
    EXPECT_THROW(push->run([](mailimap*) { return 0; }), ConnectionError);
}

TEST_F(ImapConnect, DisconnectStopsASignInThatWaitsForTheGreeting) {
    std::promise<void> accepted;
    // An IMAP client waits for the server's greeting before it sends a command. This peer sends
    // none and waits for a line itself, so the link stays open and silent.
    test::ScriptedIMAPPeer silent([&](test::PeerLink& link) {
        accepted.set_value();
        link.readLine();
    });
    IMAPClient client(
        LiveIMAPSession::connectionSettings({"127.0.0.1", silent.port(), TransportSecurity::plainText}, {}),
        "alice");
    auto signingIn = std::async(std::launch::async, [&] {
        try {
            client.connectWithPassword("secret");
        } catch (const ConnectionError& error) {
            return error.kind();
        }
        // Stands for a sign-in that returned without an error; being different from cancelled, it
        // fails the check at the end.
        return ConnectionError::Kind::server;
    });
    // Once the peer has the connection, the sign-in is past its start and waits for a greeting.
    accepted.get_future().wait();
    // Called from this thread while the other one is still inside connectWithPassword. The
    // cancelled kind tells a deliberate stop from a network failure.
    client.disconnect();
    ASSERT_EQ(signingIn.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(signingIn.get(), ConnectionError::Kind::cancelled);
}

} // namespace
} // namespace tolvex
