/*
 * Builds mail messages from one rich sample and checks the bytes in three ways: directly, by
 * reading them back with SourceMessage::parse, and by handing them to a Node script that prints
 * JSON. The tests start from the same sample and change or clear single fields, so a difference
 * can be traced to that field. Values that could break out of a header line are tried too; some
 * must be neutralised and others must make the build throw.
 */
#include "content/message_builder.h"

#include "content/source_message.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

// A whole number of seconds, because the Date header carries no fractions and the parsed date is
// compared for equality.
const std::chrono::system_clock::time_point sentAt{std::chrono::seconds(1736073000)};

RichText::Run run(std::string text, bool bold = false) {
    RichText::Run made;
    made.text = std::move(text);
    made.bold = bold;
    return made;
}

// Gathers values that are awkward to encode: names with quotes, a comma or non-ASCII letters, and
// a subject longer than a folded line. The text has a line with a single dot and one starting with
// "From ", both of which mail transports may treat specially. The first attachment holds a NUL,
// 0xff and a CRLF that must survive as bytes. The tests call this again for expected values, so it
// must return the same message on each call.
OutgoingMessage sample() {
    OutgoingMessage message;
    message.from = {"Zoë Ändersson", "zoe@example.org"};
    message.to = {{"Bob \"the builder\" O'Neil", "bob@example.com"}, {std::nullopt, "carol@example.net"}};
    message.cc = {{"Льюис, Кэрролл", "lewis@example.ru"}};
    message.bcc = {{std::nullopt, "hidden@example.com"}};
    message.subject =
        "Plan für 2025 — a long subject line that goes on and on past the folding width of headers";
    message.text = "Hi Bob,\n\nsee the plan — \"quoted\" & naïve.\n.\nFrom the start\n> earlier\n";
    message.attachments = {
        {"plan.pdf", "application/pdf", {0x25, 0x50, 0x44, 0x46, 0x00, 0xff, 0x10, 0x0d, 0x0a}},
        {"Übersicht März.txt", "text/plain; charset=utf-8", {'a', '\n', 'b'}},
        {"forwarded.eml", "message/rfc822", {}},
    };
    // The forwarded message is easier to read as a string, so its bytes are copied into the third
    // attachment afterwards; the index depends on the order of the list above.
    const std::string inner = "From: ann@x.org\r\nSubject: inner\r\n\r\ninner body\r\n";
    message.attachments[2].data.assign(inner.begin(), inner.end());
    message.inReplyTo = "<c1f0@example.com>";
    message.references = {"<a0@example.com>", "<c1f0@example.com>"};
    message.messageID = "<3f2c9a4e-8d1b-4c7a-9e55-0b6d2f1a7c30@example.org>";
    message.rich = RichText{{{RichText::Kind::paragraph, {run("Hi "), run("Bob", true)}}}};
    return message;
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(MessageBuilderTest, WritesSevenBitCrlfMessageThatReadsBack) {
    const std::vector<std::uint8_t> built = MessageBuilder::build(sample(), sentAt);
    const std::string raw = text(built);
    // Raw UTF-8 or a bare LF anywhere fails here with its offset. The i > 0 test comes first so
    // that a leading LF does not read before the start of the string.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        ASSERT_LT(static_cast<unsigned char>(raw[i]), 0x80) << i;
        if (raw[i] == '\n') {
            ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << i;
        }
    }
    // Without the third argument of build the blind recipients must not show up anywhere in the
    // bytes, not just be missing from the headers.
    EXPECT_EQ(raw.find("hidden@example.com"), std::string::npos);
    EXPECT_NE(raw.find("References: <a0@example.com> <c1f0@example.com>"), std::string::npos);

    const std::optional<SourceMessage> parsed = SourceMessage::parse(built);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->subject, sample().subject);
    EXPECT_EQ(parsed->from, std::vector<MailAddress>{sample().from});
    EXPECT_EQ(parsed->to, sample().to);
    EXPECT_EQ(parsed->cc, sample().cc);
    EXPECT_EQ(parsed->messageID, sample().messageID);
    EXPECT_EQ(parsed->inReplyTo, sample().inReplyTo);
    EXPECT_EQ(parsed->references, sample().references);
    EXPECT_EQ(parsed->date, std::chrono::sys_seconds(std::chrono::seconds(1736073000)));
    ASSERT_TRUE(parsed->plainText);
    std::string body = *parsed->plainText;
    // Turns CRLF into LF by erasing the CR. In "a\r\nb" the match is at 1, the erase leaves
    // "a\nb", and the search goes on from 1, where the LF now stands.
    for (std::size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at)) {
        body.erase(at, 1);
    }
    EXPECT_EQ(body, sample().text);

    // Passing true keeps the Bcc header, so the blind recipients can be read back.
    const std::optional<SourceMessage> withBcc =
        SourceMessage::parse(MessageBuilder::build(sample(), sentAt, true));
    EXPECT_EQ(withBcc->bcc, sample().bcc);
}

// Free text such as the subject, names, filenames and types may contain line breaks, and the build
// still succeeds without starting a new header line. Addresses and the message ID are stricter: a
// bad one throws, because altering it would change where the mail goes or what replies refer to.
TEST(MessageBuilderTest, NoValueCanAddAHeaderLine) {
    OutgoingMessage message = sample();
    message.subject = "Hi\r\nBcc: eve@evil.org";
    message.from.name = "Zoë\r\nX-Injected: 1";
    message.attachments[0].filename = "a\r\nX-File: 1.pdf";
    message.attachments[0].mimeType = "application/pdf\r\nX-Type: 1";
    message.references = {"<ok@x>", "<bad\r\nX-Ref: 1@x>"};
    const std::string raw = text(MessageBuilder::build(message, sentAt));
    // Each needle starts with CRLF, so the injected words may remain inside a value but must not
    // begin a line. No genuine Bcc line can match, as this build leaves that header out.
    for (const char* header : {"\r\nBcc:", "\r\nX-Injected:", "\r\nX-File:", "\r\nX-Type:", "\r\nX-Ref:"}) {
        EXPECT_EQ(raw.find(header), std::string::npos) << header;
    }
    // The malformed reference is dropped whole; the CRLF right after <ok@x> proves that nothing of
    // it is left on the line.
    EXPECT_NE(raw.find("References: <ok@x>\r\n"), std::string::npos);

    for (const std::string& bad :
         {std::string("eve@evil.org\r\nBcc: x@y"), std::string("a b@x"), std::string("")}) {
        OutgoingMessage addressed = sample();
        addressed.to[0].address = bad;
        EXPECT_THROW(MessageBuilder::build(addressed, sentAt), MessageBuilder::InvalidValue) << bad;
        // A blind recipient is checked even though this build does not write it.
        OutgoingMessage hidden = sample();
        hidden.bcc[0].address = bad;
        EXPECT_THROW(MessageBuilder::build(hidden, sentAt), MessageBuilder::InvalidValue) << bad;
    }
    OutgoingMessage badID = sample();
    badID.messageID = "<x@y>\r\nX-Id: 1";
    EXPECT_THROW(MessageBuilder::build(badID, sentAt), MessageBuilder::InvalidValue);
}

// Reads the built message with a third-party parser (mailparser, from the npm test peers).
nlohmann::json parsedByMailparser(const std::vector<std::uint8_t>& message) {
    // The process ID keeps test processes that run at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tolvex-outgoing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "message.eml";
    {
        // The inner scope closes the stream, and so flushes it, before the script opens the file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(message.data()),
                  static_cast<std::streamsize>(message.size()));
    }
    const std::string command = "node '" + std::string(TOLVEX_SOURCE_DIR) +
                                "/tests/content/outgoing_mailparser.js' '" + file.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        // A failed script is recorded here, but the function goes on to clean up. ASSERT macros
        // would not compile in a function that returns a value.
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << command;
    }
    std::filesystem::remove_all(dir);
    // No output gives a JSON null, which the caller's is_object check turns into a failure. Output
    // that is not JSON throws from parse.
    return output.empty() ? nlohmann::json() : nlohmann::json::parse(output);
}

nlohmann::json addressJson(const std::vector<MailAddress>& list) {
    // Starts as an array so that an empty list compares equal to [] and not to null.
    nlohmann::json out = nlohmann::json::array();
    for (const MailAddress& address : list) {
        out.push_back({{"name", address.name.value_or("")}, {"address", address.address}});
    }
    return out;
}

// Encodes independently of the code under test. Three bytes form a 24-bit number that is cut into
// four 6-bit indexes: 'a', '\n', 'b' is 0x610A62, which gives 24, 16, 41, 34 and so "YQpi". One
// byte left over gives two letters and "==", two give three letters and "=".
std::string base64(const std::vector<std::uint8_t>& data) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for an empty or one-byte vector.
    for (; i + 2 < data.size(); i += 3) {
        const unsigned n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out +=
            {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    if (i + 1 == data.size()) {
        const unsigned n = data[i] << 16;
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned n = (data[i] << 16) | (data[i + 1] << 8);
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

TEST(MessageBuilderPeerTest, MailparserReadsWhatWasWritten) {
    ASSERT_TRUE(
        std::filesystem::exists(std::string(TOLVEX_SOURCE_DIR) + "/tests/peers/node_modules/mailparser"))
        << "run scripts/install-deps.sh to install the npm test peers";
    const OutgoingMessage rich = sample();
    // The second message has neither HTML, attachments, cc nor reply headers, so the peer also
    // sees the simplest form.
    OutgoingMessage plain = sample();
    plain.rich.reset();
    plain.attachments.clear();
    plain.cc.clear();
    plain.inReplyTo.reset();
    plain.references.clear();
    for (const OutgoingMessage& message : {rich, plain}) {
        const nlohmann::json mail = parsedByMailparser(MessageBuilder::build(message, sentAt));
        ASSERT_TRUE(mail.is_object());
        EXPECT_EQ(mail["subject"], message.subject);
        EXPECT_EQ(mail["from"], addressJson({message.from}));
        EXPECT_EQ(mail["to"], addressJson(message.to));
        EXPECT_EQ(mail["cc"], addressJson(message.cc));
        EXPECT_EQ(mail["bcc"], nlohmann::json::array());
        EXPECT_EQ(mail["messageId"], message.messageID);
        EXPECT_EQ(mail["text"], message.text);
        // The sample's bold run is what makes htmlBody return a value. That branch may dereference
        // inReplyTo because the rich message still has it; the plain one lost both.
        if (const std::optional<std::string> html = message.htmlBody()) {
            EXPECT_EQ(mail["html"], *html);
            EXPECT_EQ(mail["inReplyTo"], *message.inReplyTo);
            EXPECT_EQ(mail["references"], nlohmann::json(message.references));
        } else {
            EXPECT_TRUE(mail["html"].is_null());
            EXPECT_TRUE(mail["inReplyTo"].is_null());
        }
        // Must stop on a mismatch, since the loop indexes both lists with the same i.
        ASSERT_EQ(mail["attachments"].size(), message.attachments.size());
        for (std::size_t i = 0; i < message.attachments.size(); ++i) {
            const OutgoingAttachment& sent = message.attachments[i];
            const nlohmann::json& read = mail["attachments"][i];
            EXPECT_EQ(read["filename"], sent.filename);
            // The peer reports the type without parameters, so "text/plain; charset=utf-8" is
            // compared as "text/plain". Without a semicolon find returns npos and substr keeps the
            // whole type.
            EXPECT_EQ(read["contentType"], sent.mimeType.substr(0, sent.mimeType.find(';')));
            // For the forwarded message just the name and type are compared, not the bytes.
            if (sent.mimeType != "message/rfc822") {
                EXPECT_EQ(read["base64"], base64(sent.data)) << sent.filename;
            }
        }
    }
}

} // namespace
} // namespace tolvex
