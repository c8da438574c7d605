// The body row built from a raw message (text and HTML parts, attachment names, charsets, search text),
// the list snippet, and the store step that writes the body and rewrites the message row.
#include "syncer_test_support.h"

#include "sync/stored_body_builder.h"

#include <fstream>
#include <iterator>

namespace tolvex::test {
namespace {

Bytes fixture(const std::string& name) {
    std::ifstream file(std::string(TOLVEX_SOURCE_DIR) + "/tests/sync/fixtures/bodies/" + name,
                       std::ios::binary);
    EXPECT_TRUE(file) << name;
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct BuildCase {
    std::string fixture;
    std::optional<std::string> text;
    // Absent: no HTML part; otherwise a piece of the cleaned HTML.
    std::optional<std::string> htmlHas;
    std::string attachmentNames;
    std::string searchText;
    std::string snippet;
};

void PrintTo(const BuildCase& c, std::ostream* out) {
    *out << c.fixture;
}

class StoredBodyBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(StoredBodyBuild, FillsTheRowFromTheParts) {
    const BuildCase& c = GetParam();
    const Bytes raw = fixture(c.fixture);
    const Timestamp before = currentTimestamp();
    const StoredBody body = AccountSyncer::makeStoredBody(raw, 42, MailHTMLPipeline::standard(), false);

    EXPECT_EQ(body.messageRowID, 42);
    EXPECT_EQ(body.raw, raw);
    EXPECT_EQ(body.text, c.text);
    if (c.htmlHas) {
        ASSERT_TRUE(body.html);
        EXPECT_NE(body.html->find(*c.htmlHas), std::string::npos) << *body.html;
    } else {
        EXPECT_FALSE(body.html);
        EXPECT_EQ(body.trackersRemoved, 0);
        EXPECT_EQ(body.remoteBlocked, 0);
    }
    EXPECT_EQ(body.attachmentNames, c.attachmentNames);
    EXPECT_EQ(body.searchText, c.searchText);
    EXPECT_GE(body.fetchedAt, before);
    EXPECT_EQ(AccountSyncer::makeSnippet(body.text, body.html), c.snippet);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StoredBodyBuild,
    ::testing::Values(
        // The text part is the text; its quoted tail stays out of the snippet.
        BuildCase{
            "alternative.eml", "See you at noon.\r\n\r\nOn Mon, 21 Dec 2026, Bob wrote:\r\n> Lunch tomorrow?",
            "<b>noon</b>", "", "See you at noon.\r\n\r\nOn Mon, 21 Dec 2026, Bob wrote:\r\n> Lunch tomorrow?",
            "See you at noon."},
        // The inline image referred to by its Content-ID is no attachment; the named attachment is, and
        // a text/plain attachment is not the text.
        BuildCase{"related_inline.eml", std::nullopt, "Our new logo", "notes.txt", "Our new logo",
                  "Our new logo"},
        // Nameless parts are named after section and type; "us-ascii" text reads as it stands.
        BuildCase{"nameless_pdf.eml", "Invoice attached.", std::nullopt, "part_2.pdf\npart_3_1.dat",
                  "Invoice attached.", "Invoice attached."},
        // An attached message is not listed, and its HTML is not this message's.
        BuildCase{"forwarded.eml", "Forwarding this.", std::nullopt, "", "Forwarding this.",
                  "Forwarding this."},
        // An unknown charset falls back to Windows-1252 for bytes that are not UTF-8; a bad UTF-8
        // sequence becomes the replacement character.
        BuildCase{"broken_charsets.eml", "Caf\u00e9 au lait", "Bad \uFFFD byte", "", "Caf\u00e9 au lait",
                  "Caf\u00e9 au lait"},
        // HTML only: search text and snippet come from its plain text, title and style left out.
        BuildCase{"html_only_latin2.eml", std::nullopt, "Dzi\u0119kuj\u0119", "", "Dzi\u0119kuj\u0119 bardzo",
                  "Dzi\u0119kuj\u0119 bardzo"},
        // Neither part; a calendar part counts as an attachment.
        BuildCase{"neither.eml", std::nullopt, std::nullopt, "data.bin\npart_2.ics", "", ""},
        // An empty text part beside HTML gives way to the HTML's text for search and snippet.
        BuildCase{"empty_text.eml", std::nullopt, "Only in HTML", "", "Only in HTML", "Only in HTML"},
        // Line breaks in a name would make it two once joined; a named part without Content-ID is one.
        BuildCase{"control_names.eml", "Two files.", std::nullopt, "firstline.txt\nphoto.png", "Two files.",
                  "Two files."}),
    [](const ::testing::TestParamInfo<BuildCase>& info) {
        std::string name = info.param.fixture.substr(0, info.param.fixture.find('.'));
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST(StoredBodyBuilder, RefusesBytesThatAreNoMessageAndKeepsRemoteWhenAllowed) {
    EXPECT_THROW(AccountSyncer::makeStoredBody({}, 1, MailHTMLPipeline::standard(), false),
                 std::runtime_error);

    const Bytes raw = fixture("alternative.eml");
    const StoredBody blocked = AccountSyncer::makeStoredBody(raw, 1, MailHTMLPipeline::standard(), false);
    const StoredBody allowed = AccountSyncer::makeStoredBody(raw, 1, MailHTMLPipeline::standard(), true);
    EXPECT_GE(blocked.remoteBlocked + blocked.trackersRemoved, 1);
    EXPECT_EQ(allowed.remoteBlocked, 0);
}

std::string repeated(const std::string& piece, int times, const std::string& separator = "") {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += (i ? separator : "") + piece;
    return text;
}

struct SnippetCase {
    std::string name;
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::string expected;
};

void PrintTo(const SnippetCase& c, std::ostream* out) {
    *out << c.name;
}

class StoredBodySnippet : public ::testing::TestWithParam<SnippetCase> {};

TEST_P(StoredBodySnippet, IsOneLineOfAtMostTwoHundredCharacters) {
    EXPECT_EQ(AccountSyncer::makeSnippet(GetParam().text, GetParam().html), GetParam().expected);
}

// "e" with a combining acute accent: one character of three bytes.
const std::string accented = "e\u0301";
// A family emoji: one character of seven code points.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredBodySnippet,
    ::testing::Values(
        SnippetCase{"nothing", std::nullopt, std::nullopt, ""},
        SnippetCase{"whiteSpaceRuns",
                    std::string("\r\n\t Hello\u00a0\u00a0there,\r\n\r\n\u2003friend \u2028 "), std::nullopt,
                    "Hello there, friend"},
        // The cut after 200 characters falls just behind a blank, which stays.
        SnippetCase{"fiveHundredWordsOnManyLines", repeated("word", 500, "\n  "), std::nullopt,
                    repeated("word", 40, " ") + " "},
        SnippetCase{"clustersNotBytes", repeated(accented + family, 150), std::nullopt,
                    repeated(accented + family, 100)},
        SnippetCase{"exactlyTwoHundredKept", repeated(family, 200), std::nullopt, repeated(family, 200)},
        SnippetCase{"htmlWhenNoText", std::nullopt, std::string("<p>One</p><p>Two</p>"), "One Two"},
        SnippetCase{"textWinsOverHTML", std::string(""), std::string("<p>HTML</p>"), ""}),
    [](const ::testing::TestParamInfo<SnippetCase>& info) { return info.param.name; });

// --- The store step ---

using StoredBodyStore = SyncerFixture<>;

TEST_F(StoredBodyStore, RewritesSnippetAttachmentFlagAndSenderVerification) {
    store().saveMessages({storedMessage(account, "INBOX", 5, "ada@example.org")});
    const std::int64_t id = *store().fetchMessageByUID(account, "INBOX", 5)->id;
    const std::string authenticated =
        "Authentication-Results: mx.example.net; dmarc=pass header.from=example.org\r\n";

    // Only the receiving server's own results count.
    syncer().setReceivingServer("mx.example.net");
    const StoredBody first =
        syncer().storeBody(joined(bytesOf(authenticated), fixture("nameless_pdf.eml")), id);
    const std::optional<StoredBody> saved = store().fetchBody(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->raw, first.raw);
    EXPECT_EQ(saved->text, first.text);
    EXPECT_EQ(saved->attachmentNames, "part_2.pdf\npart_3_1.dat");
    StoredMessage row = *store().fetchMessageByUID(account, "INBOX", 5);
    EXPECT_EQ(row.snippet, "Invoice attached.");
    EXPECT_EQ(row.hasAttachment, true);
    EXPECT_EQ(row.senderVerified, true);

    // Stored again from a forwarded message only: no attachment, and no trusted results.
    syncer().setReceivingServer("other.example.net");
    syncer().storeBody(joined(bytesOf(authenticated), fixture("forwarded.eml")), id);
    row = *store().fetchMessageByUID(account, "INBOX", 5);
    EXPECT_EQ(row.snippet, "Forwarding this.");
    EXPECT_EQ(row.hasAttachment, false);
    EXPECT_EQ(row.senderVerified, false);

    // A message that does not parse writes nothing.
    EXPECT_ANY_THROW(syncer().storeBody({}, id));
    EXPECT_EQ(store().fetchBody(id)->attachmentNames, "");
}

} // namespace
} // namespace tolvex::test
