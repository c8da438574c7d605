// Servers proposed from an address's domain.
#include "app/setup/server_guess.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using TS = TransportSecurity;

// Checks the table that turns an address into IMAP and SMTP endpoints, both for domains it knows
// and for texts that must give no proposal. The two lookups are tested side by side because they
// have to agree on which domains are known. Matching ignores letter case but otherwise needs the
// whole domain.
TEST(ServerGuess, KnownDomainsGiveTheirProvidersServers) {
    struct Case {
        const char* address;
        ServerEndpoint imap;
        ServerEndpoint smtp;
    };
    // The port and the security belong together: 465 goes with TLS from the start and 587 with
    // STARTTLS, so a change to one needs the other. Several domains of one provider lead to the
    // same pair of servers.
    const Case cases[] = {
        {"ann@gmail.com", {"imap.gmail.com", 993, TS::implicitTLS}, {"smtp.gmail.com", 465, TS::implicitTLS}},
        {"Ann@GoogleMail.COM",
         {"imap.gmail.com", 993, TS::implicitTLS},
         {"smtp.gmail.com", 465, TS::implicitTLS}},
        {"a@icloud.com", {"imap.mail.me.com", 993, TS::implicitTLS}, {"smtp.mail.me.com", 587, TS::startTLS}},
        {"a@ME.com", {"imap.mail.me.com", 993, TS::implicitTLS}, {"smtp.mail.me.com", 587, TS::startTLS}},
        {"a@mac.com", {"imap.mail.me.com", 993, TS::implicitTLS}, {"smtp.mail.me.com", 587, TS::startTLS}},
        {"a@fastmail.fm",
         {"imap.fastmail.com", 993, TS::implicitTLS},
         {"smtp.fastmail.com", 465, TS::implicitTLS}},
        {"a@ymail.com",
         {"imap.mail.yahoo.com", 993, TS::implicitTLS},
         {"smtp.mail.yahoo.com", 465, TS::implicitTLS}},
        // Only the piece after the last at sign counts; a trailing one is dropped; no at sign at all.
        {"a@work.example@yahoo.com",
         {"imap.mail.yahoo.com", 993, TS::implicitTLS},
         {"smtp.mail.yahoo.com", 465, TS::implicitTLS}},
        {"a@gmail.com@", {"imap.gmail.com", 993, TS::implicitTLS}, {"smtp.gmail.com", 465, TS::implicitTLS}},
        {"fastmail.com",
         {"imap.fastmail.com", 993, TS::implicitTLS},
         {"smtp.fastmail.com", 465, TS::implicitTLS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(guessIMAPServer(c.address), c.imap);
        EXPECT_EQ(guessSMTPServer(c.address), c.smtp);
    }
}

TEST(ServerGuess, OtherTextsGiveNothing) {
    // A trailing blank is not trimmed, so it makes the domain unknown. Subdomains and longer or
    // shorter names around gmail.com do not match either, and at signs alone leave no domain to
    // look up.
    for (const char* address : {"ann@gmail.com ", " ", "", "@@", "@", "a@mail.gmail.com", "a@outlook.com",
                                "a@hotmail.com", "a@example.com", "a@gmail.com.evil", "a@gmail"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(guessIMAPServer(address).has_value());
        EXPECT_FALSE(guessSMTPServer(address).has_value());
    }
}

} // namespace
} // namespace tolvex
