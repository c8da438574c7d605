/*
 * Checks how drafts are built from raw mail: new messages, replies, forwards and drafts reopened
 * from their stored form. Most tests assemble a message from header and body strings, pass it to a
 * static ComposeFactory call and compare the recipients, subject, threading headers and text of
 * the result. A global environment sets the ICU locale and time zone before the first test runs,
 * because the quoted and forwarded dates depend on both. Beyond that setting the tests share only
 * constants, so their order does not matter.
 */
#include "content/compose_factory.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace tolvex {
namespace {

using Kind = ComposeFactory::Kind;

// Dates are written in the user's locale and zone; pin both for the expected texts.
class FixedLocale : public ::testing::Environment {
public:
    void SetUp() override {
        // ICU calls do nothing when handed a status that already holds an error, so it has to
        // start at zero.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // The call takes ownership of the zone, so it must not be deleted here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
};
// Registering from a static initializer gets the environment in place before the test runner
// starts, without a custom main. GoogleTest owns and deletes the object; the variable exists only
// to make the call happen.
const auto* const fixedLocale = ::testing::AddGlobalTestEnvironment(new FixedLocale);

// Adds the empty line that ends the header section, so each header passed in must bring its own
// CRLF. A body that is left out becomes one line, Hello.
std::vector<std::uint8_t> raw(std::string headers, std::string body = "Hello\r\n") {
    const std::string text = headers + "\r\n" + body;
    return {text.begin(), text.end()};
}

// Takes the address first, the reverse of the member order in MailAddress, so that the name can be
// left out.
MailAddress addr(std::string address, std::optional<std::string> name = std::nullopt) {
    return MailAddress{std::move(name), std::move(address)};
}

// Drops the display names, so comparisons made through this helper cover only the addresses and
// their order.
std::vector<std::string> addresses(const std::vector<MailAddress>& list) {
    std::vector<std::string> out;
    for (const MailAddress& address : list) {
        out.push_back(address.address);
    }
    return out;
}

const MailAddress me = addr("me@home.example", "Me");

TEST(ComposeFactoryTest, PrefixesSubjectsOnce) {
    // Each row holds prefix, subject and expected result. A marker in another language or letter
    // case counts as already present, with or without a space after the colon, but only for its
    // own kind: Fwd: Plan still gains Re:. Without a colon there is no marker, so Reply becomes
    // Re: Reply. Outer spaces and tabs are trimmed, while a final line feed stays.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"Re:", "Plan", "Re: Plan"},
        {"Re:", "  re: Plan ", "re: Plan"},
        {"Re:", "AW: Plan", "AW: Plan"},
        {"Re:", "Sv:x", "Sv:x"},
        {"Re:", "ANTW: x", "ANTW: x"},
        {"Re:", "", "Re:"},
        {"Re:", " \t", "Re:"},
        {"Re:", "Fwd: Plan", "Re: Fwd: Plan"},
        {"Re:", "Reply", "Re: Reply"},
        {"Fwd:", "Plan", "Fwd: Plan"},
        {"Fwd:", "FW: Plan", "FW: Plan"},
        {"Fwd:", "wg: x", "wg: x"},
        {"Fwd:", "fwd:x", "fwd:x"},
        {"Fwd:", "Re: Plan", "Fwd: Re: Plan"},
        {"Fwd:", "", "Fwd:"},
        {"Re:", "Plan\n", "Re: Plan\n"},
    };
    for (const auto& [prefix, subject, expected] : cases) {
        EXPECT_EQ(ComposeFactory::prefixedSubject(prefix, subject), expected) << subject;
    }
}

TEST(ComposeFactoryTest, ChoosesReplyRecipients) {
    struct Case {
        std::string name;
        Kind kind;
        std::string headers;
        std::vector<std::string> to;
        std::vector<std::string> cc;
    };
    // In the first reply-all row, Ann comes from From, then To adds Bob; the own address and the
    // second Ann, differing only in case, are dropped. Cc loses Bob because To already has him,
    // and keeps the first Carol. Removing the own address may empty To while Cc still has someone,
    // but a message sent only to oneself keeps that address.
    const std::vector<Case> cases{
        {"reply goes to Reply-To",
         Kind::reply,
         "From: Ann <ann@x.org>\r\nReply-To: list@lists.example\r\nTo: me@home.example\r\nCc: c@x.org\r\n",
         {"list@lists.example"},
         {}},
        {"reply without Reply-To goes to From",
         Kind::reply,
         "From: Ann <ann@x.org>, Al <al@x.org>\r\nTo: me@home.example\r\n",
         {"ann@x.org", "al@x.org"},
         {}},
        {"own message goes to its To",
         Kind::reply,
         "From: ME@home.example\r\nTo: bob@y.org, Carol <carol@z.org>\r\n",
         {"bob@y.org", "carol@z.org"},
         {}},
        {"own message to oneself",
         Kind::reply,
         "From: me@home.example\r\nTo: me@home.example\r\n",
         {"me@home.example"},
         {}},
        {"reply-all removes self and duplicates",
         Kind::replyAll,
         "From: Ann <ann@x.org>\r\nTo: Me <me@home.example>, bob@y.org, ANN@x.org\r\n"
         "Cc: BOB@y.org, me@HOME.example, carol@z.org, Carol@z.org\r\n",
         {"ann@x.org", "bob@y.org"},
         {"carol@z.org"}},
        {"reply-all with others only on Cc",
         Kind::replyAll,
         "From: me@home.example\r\nTo: me@home.example\r\nCc: carol@z.org\r\n",
         {},
         {"carol@z.org"}},
        {"reply to a message from oneself only on Cc",
         Kind::reply,
         "From: me@home.example\r\nTo: me@home.example\r\nCc: carol@z.org\r\n",
         {"me@home.example"},
         {}},
        {"group members",
         Kind::replyAll,
         "From: ann@x.org\r\nTo: Team: bob@y.org, carol@z.org;, me@home.example\r\n",
         {"ann@x.org", "bob@y.org", "carol@z.org"},
         {}},
    };
    for (const Case& c : cases) {
        const OutgoingMessage draft =
            ComposeFactory::makeDraftWithSender(c.kind, raw(c.headers), me, std::nullopt);
        EXPECT_EQ(addresses(draft.to), c.to) << c.name;
        EXPECT_EQ(addresses(draft.cc), c.cc) << c.name;
        EXPECT_EQ(draft.from, me);
        EXPECT_TRUE(draft.bcc.empty());
        // The domain of the new Message-ID comes from the sender address, here the part of me
        // after the at sign.
        EXPECT_TRUE(draft.messageID.ends_with("@home.example>"));
    }
    // Of two spellings of one address the first is kept whole, so the name Ann and the lower-case
    // domain from the From header survive.
    const OutgoingMessage named = ComposeFactory::makeDraftWithSender(
        Kind::replyAll, raw("From: Ann <ann@x.org>\r\nTo: ann@X.org\r\n"), me, std::nullopt);
    EXPECT_EQ(named.to, std::vector<MailAddress>{addr("ann@x.org", "Ann")});
}

TEST(ComposeFactoryTest, MakeDraftAnswersFromTheAddressTheMessageWasSentTo) {
    const std::vector<MailAddress> own{addr("me@home.example", "Me"), addr("alias@home.example", "Alias")};
    // Both own addresses appear in this message. The one in To wins over the one in Cc, even
    // though the Cc address stands first in the own list. Reply-all then removes both, which
    // leaves only Bob on Cc.
    const OutgoingMessage toAlias = ComposeFactory::makeDraft(
        Kind::replyAll,
        raw("From: ann@x.org\r\nTo: ALIAS@home.example\r\nCc: me@home.example, bob@y.org\r\n"), own,
        std::nullopt);
    EXPECT_EQ(toAlias.from, own[1]);
    EXPECT_EQ(addresses(toAlias.to), std::vector<std::string>{"ann@x.org"});
    EXPECT_EQ(addresses(toAlias.cc), std::vector<std::string>{"bob@y.org"});

    const OutgoingMessage viaCc = ComposeFactory::makeDraft(
        Kind::reply, raw("From: ann@x.org\r\nTo: list@x.org\r\nCc: alias@home.example\r\n"), own,
        std::nullopt);
    EXPECT_EQ(viaCc.from, own[1]);
    // No header names an own address, so the first entry of the list becomes the sender.
    const OutgoingMessage fallback = ComposeFactory::makeDraft(
        Kind::reply, raw("From: ann@x.org\r\nTo: list@x.org\r\n"), own, std::nullopt);
    EXPECT_EQ(fallback.from, own[0]);
    // An own address in From decides the sender ahead of the one in To.
    const OutgoingMessage ownSent = ComposeFactory::makeDraft(
        Kind::reply, raw("From: alias@home.example\r\nTo: me@home.example\r\n"), own, std::nullopt);
    EXPECT_EQ(ownSent.from, own[1]);
    // Every recipient is another own address: the built lists stay.
    EXPECT_EQ(addresses(ownSent.to), std::vector<std::string>{"me@home.example"});

    // With an empty own list there is no address to fall back on, so the call throws instead of
    // returning a draft without a sender.
    EXPECT_THROW(ComposeFactory::makeDraft(Kind::reply, raw("From: a@b\r\n"), {}, std::nullopt),
                 ComposeFactory::InvalidValue);
}

TEST(ComposeFactoryTest, QuotesTheBodyWithAttributionAndSignature) {
    const std::string headers = "From: Ann Lee <ann@x.org>\r\nDate: Sun, 5 Jan 2025 10:30:00 +0000\r\n"
                                "Message-ID: <m2@x.org>\r\nReferences: <m0@x.org> <m1@x.org> <m0@x.org>\r\n"
                                "Subject: Plan\r\n";
    // Blank lines around the body are cut, but the indentation inside it stays. The signature is
    // trimmed at both ends before it goes under its dash line, above the quote.
    const OutgoingMessage reply = ComposeFactory::makeDraftWithSender(
        Kind::reply, raw(headers, "\r\n\r\nfirst\r\n\r\n  indented\r\nlast\r\n\r\n"), me,
        std::string("  Me\nHome \n"));
    // The two leading line feeds leave room for the answer. An empty quoted line is a bare > with
    // no space after it.
    EXPECT_EQ(reply.text, "\n\n-- \nMe\nHome\n\nOn Jan 5, 2025, 10:30 AM, Ann Lee wrote:\n> first\n>\n> "
                          "  indented\n> last");
    EXPECT_EQ(reply.subject, "Re: Plan");
    EXPECT_EQ(reply.inReplyTo, "<m2@x.org>");
    // The repeated m0 is listed once, and the id of the answered message is added at the end.
    EXPECT_EQ(reply.references, (std::vector<std::string>{"<m0@x.org>", "<m1@x.org>", "<m2@x.org>"}));
    EXPECT_FALSE(reply.rich);

    // Everything optional is absent here: no sender gives Someone, no date drops the On part, a
    // signature of only whitespace adds no block, and an empty body still leaves one quote mark.
    const OutgoingMessage bare = ComposeFactory::makeDraftWithSender(
        Kind::reply, raw("To: me@home.example\r\n", ""), me, std::string(" \n "));
    EXPECT_EQ(bare.text, "\n\nSomeone wrote:\n>");
    EXPECT_FALSE(bare.inReplyTo);
    EXPECT_TRUE(bare.references.empty());
    EXPECT_EQ(bare.subject, "Re:");

    // Without a display name the attribution falls back to the address.
    EXPECT_EQ(ComposeFactory::quoteBlock("x", addr("ann@x.org"), std::nullopt), "ann@x.org wrote:\n> x");
}

TEST(ComposeFactoryTest, QuotedBodySkipsAttachedTextParts) {
    const std::string headers = "From: ann@x.org\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=b\r\n";
    // The first text part is an attachment and must be passed over. The plain part is then
    // preferred to the HTML part although it comes later. Its bytes FC and DF are decoded from
    // ISO-8859-1 and appear as ü and ß in the quote.
    const std::string body = "--b\r\nContent-Type: text/plain; name=notes.txt\r\n"
                             "Content-Disposition: attachment; filename=notes.txt\r\n\r\nnot the body\r\n"
                             "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>the body</p>\r\n"
                             "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                             "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe\r\n--b--\r\n";
    const OutgoingMessage reply =
        ComposeFactory::makeDraftWithSender(Kind::reply, raw(headers, body), me, std::nullopt);
    EXPECT_EQ(reply.text, "\n\nann@x.org wrote:\n> Gr\u00fc\u00dfe");

    const std::string htmlOnly =
        "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nno\r\n"
        "--b\r\nContent-Type: text/html\r\n\r\n<p>the body</p>\r\n--b--\r\n";
    // Answers only when it is given the HTML part, so a result proves that the right part reached
    // it.
    const ComposeFactory::HTMLToText converter = [](const std::string& html) -> std::optional<std::string> {
        return html.find("the body") != std::string::npos ? std::optional<std::string>("the body")
                                                          : std::nullopt;
    };
    EXPECT_EQ(
        ComposeFactory::makeDraftWithSender(Kind::reply, raw(headers, htmlOnly), me, std::nullopt, converter)
            .text,
        "\n\nann@x.org wrote:\n> the body");
    // The same message without a converter: the HTML is not quoted as markup, and the quote stays
    // empty.
    EXPECT_EQ(ComposeFactory::makeDraftWithSender(Kind::reply, raw(headers, htmlOnly), me, std::nullopt).text,
              "\n\nann@x.org wrote:\n>");
}

TEST(ComposeFactoryTest, ForwardsWithHeaderBlockAndAttachments) {
    const std::string headers =
        "From: \"Lee, Ann\" <ann@x.org>\r\nTo: Bob <bob@y.org>, carol@z.org\r\n"
        "Cc: dan@w.org\r\nDate: Sun, 5 Jan 2025 10:30:00 +0000\r\nSubject: Re: Plan\r\n"
        "Message-ID: <m1@x.org>\r\nReferences: <m0@x.org>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n";
    // The base64 text iVBORw== decodes to the four bytes 89 50 4E 47, checked below. The attached
    // message carries no filename, so it has to be given one.
    const std::string body =
        "--b\r\nContent-Type: text/plain\r\n\r\n  Body kept as is\r\n"
        "--b\r\nContent-Type: image/png; name=\"a.png\"\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"a.png\"\r\n\r\niVBORw==\r\n"
        "--b\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n"
        "Subject: inner\r\n\r\ninner body\r\n--b--\r\n";
    const OutgoingMessage forward =
        ComposeFactory::makeDraftWithSender(Kind::forward, raw(headers, body), me, std::string("Me"));
    // Unlike a reply, the body is not marked with > and keeps its leading spaces. The block leaves
    // out Cc and uses a longer date form, and the name Lee, Ann loses the quotes it needed in the
    // header.
    EXPECT_EQ(forward.text,
              "\n\n-- \nMe\n\n---------- Forwarded message ----------\nFrom: Lee, Ann <ann@x.org>\n"
              "Date: Sunday, January 5, 2025 at 10:30 AM\nSubject: Re: Plan\n"
              "To: Bob <bob@y.org>, carol@z.org\n\n  Body kept as is");
    EXPECT_EQ(forward.subject, "Fwd: Re: Plan");
    EXPECT_TRUE(forward.to.empty() && forward.cc.empty());
    EXPECT_FALSE(forward.inReplyTo);
    // A forward points back only to the forwarded message: the older m0 is not carried over, and
    // In-Reply-To stays unset.
    EXPECT_EQ(forward.references, std::vector<std::string>{"<m1@x.org>"});
    ASSERT_EQ(forward.attachments.size(), 2u);
    EXPECT_EQ(forward.attachments[0].filename, "a.png");
    EXPECT_EQ(forward.attachments[0].mimeType, "image/png; name=\"a.png\"");
    EXPECT_EQ(forward.attachments[0].data, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(forward.attachments[1].filename, "forwarded.eml");
    EXPECT_EQ(forward.attachments[1].mimeType, "message/rfc822");

    // Missing From, Date and To headers drop their lines, while the Subject line is written even
    // when it is empty.
    const OutgoingMessage minimal =
        ComposeFactory::makeDraftWithSender(Kind::forward, raw("X-Empty: 1\r\n", "b"), me, std::nullopt);
    EXPECT_EQ(minimal.text, "\n\n---------- Forwarded message ----------\nSubject: \n\nb");
    EXPECT_EQ(minimal.subject, "Fwd:");
    EXPECT_TRUE(minimal.references.empty());
}

TEST(ComposeFactoryTest, BlankDraftsAndKinds) {
    const std::optional<std::string> signature = "Me";
    OutgoingMessage draft = ComposeFactory::newDraft(me, signature);
    EXPECT_EQ(draft.text, "\n\n-- \nMe");
    // A draft that holds nothing but the signature counts as blank. The same text checked against
    // a different signature counts as written by the user.
    EXPECT_TRUE(ComposeFactory::isBlankDraft(draft, signature));
    EXPECT_FALSE(ComposeFactory::isBlankDraft(draft, std::string("Other")));
    OutgoingMessage withSubject = draft;
    withSubject.subject = " x ";
    OutgoingMessage withRecipient = draft;
    // Bcc alone is enough, so a draft with only a hidden recipient is not taken for blank.
    withRecipient.bcc = {addr("a@b")};
    OutgoingMessage withFile = draft;
    withFile.attachments = {{"a", "text/plain", {}}};
    for (const OutgoingMessage& changed : {withSubject, withRecipient, withFile}) {
        EXPECT_FALSE(ComposeFactory::isBlankDraft(changed, signature));
    }
    // Whitespace counts as nothing in both fields, and the text may also lack the signature.
    draft.subject = " \n";
    draft.text = "  ";
    EXPECT_TRUE(ComposeFactory::isBlankDraft(draft, signature));
    // Nobody has typed anything in this reply, yet it already has a recipient, a subject and a
    // quote, so it is not blank.
    const OutgoingMessage reply = ComposeFactory::makeDraftWithSender(
        Kind::reply, raw("From: a@b\r\nMessage-ID: <x@b>\r\n", ""), me, std::nullopt);
    EXPECT_FALSE(ComposeFactory::isBlankDraft(reply, std::nullopt));

    EXPECT_EQ(ComposeFactory::kindFromRaw("replyAll"), Kind::replyAll);
    // The names are matched by exact letter case, and an unknown one gives no value rather than a
    // default kind.
    EXPECT_EQ(ComposeFactory::kindFromRaw("replyall"), std::nullopt);
    EXPECT_EQ(ComposeFactory::toRaw(Kind::forward), "forward");
}

TEST(ComposeFactoryTest, RebuildsDraftsAndDetailsFromRawMessages) {
    // The Cc header is a group whose member has to be unpacked, the subject is an encoded word in
    // which C3 A4 stands for ä, and References continues on a second line that begins with a
    // space.
    const std::string headers = "From: me@home.example\r\nTo: Ann <ann@x.org>\r\nCc: Team: bob@y.org;\r\n"
                                "Bcc: carol@z.org\r\nSubject: =?utf-8?q?Pl=C3=A4ne?=\r\n"
                                "In-Reply-To: <p@x.org>\r\nReferences: <o@x.org>\r\n <p@x.org>\r\n"
                                "Message-ID: <stored@home.example>\r\n";
    const OutgoingMessage draft =
        ComposeFactory::messageFromRaw(raw(headers, "\r\n  text  \r\n\r\n"), addr("me@home.example", "Me"));
    // Blank lines around the text go, but the spaces within its line stay, as they may be part of
    // what was written.
    EXPECT_EQ(draft.text, "  text  ");
    EXPECT_EQ(draft.subject, "Pl\u00e4ne");
    EXPECT_EQ(addresses(draft.to), std::vector<std::string>{"ann@x.org"});
    EXPECT_EQ(addresses(draft.cc), std::vector<std::string>{"bob@y.org"});
    EXPECT_EQ(addresses(draft.bcc), std::vector<std::string>{"carol@z.org"});
    EXPECT_EQ(draft.inReplyTo, "<p@x.org>");
    EXPECT_EQ(draft.references, (std::vector<std::string>{"<o@x.org>", "<p@x.org>"}));
    // The rebuilt draft gets a new Message-ID instead of the stored one.
    EXPECT_NE(draft.messageID, "<stored@home.example>");
    // The From header has only the bare address; the name comes from the sender passed in.
    EXPECT_EQ(draft.from.name, "Me");

    const std::optional<MessageDetails> details = ComposeFactory::messageDetails(raw(headers));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->to, std::vector<MailAddress>{addr("ann@x.org", "Ann")});
    EXPECT_EQ(addresses(details->cc), std::vector<std::string>{"bob@y.org"});
    EXPECT_EQ(details->subject, "Pl\u00e4ne");
    // A missing subject is reported as absent, not as an empty string.
    EXPECT_EQ(ComposeFactory::messageDetails(raw("From: a@b\r\n"))->subject, std::nullopt);
    EXPECT_FALSE(ComposeFactory::messageDetails({}));
    // For the same empty input messageDetails returns no value, while this call throws, so callers
    // have to handle the two differently.
    EXPECT_THROW(ComposeFactory::messageFromRaw({}, me), ComposeFactory::ParseError);
}

} // namespace
} // namespace tolvex
