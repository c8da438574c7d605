/*
 * Checks the outgoing mail model without sending or building a message: how typed addresses are
 * parsed and printed, how message IDs are made, when an HTML body exists, and how a message is
 * stored as JSON. The payload tests hang together through a fixture file and goldenMessage, which
 * must describe the same message. One test compares the two in both directions, another checks the
 * written form, and the reader tests edit the fixture's JSON or supply their own to see what is
 * accepted.
 */
#include "content/outgoing_message.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
// GCC 12 reports std::regex's own NFA states as maybe used uninitialized under the sanitizers: a false
// report from inside the standard library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <stdexcept>

namespace tolvex {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Opened in binary mode because the payload is later compared byte for byte. A missing file gives
// an empty vector, not an error, so the golden test asserts that it got something.
std::vector<std::uint8_t> readFixture(const std::string& name) {
    std::ifstream file(std::string(TOLVEX_SOURCE_DIR) + "/tests/content/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::optional<std::string> none() {
    return std::nullopt;
}

RichText::Run run(std::string text) {
    RichText::Run made;
    made.text = std::move(text);
    return made;
}

// An empty name counts as no name, but a single blank is kept: names are not trimmed here, while
// addresses lose white space at both ends.
TEST(MailAddressTest, MakeNormalisesNameAndAddress) {
    EXPECT_EQ(MailAddress::make(std::string(""), "a@b.c").name, std::nullopt);
    EXPECT_EQ(MailAddress::make(std::string(" "), "a@b.c").name, " ");
    EXPECT_EQ(MailAddress::make(none(), " a@b.c\n").address, "a@b.c");
}

// The list form puts names in unescaped, so the inner quotes of Ann "A" stay as they are.
TEST(MailAddressTest, FormatsSingleAddressesAndLists) {
    const std::vector<MailAddress> list{MailAddress::make(std::string("Ann \"A\""), "ann@x.org"),
                                        MailAddress::make(none(), "bob@y.org")};
    EXPECT_EQ(MailAddress::formatList(list), "Ann \"A\" <ann@x.org>, bob@y.org");
    EXPECT_EQ(MailAddress::formatList({}), "");
}

// With a usable pair of angle brackets, the text before it is the name and the text after it is
// ignored. Otherwise the whole text must be an address, which is why "x>a@b<", with its brackets
// the wrong way round, comes back unchanged.
TEST(MailAddressTest, ParsesTypedAddresses) {
    struct Case {
        std::string text;
        std::optional<MailAddress> expected;
    };
    const std::vector<Case> cases{
        {"\"Ann Lee\" <ann@x.org>", MailAddress{"Ann Lee", "ann@x.org"}},
        {"  Ann Lee <ann@x.org>\t", MailAddress{"Ann Lee", "ann@x.org"}},
        {"<ann@x.org>", MailAddress{std::nullopt, "ann@x.org"}},
        {"\"\" <ann@x.org>", MailAddress{std::nullopt, "ann@x.org"}},
        {"Ann <not-an-address>", std::nullopt},
        {"ann@x.org", MailAddress{std::nullopt, "ann@x.org"}},
        {"Ann <ann@x.org> (work)", MailAddress{"Ann", "ann@x.org"}},
        {"just words", std::nullopt},
        {"Ann < ann@x.org >", MailAddress{"Ann", "ann@x.org"}},
        {"x>a@b<", MailAddress{std::nullopt, "x>a@b<"}},
        {"", std::nullopt},
        // Control characters and inner blanks are refused in addresses, removed from names.
        {"ann@x.org\r\nBcc: eve@evil.org", std::nullopt},
        {"Ann <ann@x.org\rBcc:eve@evil.org>", std::nullopt},
        {"ann lee@x.org", std::nullopt},
        {"ann\x01@x.org", std::nullopt},
        {"An\x07n\x1b <ann@x.org>", MailAddress{"Ann", "ann@x.org"}},
        {"Zoë Ändersson <zoe@bücher.de>", MailAddress{"Zoë Ändersson", "zoe@bücher.de"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MailAddress::parse(c.text), c.expected) << c.text;
    }
}

TEST(MailAddressTest, ParsesTypedLists) {
    struct Case {
        std::string text;
        std::vector<std::string> addresses;
    };
    const std::vector<Case> cases{
        {"a@x.org; b@x.org,\nc@x.org,, word", {"a@x.org", "b@x.org", "c@x.org"}},
        {"Lee, Ann <ann@x.org>", {"ann@x.org"}},
        {"a@x.org\r\nb@x.org", {"a@x.org", "b@x.org"}},
        {"a@x.org\rb@x.org", {"a@x.org", "b@x.org"}},
        {"a@x.org\r\nBcc: eve@evil.org", {"a@x.org"}},
        {"", {}},
        {";;,\n", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        for (const MailAddress& address : MailAddress::parseList(c.text)) {
            found.push_back(address.address);
        }
        EXPECT_EQ(found, c.addresses) << c.text;
    }
    // An unquoted comma splits the name too: "Lee" has no address and is dropped, which leaves
    // "Ann" as the name.
    const std::vector<MailAddress> named = MailAddress::parseList("Lee, Ann <ann@x.org>");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].name, "Ann");
}

TEST(OutgoingMessageTest, MessageIDTakesTheDomainAfterTheLastAt) {
    // Matches a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    // The one capture group takes whatever follows the at sign.
    const std::regex form("<[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}@(.*)>");
    // The expected domain is the last non-empty piece between at signs, so "user@" gives "user".
    // If there is no such piece, as in "@@@", localhost is used.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ann@example.org", "example.org"},
        {"a@b@mail.example", "mail.example"},
        {"example.net", "example.net"},
        {"user@", "user"},
        {"", "localhost"},
        {"@@@", "localhost"},
    };
    for (const auto& [address, domain] : cases) {
        const std::string id = OutgoingMessage::newMessageID(address);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(id, match, form)) << id;
        EXPECT_EQ(match[1], domain) << address;
    }
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        // insert reports false in second when the ID was seen before, so one repeat among the 1000
        // fails the test.
        EXPECT_TRUE(seen.insert(OutgoingMessage::newMessageID("a@b")).second);
    }
}

TEST(OutgoingMessageTest, MakeKeepsOrGeneratesTheMessageID) {
    const MailAddress from{std::nullopt, "me@home.example"};
    const OutgoingMessage given = OutgoingMessage::make(from, {}, {}, {}, "s", "t", {}, none(), {}, "<x@y>");
    EXPECT_EQ(given.messageID, "<x@y>");
    // Leaving out the last argument asks for a new ID, whose domain comes from the sender's
    // address. A given ID is taken over as it is.
    const OutgoingMessage made = OutgoingMessage::make(from, {}, {}, {}, "s", "t", {}, none(), {});
    EXPECT_TRUE(made.messageID.ends_with("@home.example>"));
    EXPECT_FALSE(made.rich);
}

// The order is to, cc, bcc, and an address that occurs in two fields is returned twice. A caller
// that wants each recipient once has to remove duplicates itself.
TEST(OutgoingMessageTest, AllRecipientsKeepsDuplicates) {
    OutgoingMessage message;
    message.to = {{std::nullopt, "a@x"}};
    message.cc = {{std::nullopt, "a@x"}, {std::nullopt, "b@x"}};
    message.bcc = {{std::nullopt, "c@x"}};
    const std::vector<MailAddress> all = message.allRecipients();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], all[1]);
    EXPECT_EQ(all[3].address, "c@x");
}

// Having rich text is not enough for an HTML body. Paragraphs and quotes of unstyled runs can be
// expressed by the plain text, so they give none.
TEST(OutgoingMessageTest, HtmlBodyOnlyForFormattedText) {
    OutgoingMessage message;
    EXPECT_FALSE(message.htmlBody());
    RichText plain{
        {{RichText::Kind::paragraph, {run("Hello "), run("world")}}, {RichText::Kind::quote, {run("old")}}}};
    message.rich = plain;
    EXPECT_FALSE(message.htmlBody());

    // Three copies of the plain text with one change each, to show that a bold run, a link or a
    // bullet is enough by itself. The javascript link counts as formatting like any other.
    RichText bold = plain;
    bold.blocks[0].runs[1].bold = true;
    RichText linked = plain;
    linked.blocks[0].runs[1].link = "javascript:alert(1)";
    RichText bulleted = plain;
    bulleted.blocks[1].kind = RichText::Kind::bullet;
    for (const RichText& formatted : {bold, linked, bulleted}) {
        message.rich = formatted;
        ASSERT_TRUE(message.htmlBody());
        EXPECT_EQ(*message.htmlBody(), formatted.html());
    }
}

// Must equal the content of outgoing_payload.json field by field; a change here needs the same
// change in the fixture. Addresses are filled in directly and not through MailAddress::make, which
// would turn the empty name into none and trim the blanks that the payload has to preserve.
OutgoingMessage goldenMessage() {
    OutgoingMessage message;
    message.from = {"Zoë Ändersson", "zoe@example.org"};
    message.to = {{"Bob \"the builder\" O'Neil", "bob@example.com"}, {std::nullopt, "carol@example.net"}};
    message.cc = {{"", "empty-name@example.com"}};
    message.bcc = {{std::nullopt, " untrimmed@example.com "}};
    message.subject = "Re: Plan für 2025 / <draft>";
    message.text = "Hi Bob,\n\nsee the plan \u2014 \"quoted\" & tabbed\there.\n\n> earlier\n";
    message.attachments = {{"plan.pdf", "application/pdf", {0x25, 0x50, 0x44, 0x46, 0x00, 0xff, 0x10}},
                           {"forwarded.eml", "message/rfc822", bytes("Subject: x\r\n\r\nbody\r\n")},
                           {"empty.bin", "application/octet-stream", {}}};
    message.inReplyTo = "<c1f0@example.com>";
    message.references = {"<a0@example.com>", "<c1f0@example.com>"};
    message.messageID = "<3f2c9a4e-8d1b-4c7a-9e55-0b6d2f1a7c30@example.org>";
    RichText rich;
    RichText::Run bold = run("plan");
    bold.bold = true;
    // Filled in by position, so this line depends on the order in which Run declares its fields.
    RichText::Run link{"site", false, true, true, true, "https://example.org/a?b=1&c=2"};
    // Uses the four block kinds and includes a paragraph without runs, which must not be lost on
    // the way.
    rich.blocks = {{RichText::Kind::paragraph, {run("Hi Bob,")}},
                   {RichText::Kind::paragraph, {}},
                   {RichText::Kind::bullet, {run("see the "), bold}},
                   {RichText::Kind::numbered, {link}},
                   {RichText::Kind::quote, {run("earlier"), run("earlier")}}};
    message.rich = rich;
    return message;
}

TEST(OutgoingPayloadTest, GoldenPayloadDecodesAndReencodesUnchanged) {
    const std::vector<std::uint8_t> golden = readFixture("outgoing_payload.json");
    ASSERT_FALSE(golden.empty());
    const OutgoingMessage decoded = OutgoingMessage::fromJsonPayload(golden);
    // Both directions are needed: a reader and a writer that share the same mistake would pass the
    // round trip below, but not the comparison with the hand-written message or with the fixture.
    EXPECT_EQ(decoded, goldenMessage());
    EXPECT_EQ(OutgoingMessage::fromJsonPayload(decoded.jsonPayload()), decoded);
    // Compares bytes, so key order, spacing and escaping are fixed as well. If this fails and the
    // next line passes, the form has changed but the values have not.
    EXPECT_EQ(decoded.jsonPayload(), golden);
    EXPECT_EQ(nlohmann::json::parse(decoded.jsonPayload()), nlohmann::json::parse(golden));
    // Unnormalised values survive: the empty name, the untrimmed address, the two mergeable runs.
    EXPECT_EQ(decoded.cc[0].name, "");
    EXPECT_EQ(decoded.bcc[0].address, " untrimmed@example.com ");
    EXPECT_EQ(decoded.rich->blocks[4].runs.size(), 2u);
}

TEST(OutgoingPayloadTest, WriterFormIsCompactWithStandardBase64) {
    const std::vector<std::uint8_t> payload = goldenMessage().jsonPayload();
    const std::string text(payload.begin(), payload.end());
    // Line breaks inside the text are escaped in JSON, so a raw one could only come from indented
    // output.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Seven bytes make two full groups and one byte left over: "JVBE", "RgD/" and "EA==". The
    // slash shows that the standard alphabet is used and that slashes are written unescaped. Empty
    // data is still written, as an empty string.
    EXPECT_NE(text.find("\"data\":\"JVBERgD/EA==\""), std::string::npos);
    EXPECT_NE(text.find("\"data\":\"\""), std::string::npos);
    EXPECT_NE(text.find("Zoë"), std::string::npos);
    OutgoingMessage plain = goldenMessage();
    plain.rich.reset();
    plain.inReplyTo.reset();
    plain.from.name.reset();
    const nlohmann::json json = nlohmann::json::parse(plain.jsonPayload());
    // Absent values are left out of the object and not written as null, although the reader
    // accepts both.
    EXPECT_FALSE(json.contains("rich"));
    EXPECT_FALSE(json.contains("inReplyTo"));
    EXPECT_FALSE(json["from"].contains("name"));
}

TEST(OutgoingPayloadTest, ReaderAcceptsOptionalAndRejectsMissingKeys) {
    const nlohmann::json base = nlohmann::json::parse(readFixture("outgoing_payload.json"));
    // Goes through text so that the edited JSON takes the same path as a stored payload.
    auto decode = [](const nlohmann::json& json) {
        const std::string text = json.dump();
        return OutgoingMessage::fromJsonPayload(bytes(text));
    };

    nlohmann::json optional = base;
    optional.erase("rich");
    optional.erase("inReplyTo");
    optional["from"].erase("name");
    // Null and a missing key mean the same for an optional value, and an unknown key is ignored.
    optional["to"][0]["name"] = nullptr;
    optional["unknown"] = {{"x", 1}};
    const OutgoingMessage lean = decode(optional);
    EXPECT_FALSE(lean.rich);
    EXPECT_FALSE(lean.inReplyTo);
    EXPECT_FALSE(lean.from.name);
    EXPECT_FALSE(lean.to[0].name);
    nlohmann::json nulls = base;
    nulls["rich"] = nullptr;
    nulls["inReplyTo"] = nullptr;
    EXPECT_FALSE(decode(nulls).rich);
    EXPECT_FALSE(decode(nulls).inReplyTo);

    // These keys are required even when their value would be empty, so a list without entries must
    // be present as [].
    for (const char* key :
         {"from", "to", "cc", "bcc", "subject", "text", "attachments", "references", "messageID"}) {
        nlohmann::json missing = base;
        missing.erase(key);
        // The type matters: the JSON library's own exceptions do not derive from
        // std::runtime_error, so one that escaped untranslated would fail here.
        EXPECT_THROW(decode(missing), std::runtime_error) << key;
    }
    // Each copy gets exactly one defect, so a decode that does not throw points to one missing
    // check by its index.
    std::vector<nlohmann::json> broken(12, base);
    broken[0]["to"][0].erase("address");
    broken[1]["attachments"][0].erase("data");
    // The base64 reader is strict: it refuses a missing padding character, here 11 characters
    // instead of 12, and below a line break, a character outside the alphabet and padding in the
    // middle.
    broken[2]["attachments"][0]["data"] = "JVBERgD/EA=";
    broken[3]["attachments"][0]["data"] = "JVBE\nRgD/EA==";
    broken[4]["attachments"][0]["data"] = "JVBE*gD/EA==";
    broken[5]["subject"] = 5;
    broken[6]["rich"]["blocks"][0]["kind"] = "heading";
    broken[7]["rich"]["blocks"][0]["runs"][0].erase("bold");
    broken[8]["references"] = {"<a@b>", 3};
    broken[9]["attachments"][0]["data"] = "JV=ERgD/EA==";
    // Nested pairs like these build a JSON object, so here and in the next line an object stands
    // where a list is required.
    broken[10]["to"] = {{"name", "x"}, {"address", "y"}};
    broken[11]["rich"]["blocks"] = {{"kind", "quote"}};
    for (std::size_t i = 0; i < broken.size(); ++i) {
        EXPECT_THROW(decode(broken[i]), std::runtime_error) << i;
    }
    EXPECT_THROW(OutgoingMessage::fromJsonPayload(bytes("not json")), std::runtime_error);
    // Valid JSON whose top level is not an object is refused like broken text.
    EXPECT_THROW(OutgoingMessage::fromJsonPayload(bytes("[]")), std::runtime_error);
}

TEST(OutgoingPayloadTest, ReaderAcceptsEscapedSlashesAndAnyKeyOrder) {
    const std::string payload =
        R"({"messageID":"<a@b>","references":["<r\/1@b>"],"text":"a\/b","subject":"","attachments":[],)"
        R"("bcc":[],"cc":[],"to":[{"address":"x@y"}],"from":{"name":"Me","address":"me@b"}})";
    const OutgoingMessage message = OutgoingMessage::fromJsonPayload(bytes(payload));
    EXPECT_EQ(message.text, "a/b");
    EXPECT_EQ(message.references, std::vector<std::string>{"<r/1@b>"});
    EXPECT_EQ(message.from.name, "Me");
}

} // namespace
} // namespace tolvex
