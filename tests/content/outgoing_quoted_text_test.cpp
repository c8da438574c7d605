/*
 * Checks how a message is separated into the sender's own words and the quoted mail beneath them.
 * A table of messages goes through split, and each row fixes both halves of the result. A second
 * test calls looksLikeHeaderBlock directly, passing the lines and the index at which the block
 * should begin. The rows cover attributions in several languages, forwarded mail, CRLF input and
 * invalid UTF-8.
 */
#include "content/quoted_text.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

struct Case {
    std::string name;
    std::string text;
    std::string body;
    // nullopt means the message was left whole. The body still loses its outer white space then,
    // but keeps its inner CRLFs, as the "crlf unsplit" row shows.
    std::optional<std::string> quoted;
};

TEST(QuotedTextTest, SplitsAtTheFirstMarker) {
    // A marker cuts only when own text stands before it, so a message that starts with an
    // attribution or is all quoted stays whole. A hyphenated forward line ahead of the other
    // markers also prevents the cut, while one after an attribution is just part of the quote.
    // With no other marker only the last run of > lines is cut: in "> a, more new, > b, > c" the
    // first > a stays in the body.
    const std::vector<Case> cases{
        {"english", "Thanks!\n\nOn Mon, Jan 5, 2025 at 10:00, Ann <a@x> wrote:\n> hi\n> there\n", "Thanks!",
         "On Mon, Jan 5, 2025 at 10:00, Ann <a@x> wrote:\n> hi\n> there"},
        {"german", "Danke\nAm 05.01.2025 um 10:00 schrieb Ann <a@x>:\n> hallo", "Danke",
         "Am 05.01.2025 um 10:00 schrieb Ann <a@x>:\n> hallo"},
        {"french", "Merci\nLe 5 janv. 2025, Ann a \u00e9crit :\n> salut", "Merci",
         "Le 5 janv. 2025, Ann a \u00e9crit :\n> salut"},
        {"french capitals", "Merci\nLE 5 JANV. 2025, ANN A \u00c9CRIT :\n> salut", "Merci",
         "LE 5 JANV. 2025, ANN A \u00c9CRIT :\n> salut"},
        {"spanish", "Gracias\nEl 5 ene 2025, Ann escribi\u00f3:\n> hola", "Gracias",
         "El 5 ene 2025, Ann escribi\u00f3:\n> hola"},
        {"dutch", "Bedankt\nop 5 jan. 2025 schreef Ann <a@x>:\n> hoi", "Bedankt",
         "op 5 jan. 2025 schreef Ann <a@x>:\n> hoi"},
        {"wrapped attribution", "Yes.\n\nOn Mon, Jan 5, 2025, Ann Lee <a@x>\nwrote:\n> q", "Yes.",
         "On Mon, Jan 5, 2025, Ann Lee <a@x>\nwrote:\n> q"},
        {"original message", "Fine.\n----- Original Message -----\nFrom: Ann\nold", "Fine.",
         "----- Original Message -----\nFrom: Ann\nold"},
        {"header block", "Fine.\n\nFrom: Ann <a@x>\nSent: Monday\nTo: Bob\nSubject: Plan\n\nold", "Fine.",
         "From: Ann <a@x>\nSent: Monday\nTo: Bob\nSubject: Plan\n\nold"},
        {"lone from line", "Fine.\nFrom: Ann <a@x>\nwhatever", "Fine.\nFrom: Ann <a@x>\nwhatever",
         std::nullopt},
        {"subject too far", "Fine.\nFrom: Ann\nDate: x\n1\n2\n3\n4\nSubject: y",
         "Fine.\nFrom: Ann\nDate: x\n1\n2\n3\n4\nSubject: y", std::nullopt},
        {"forward first", "See below.\n---------- Forwarded message ----------\nFrom: Ann\n> q",
         "See below.\n---------- Forwarded message ----------\nFrom: Ann\n> q", std::nullopt},
        {"forward after attribution", "Look\nOn Mon, Ann wrote:\n> ---------- Forwarded message ----------",
         "Look", "On Mon, Ann wrote:\n> ---------- Forwarded message ----------"},
        {"begin forwarded without hyphens", "FYI\nBegin forwarded message:\n> q",
         "FYI\nBegin forwarded message:", "> q"},
        {"quote tail with blanks", "New\n> a\n\n> b\n \t\n", "New", "> a\n\n> b"},
        {"only last quote block", "New\n> a\nmore new\n> b\n> c", "New\n> a\nmore new", "> b\n> c"},
        {"indented quote marker", "New\n > a", "New\n > a", std::nullopt},
        {"starts with attribution", "On Mon, Ann wrote:\n> a", "On Mon, Ann wrote:\n> a", std::nullopt},
        {"all quoted", "> a\n> b", "> a\n> b", std::nullopt},
        {"empty", "", "", std::nullopt},
        {"crlf split", "Hi\r\n\r\n> a\r\n> b\r\n", "Hi", "> a\n> b"},
        {"crlf unsplit", "  Hi\r\nthere\r\n", "Hi\r\nthere", std::nullopt},
        {"invalid utf-8", "Hi \xff\nOn Mon, Ann wrote:\n> a", "Hi \xff", "On Mon, Ann wrote:\n> a"},
    };
    for (const Case& c : cases) {
        const QuotedText::Split split = QuotedText::split(c.text);
        EXPECT_EQ(split.body, c.body) << c.name;
        EXPECT_EQ(split.quoted, c.quoted) << c.name;
    }
}

TEST(QuotedTextTest, HeaderBlockNeedsADateAndASubjectWithinSixLines) {
    // Subject: is at index 5, the sixth line counted from From:, and still counts. In the "subject
    // too far" row above it is the seventh line, so that message is not split.
    const std::vector<std::string> block{"From: a", "To: b", "Date: c", "x", "y", "Subject: d", "z"};
    EXPECT_TRUE(QuotedText::looksLikeHeaderBlock(block, 0));
    // Starting at index 3 leaves a subject within reach but neither From: nor a date.
    EXPECT_FALSE(QuotedText::looksLikeHeaderBlock(block, 3));
    // A single original-message line is enough without any headers, even with two hyphens and text
    // ahead of it.
    EXPECT_TRUE(QuotedText::looksLikeHeaderBlock({"x -- Original Message --"}, 0));
    EXPECT_FALSE(QuotedText::looksLikeHeaderBlock({"From: a", "Subject: b"}, 0));
}

} // namespace
} // namespace tolvex
