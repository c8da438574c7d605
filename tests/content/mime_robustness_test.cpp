// Hostile and malformed mail: every reader keeps the text, lists the parts it can and stays within a
// small multiple of the message's size.
#include "content/attachments.h"
#include "content/bounded_message.h"
#include "content/calendar_invite.h"
#include "content/compose_factory.h"
#include "content/inline_images.h"
#include "content/message_part_reader.h"
#include "content/source_message.h"
#include "privacy/html/html_document.h"
#include "support/peak_memory.h"
#include "sync/stored_body_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::test {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// The length comes from the string and not from a terminator, so NUL octets inside a message reach
// the readers.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// What the readers make of one message.
struct Reading {
    // The plain body stored for the message view, and the one replies and forwards quote.
    std::optional<std::string> storedText;
    // Read through SourceMessage and not through the stored body. It stays unset when that parse
    // fails, which a row can tell apart from an empty text.
    std::optional<std::string> sourceText;
    std::optional<std::string> subject;
    // The display name of the first sender, when it has one.
    std::optional<std::string> senderName;
    // Media types of every part, attached messages looked into.
    Strings parts;
    // File names of the attachment strip.
    Strings attachments;
    // The end of the plain text of the stored HTML, when the message shows HTML.
    std::optional<std::string> htmlTextEnd;
    // The invitation's UID and DTSTART in seconds since 1970 ("no date" when it has none).
    std::optional<std::string> invitation;
    // The message's date in seconds since 1970, as replies read it.
    std::optional<std::int64_t> date;
    // Compared only where a row gives them: the first sender's address and the To addresses as replies
    // read them, the attachment names stored for the message list, the list's snippet and the text a
    // reply quotes.
    std::optional<std::string> senderAddress;
    // The optional separates a row that says nothing about recipients from one that expects an
    // empty list.
    std::optional<Strings> to;
    std::optional<std::string> storedNames;
    std::optional<std::string> snippet;
    std::optional<std::string> quoted;
};

// Every reader in turn; `peak` is the largest growth any one of them caused.
Reading read(const Bytes& raw, std::size_t& peak) {
    Reading reading;
    // Each reader runs in its own measured step and only the largest growth is kept, so a limit
    // applies to single readers and not to their sum. The value is only ever raised, so the caller
    // must set it to zero first.
    const auto step = [&peak](const std::function<void()>& run) {
        peak = std::max(peak, peakGrowthDuring(run));
    };
    // Built once and outside the measured steps, so its cost is not charged to the first message.
    static const MailHTMLPipeline pipeline = MailHTMLPipeline::standard();
    step([&] {
        const StoredBody body = StoredBodyBuilder::build(raw, 1, pipeline, false);
        reading.storedText = body.text;
        reading.storedNames = body.attachmentNames;
        reading.snippet = StoredBodyBuilder::snippet(body.text, body.html);
        if (body.html) {
            // 21 bytes is the length of "free Unsubscribe here", the tail expected of the
            // newsletter. A shorter text is taken whole, as the 19 bytes of "Hello from the HTML"
            // are.
            const std::size_t tail = std::min<std::size_t>(body.searchText.size(), 21);
            reading.htmlTextEnd = body.searchText.substr(body.searchText.size() - tail);
        }
    });
    step([&] {
        if (const auto source = SourceMessage::parse(raw)) {
            reading.sourceText = source->plainText;
            reading.subject = source->subject;
            if (source->date) {
                // count() drops the unit, so the expected values fit only as long as the parsed
                // date ticks in seconds.
                reading.date = source->date->time_since_epoch().count();
            }
            if (!source->from.empty()) {
                reading.senderName = source->from.front().name;
                reading.senderAddress = source->from.front().address;
            }
            // Creates the list before the loop, so a parsed message without recipients reads as an
            // empty list and not as one that could not be parsed.
            reading.to.emplace();
            for (const MailAddress& address : source->to) {
                reading.to->push_back(address.address);
            }
        }
    });
    step([&] {
        // A message that cannot be parsed for a reply leaves the quote unset. Any other exception
        // leaves the step and fails the test.
        try {
            reading.quoted =
                ComposeFactory::makeDraftWithSender(
                    ComposeFactory::Kind::reply, raw, MailAddress::make("Me", "me@x.org"), std::nullopt,
                    [](const std::string& html) { return MailHTMLPipeline::plainText(html); })
                    .text;
        } catch (const ComposeFactory::ParseError&) {
        }
    });
    step([&] {
        if (const auto parts =
                MessagePartReader::parse(raw, MessagePartReader::Depth::intoAttachedMessages)) {
            for (const MessagePart& part : *parts) {
                reading.parts.push_back(part.mediaType());
            }
        }
    });
    step([&] {
        for (const MailAttachment& attachment : Attachments::extract(raw)) {
            reading.attachments.push_back(attachment.filename);
        }
    });
    // The images themselves are not compared. The call is here so that its memory counts and so
    // that it must finish on each message.
    step([&] { InlineImages::collect(raw); });
    step([&] {
        if (const auto invite = CalendarInvite::findInMessage(raw)) {
            // An invitation whose start could not be read still gives its UID, so a row can tell
            // "u1 no date" from no invitation at all.
            reading.invitation =
                invite->uid + " " +
                (invite->start ? std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                    invite->start->time_since_epoch())
                                                    .count())
                               : std::string("no date"));
        }
    });
    return reading;
}

// Attached messages nested `levels` deep, each level padded to `levelSize` bytes.
std::string nestedMessages(int levels, std::size_t levelSize) {
    // Built from the inside out: each round puts a new header block in front of the message so
    // far, so the last round is the outermost attached message.
    std::string message = "Content-Type: text/plain\n\ndeepest text\n";
    for (int i = 0; i < levels; ++i) {
        const std::string head = "Subject: level " + std::to_string(i) + "\nContent-Type: message/rfc822\n";
        // Together with the "X-Pad: " name and the two line feeds, each level's headers come to
        // levelSize - 3 bytes, for example 2497 for 2500. The comparison comes first because the
        // sizes are unsigned and the subtraction would wrap for a small levelSize.
        const std::size_t pad = levelSize > head.size() + 12 ? levelSize - head.size() - 12 : 1;
        message = head + "X-Pad: " + std::string(pad, 'p') + "\n\n" + message;
    }
    return "From: a@example.org\nSubject: nested\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=top\n\n--top\nContent-Type: text/plain\n\nthe body\n"
           "--top\nContent-Type: message/rfc822\n\n" +
           message + "--top--\n";
}

// A newsletter of about `size` bytes: table rows with styled cells, tracked links and remote images.
std::string newsletter(std::size_t size) {
    std::string html = "<html><head><style>body{margin:0}</style></head><body><table>";
    // The size is tested before each row is added, so the result ends up to one row plus the
    // closing text beyond `size`.
    for (int item = 0; html.size() < size; ++item) {
        const std::string id = std::to_string(item);
        html +=
            "<tr><td class=\"col\" style=\"padding:16px 24px;font-family:Arial;color:#333\">"
            "<a href=\"https://click.shop.example/ls/click?upn=" +
            id + "&utm_source=nl\"><img src=\"https://images.shop.example/p/" + id +
            ".jpg\" width=\"200\" alt=\"P\"></a><h2>Item " + id +
            "</h2><p style=\"margin:0\">spring collection offer for members, delivered free</p></td></tr>";
    }
    // The closing paragraph is the last text of the document. Finding it in a reading shows that
    // the HTML was read to its end and not cut off.
    return html + "</table><p>Unsubscribe here</p></body></html>";
}

// Multiparts nested `levels` deep below a first text part.
std::string nestedMultiparts(int levels) {
    std::string open;
    std::string close;
    for (int i = 0; i < levels; ++i) {
        // Opening lines are appended and closing lines put in front, so the innermost multipart
        // closes first. Part i of boundary n(i) declares boundary n(i+1), and the deepest text
        // sits under the last boundary declared.
        open += "--n" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=n" +
                std::to_string(i + 1) + "\n\n";
        close = "--n" + std::to_string(i + 1) + "--\n" + close;
    }
    return "From: a@example.org\nSubject: deep\nContent-Type: multipart/mixed; boundary=n0\n\n"
           "--n0\nContent-Type: text/plain\n\nthe first text\n" +
           open + "--n" + std::to_string(levels) + "\nContent-Type: text/plain\n\ndeepest\n" + close +
           "--n0--\n";
}

// Multiparts nested `levels` deep from the message's own body down to its only text.
std::string multipartsFromTheTop(int levels) {
    std::string open;
    std::string close;
    for (int i = 0; i < levels; ++i) {
        // Here each level starts directly with the next level's Content-Type, with no text part
        // beside it. A reader that stops before the deepest level therefore has no other text to
        // show, unlike with nestedMultiparts.
        open += "Content-Type: multipart/mixed; boundary=m" + std::to_string(i) + "\n\n--m" +
                std::to_string(i) + "\n";
        close = "--m" + std::to_string(i) + "--\n" + close;
    }
    return "From: a@example.org\nSubject: deep\n" + open + "Content-Type: text/plain\n\nthe only text\n" +
           close;
}

// The message after its header block.
std::string bodyOf(const std::string& message) {
    // The first empty line ends the header block. The messages passed in use bare LF line ends and
    // contain such a line, which the search relies on.
    return message.substr(message.find("\n\n") + 2);
}

Strings repeated(const std::string& type, int count) {
    return Strings(static_cast<std::size_t>(count), type);
}

// Lets a row state a long list of part types as runs, in the order in which the parts are
// expected.
Strings concatenated(std::initializer_list<Strings> lists) {
    Strings all;
    for (const Strings& list : lists) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

// What the peak memory of a row is measured on.
enum class Measured {
    // Each reader of the message in turn.
    readers,
    // The HTML document layer reading the body into its nodes.
    htmlDocument,
};

struct Row {
    std::string name;
    // A function and not a string, so that a message of several megabytes is built only while its
    // own test runs and not for the whole table at once.
    std::function<std::string()> message;
    Reading expected;
    // Peak growth allowed while any one reader runs, in multiples of the message's size.
    std::optional<double> peakFactor = std::nullopt;
    Measured measured = Measured::readers;
    // The readings Python's email package gives the same (it reads these right).
    Strings pythonAgreesOn = {};
};

// GoogleTest finds this overload by its argument type and prints the name of the row in place of
// the object's raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// What Python's email package reads of the message (see mime_text_python.py); null without Python.
nlohmann::json readByPython(const Bytes& raw) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // message.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tolvex-mime-" + std::to_string(::getpid()) + ".eml");
    {
        // The inner scope closes the stream, and so writes out its buffer, before Python opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    }
    // Error output is discarded, so a missing interpreter or a failing script that prints nothing
    // shows up as empty output.
    const std::string command = "python3 '" + std::string(TOLVEX_SOURCE_DIR) +
                                "/tests/content/mime_text_python.py' '" + file.string() + "' 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    // Parsing runs with exceptions turned off. Broken output gives a discarded value, which is no
    // object, and so ends in the same failure as empty output does.
    return output.empty() ? nlohmann::json() : nlohmann::json::parse(output, nullptr, false);
}

// Compares Python's readings with the expected values of the row and not with what the readers
// returned. It checks the table itself, while the test body checks the readers against the table.
void expectPythonReadsTheSame(const Row& row, const Bytes& raw) {
    const nlohmann::json python = readByPython(raw);
    // A missing interpreter fails the test instead of skipping it, so the comparison cannot
    // silently fall away.
    if (!python.is_object()) {
        ADD_FAILURE() << "Python's email package did not read the message (python3 is a test peer)";
        return;
    }
    const auto text = [](const nlohmann::json& value) {
        return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    };
    const auto strings = [](const nlohmann::json& value) {
        Strings all;
        for (const auto& item : value) {
            // An entry that is no string is kept as an empty one, so the number and position of
            // the entries still count in the comparison.
            all.push_back(item.is_string() ? item.get<std::string>() : std::string());
        }
        return all;
    };
    for (const std::string& field : row.pythonAgreesOn) {
        SCOPED_TRACE("Python's " + field);
        // Looking up a key in a const json does not create it, so the script has to write every
        // field that a row names.
        if (field == "subject") {
            EXPECT_EQ(text(python["subject"]), row.expected.subject);
        } else if (field == "senderName") {
            EXPECT_EQ(text(python["senderName"]), row.expected.senderName);
        } else if (field == "senderAddress") {
            EXPECT_EQ(text(python["senderAddress"]), row.expected.senderAddress);
        } else if (field == "to") {
            EXPECT_EQ(strings(python["to"]), row.expected.to.value_or(Strings{}));
        } else if (field == "date") {
            EXPECT_EQ(python["date"].is_number()
                          ? std::optional<std::int64_t>(python["date"].get<std::int64_t>())
                          : std::nullopt,
                      row.expected.date);
        } else if (field == "text") {
            EXPECT_EQ(text(python["text"]), row.expected.storedText);
        } else if (field == "attachments") {
            EXPECT_EQ(strings(python["attachments"]), row.expected.attachments);
        } else {
            // A misspelt field name in a row fails here; without this branch it would pass with
            // nothing compared.
            ADD_FAILURE() << "no such reading: " << field;
        }
    }
}

std::string plainMessage(const std::string& contentType, const std::string& body,
                         const std::string& extraHeaders = "") {
    // extraHeaders goes in unchanged between two header lines, so a caller must end it with its
    // own line feed.
    return "From: a@example.org\nSubject: s\nMIME-Version: 1.0\n" + extraHeaders +
           "Content-Type: " + contentType + "\n\n" + body;
}

// Fills in the common case, where the stored text and the text read for replies are the same and
// the subject is the "s" that plainMessage writes. Rows that expect more set the remaining fields
// on the result.
Reading texts(const std::optional<std::string>& text, Strings parts, Strings attachments = {},
              std::optional<std::string> subject = "s") {
    Reading reading;
    reading.storedText = text;
    reading.sourceText = text;
    reading.subject = std::move(subject);
    reading.parts = std::move(parts);
    reading.attachments = std::move(attachments);
    return reading;
}

std::string repeatedText(const std::string& piece, std::size_t times) {
    std::string text;
    // Reserving the full length first spares the repeated growing and copying that millions of
    // appended pieces would cause.
    text.reserve(piece.size() * times);
    for (std::size_t time = 0; time < times; ++time) {
        text += piece;
    }
    return text;
}

// One mebibyte of letters plus the extension. The row that uses it expects 196 letters and ".txt",
// so the name is cut to 200 characters with its extension kept.
const std::string kLongName = std::string(1 << 20, 'n') + ".txt";

// The table is built once, on the first call. Most expected readings are computed at that moment,
// while the messages stay functions until their test runs.
const std::vector<Row>& rows() {
    static const std::vector<Row> all = {
        {"nested_attached_messages", [] { return nestedMessages(400, 2500); },
         [] {
             // The 401 attached messages are the part of the outer multipart plus one for each of
             // the 400 levels. The first text/plain is the body, the last one the text at the
             // bottom.
             return texts("the body",
                          concatenated({{"text/plain"}, repeated("message/rfc822", 401), {"text/plain"}}), {},
                          "nested");
         }(),
         10},
        {"long_file_name",
         [] {
             return "From: a@example.org\nSubject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                    "Content-Type: text/plain\n\nsee the file\n--b\nContent-Type: application/octet-stream\n"
                    "Content-Disposition: attachment; filename=\"" +
                    kLongName + "\"\n\ndata\n--b--\n";
         },
         texts("see the file", {"text/plain", "application/octet-stream"}, {std::string(196, 'n') + ".txt"}),
         10},
        {"content_type_without_subtype", [] { return plainMessage("text; charset=utf-8", "caf\xc3\xa9\n"); },
         texts("caf\u00e9\n", {"text/plain"})},
        {"content_type_garbage", [] { return plainMessage("{}/[]", "shown anyway\n"); },
         texts("shown anyway\n", {"text/plain"})},
        {"digest_part_without_headers",
         [] {
             // Inside a digest a part without a Content-Type is a message, not plain text. The
             // empty line after "--d" ends the part's empty header block, so what follows is that
             // message with its own headers. Its text comes first but must not be taken for the
             // body.
             return "From: a@example.org\nSubject: s\nContent-Type: multipart/mixed; boundary=m\n\n--m\n"
                    "Content-Type: multipart/digest; boundary=d\n\n--d\n\nFrom: c@example.org\nSubject: "
                    "inner\n\n"
                    "inner text\n--d--\n--m\nContent-Type: text/plain\n\nthe real body\n--m--\n";
         },
         texts("the real body", {"message/rfc822", "text/plain", "text/plain"})},
        {"charset_in_rfc2231_form",
         [] { return plainMessage("text/plain; charset*=''iso-8859-2", "Za\xbf\xf3\xb3\xe6\n"); },
         texts("Za\u017c\u00f3\u0142\u0107\n", {"text/plain"})},
        {"wrong_charset_keeps_characters",
         [] { return plainMessage("text/plain; charset=us-ascii", "caf\xc3\xa9\n"); },
         texts("caf\u00e9\n", {"text/plain"})},
        {"undeclared_eight_bit_text", [] { return plainMessage("text/plain", "caf\xe9\n"); },
         texts("caf\u00e9\n", {"text/plain"})},
        {"unknown_charset_valid_utf8",
         [] { return plainMessage("text/plain; charset=x-unheard-of", "na\xc3\xafve\n"); },
         texts("na\u00efve\n", {"text/plain"})},
        {"no_header_block", [] { return std::string("just a note\nwithout headers\n"); },
         texts("just a note\nwithout headers\n", {}, {}, std::nullopt)},
        {"broken_first_header_line", [] { return std::string(": no name\nSubject: s\n\nbody\n"); },
         texts(": no name\nSubject: s\n\nbody\n", {}, {}, std::nullopt)},
        {"nesting_past_the_parser_limit", [] { return nestedMultiparts(1100); },
         texts("the first text", {"text/plain", "text/plain"}, {}, "deep")},
        {"nesting_past_the_parser_limit_from_the_top", [] { return multipartsFromTheTop(1100); },
         [] {
             // No text lies above the limit here, so the whole body is expected as one plain text,
             // with the delimiter lines and inner headers left in it.
             const std::string message = multipartsFromTheTop(1100);
             return texts(bodyOf(message.substr(message.find("\n") + 1)), {"text/plain"}, {}, "deep");
         }()},
        {"ten_thousand_levels", [] { return nestedMultiparts(10000); },
         texts("the first text", {"text/plain", "text/plain"}, {}, "deep")},
        {"encoded_words_without_padding",
         [] {
             // The encoded words end without the "=" that Base64 padding asks for. The same word
             // is used for the sender, the subject and the file name, since each of them is
             // decoded on its own.
             return "From: =?utf-8?B?w6k?= <a@example.org>\nSubject: =?utf-8?B?w6k?=\n"
                    "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                    "Content-Type: text/plain\n\ntext\n--b\nContent-Type: application/pdf\n"
                    "Content-Disposition: attachment; filename=\"=?utf-8?B?w6k?=.pdf\"\n\n%PDF\n--b--\n";
         },
         [] {
             Reading r = texts("text", {"text/plain", "application/pdf"}, {"\u00e9.pdf"}, "\u00e9");
             r.senderName = "\u00e9";
             return r;
         }()},
        {"five_megabyte_header_line",
         [] { return plainMessage("text/plain", "body\n", "X-Long: " + std::string(5 << 20, 'h') + "\n"); },
         texts("body\n", {"text/plain"}), 10},
        {"html_body_of_five_megabytes",
         [] { return plainMessage("text/html; charset=utf-8", newsletter(5 << 20)); },
         [] {
             // A message with only HTML has no plain text, so both text readings stay unset and
             // the end of the searchable text is checked instead.
             Reading r = texts(std::nullopt, {"text/html"});
             r.htmlTextEnd = "free Unsubscribe here";
             return r;
         }(),
         10, Measured::htmlDocument},
        // Python's own test message without a blank line after its headers: the body starts at the first
        // line that is no header field.
        {"body_right_after_the_headers",
         [] {
             return std::string("From: a@example.org\nSubject: s\nHere is the body; no blank line came "
                                "before it.\nAnd more.\n\nAfter a blank line.\n");
         },
         texts("Here is the body; no blank line came before it.\nAnd more.\n\nAfter a blank line.\n",
               {"text/plain"})},
        {"no_blank_line_at_all",
         [] { return std::string("From: a@example.org\r\nSubject: s\r\n folded\r\nonly body\r\n"); },
         texts("only body\r\n", {"text/plain"}, {}, "s folded")},
        {"rfc2231_file_name_with_nul",
         [] {
             // The name decodes to a path with two steps up and two control characters. The
             // expected name has lost the steps, and a single underscore stands where the control
             // characters were.
             return "From: a@example.org\nSubject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                    "Content-Type: text/plain\n\nsee the file\n--b\nContent-Type: application/octet-stream\n"
                    "Content-Disposition: attachment; filename*=utf-8''..%2F..%2Fetc%00%01invoice.pdf.exe\n\n"
                    "data\n--b--\n";
         },
         texts("see the file", {"text/plain", "application/octet-stream"}, {"etc_invoice.pdf.exe"})},
        {"dates_before_1969",
         [] { return plainMessage("text/plain", "old\n", "Date: Mon, 1 Jan 1968 10:00:00 -0130\n"); },
         [] {
             Reading r = texts("old\n", {"text/plain"});
             // 1 January 1968 at 10:00 lies 63122400 seconds before 1970. An offset of -0130 means
             // local time is behind UTC, so 5400 seconds are added to reach 11:30 UTC.
             r.date = -63122400 + 5400;
             return r;
         }()},
        {"date_of_1900_without_day_name",
         [] { return plainMessage("text/plain", "older\n", "Date: 1 Jan 1900 00:00 GMT\n"); },
         [] {
             Reading r = texts("older\n", {"text/plain"});
             // 25567 days of 86400 seconds before 1970. The value does not fit in 32 bits, and the
             // header leaves out both the day name and the seconds.
             r.date = -2208988800;
             return r;
         }()},
        {"bare_cr_line_endings",
         [] {
             return std::string("From: a@example.org\rTo: b@example.org\rSubject: s\r"
                                "Date: Mon, 1 Feb 2021 10:00:00 +0000\r\rthe text\r");
         },
         [] {
             // The lone CR after the text is expected back as a line feed, so line ends are
             // converted in the body as well as recognised in the headers.
             Reading r = texts("the text\n", {"text/plain"});
             r.date = 1612173600;
             r.senderAddress = "a@example.org";
             r.to = Strings{"b@example.org"};
             return r;
         }(),
         std::nullopt,
         Measured::readers,
         {"subject", "senderAddress", "to", "date", "text"}},
        {"nul_inside_header_fields",
         [] {
             // The s suffix keeps the text after each NUL. A plain literal turned into a string
             // would end at the first one.
             return "From: \"Boss\0 via evil\" <attacker@evil.example>\nSubject: in\0voice due\n\nthe text\n"s;
         },
         [] {
             // Each NUL is replaced by U+FFFD and not dropped, so the text on both sides stays
             // visible. The reply quotes the sender in the same form, and the address is not
             // affected.
             Reading r = texts("the text\n", {"text/plain"}, {}, "in\uFFFDvoice due");
             r.senderName = "Boss\uFFFD via evil";
             r.senderAddress = "attacker@evil.example";
             r.quoted = "Boss\uFFFD via evil wrote:";
             return r;
         }(),
         std::nullopt,
         Measured::readers,
         {"senderAddress", "text"}},
        {"rfc2231_pieces_out_of_order",
         [] {
             // The pieces must be joined by their numbers and not in the order written. Only piece
             // 0 ends in an asterisk, so only it is percent-decoded with its charset, and piece 1
             // is taken literally.
             return "From: a@example.org\nSubject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                    "Content-Type: text/plain\n\nsee the file\n--b\nContent-Type: application/pdf\n"
                    "Content-Disposition: attachment; filename*1=\"-final.pdf\"; "
                    "filename*0*=iso-8859-1''r%E9sum%E9\n\n%PDF\n--b--\n"s;
         },
         [] {
             Reading r =
                 texts("see the file", {"text/plain", "application/pdf"}, {"r\u00e9sum\u00e9-final.pdf"});
             r.storedNames = "r\u00e9sum\u00e9-final.pdf";
             return r;
         }(),
         std::nullopt,
         Measured::readers,
         {"text", "attachments"}},
        {"names_with_direction_overrides_and_line_separators",
         [] {
             // Both names are expected without their invisible characters. A direction override
             // would let the end of the name be displayed backwards and so hide the real
             // extension, .exe.
             return "From: a@example.org\nSubject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                    "Content-Type: text/plain\n\nsee the files\n--b\nContent-Type: application/octet-stream\n"
                    "Content-Disposition: attachment; filename*=utf-8''invoice%E2%80%AEgpj.exe\n\ndata\n--b\n"
                    "Content-Type: text/plain; name=\"=?utf-8?B?YeKAqGIudHh0?=\"\n"
                    "Content-Disposition: attachment\n\nb\n--b--\n"s;
         },
         [] {
             Reading r = texts("see the files", {"text/plain", "application/octet-stream", "text/plain"},
                               {"invoicegpj.exe", "ab.txt"});
             // The stored names are joined with line feeds, so a name that kept a line break of
             // its own could be taken for two.
             r.storedNames = "invoicegpj.exe\nab.txt";
             return r;
         }()},
        {"plain_text_with_a_boundary_parameter",
         [] {
             // The type is text and not multipart, so the boundary parameter has no meaning and
             // every line that looks like a delimiter belongs to the text.
             return plainMessage("text/plain; boundary=x", repeatedText("--x\n", 5001) + "the last line\n");
         },
         texts(repeatedText("--x\n", 5001) + "the last line\n", {"text/plain"}),
         std::nullopt,
         Measured::readers,
         {"text"}},
        {"gb18030_word_cut_short",
         [] { return "From: a@example.org\nSubject: =?gb18030?B?YdY=?=\n\nx\n"s; },
         texts("x\n", {"text/plain"}, {}, "a\uFFFD"),
         std::nullopt,
         Measured::readers,
         {"subject", "text"}},
        // Python reads each word on its own; the character split between them is the sender's.
        {"gb18030_character_split_between_words",
         [] { return "From: a@example.org\nSubject: =?gb18030?B?YdY=?= =?gb18030?B?0M7EYg==?=\n\nx\n"s; },
         texts("x\n", {"text/plain"}, {}, "a\u4e2d\u6587b")},
        // Python adds 2000 up to 68; RFC 5322 only below 50.
        {"two_digit_year",
         [] { return plainMessage("text/plain", "old\n", "Date: Mon, 1 Feb 65 10:00:00 +0000\n"); },
         [] {
             Reading r = texts("old\n", {"text/plain"});
             // 1 February 1965 at 10:00 UTC: 1795 days before 1970 less ten hours. Had 2000 been
             // added, the result would be a positive number for 2065.
             r.date = -155052000;
             return r;
         }()},
        {"empty_text_beside_html",
         [] {
             // The text part exists but holds nothing. It must count as absent, or the empty text
             // would win over the HTML in the message view and in the reply.
             return plainMessage("multipart/alternative; boundary=b",
                                 "--b\nContent-Type: text/plain\n\n\n--b\nContent-Type: text/html\n\n"
                                 "<p>Hello from the HTML</p>\n--b--\n");
         },
         [] {
             Reading r = texts(std::nullopt, {"text/plain", "text/html"});
             r.htmlTextEnd = "Hello from the HTML";
             r.snippet = "Hello from the HTML";
             r.quoted = "> Hello from the HTML";
             return r;
         }()},
        {"invitation_after_2262",
         [] {
             return "From: a@example.org\nSubject: s\nContent-Type: text/calendar; method=REQUEST\n\n"
                    "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u1\r\nDTSTART:30000101T000000Z\r\n"
                    "END:VEVENT\r\nEND:VCALENDAR\r\n";
         },
         [] {
             // The calendar part has no file name, so the attachment strip lists it under a
             // made-up one. The UID is expected although the start is not.
             Reading r = texts(std::nullopt, {"text/calendar"}, {"part_1.ics"});
             r.invitation = "u1 no date";
             return r;
         }()},
        {"invitation_before_2262",
         [] {
             // A 64-bit count of nanoseconds since 1970 ends in 2262. The 9151488000 seconds to
             // the start of 2260 still fit, at about 9.15e18 of 9.22e18, while the year 3000 in
             // the row before does not.
             return "From: a@example.org\nSubject: s\nContent-Type: text/calendar; method=REQUEST\n\n"
                    "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u1\r\nDTSTART:22600101T000000Z\r\n"
                    "END:VEVENT\r\nEND:VCALENDAR\r\n";
         },
         [] {
             Reading r = texts(std::nullopt, {"text/calendar"}, {"part_1.ics"});
             r.invitation = "u1 9151488000";
             return r;
         }()},
    };
    return all;
}

class MimeRobustness : public ::testing::TestWithParam<Row> {};

TEST_P(MimeRobustness, KeepsTheTextAndTheParts) {
    const Row& row = GetParam();
    const Bytes raw = bytesOf(row.message());
    // One small message first, so that libraries load their tables before anything is measured.
    std::size_t growth = 0;
    read(bytesOf("Subject: warm\nContent-Type: text/html\n\n<b>x</b>\n"), growth);
    // read() only raises the value it is given, so the growth from the warm-up message must be
    // cleared or it would count as the row's own.
    growth = 0;
    const Reading reading = read(raw, growth);
    std::size_t measuredSize = raw.size();
    if (row.measured == Measured::htmlDocument) {
        // For these rows the growth of the readers is thrown away and replaced by that of the HTML
        // parser alone, set against the size of the HTML without the mail headers. The string is
        // made before the measured call, so it is not counted.
        const std::string html = bodyOf(row.message());
        measuredSize = html.size();
        growth = peakGrowthDuring([&] { HtmlDocument::parse(html); });
    }

    EXPECT_EQ(reading.storedText, row.expected.storedText);
    EXPECT_EQ(reading.sourceText, row.expected.sourceText);
    EXPECT_EQ(reading.subject, row.expected.subject);
    EXPECT_EQ(reading.senderName, row.expected.senderName);
    EXPECT_EQ(reading.parts, row.expected.parts);
    EXPECT_EQ(reading.attachments, row.expected.attachments);
    EXPECT_EQ(reading.htmlTextEnd, row.expected.htmlTextEnd);
    EXPECT_EQ(reading.invitation, row.expected.invitation);
    EXPECT_EQ(reading.date, row.expected.date);
    // The readings a row gives are compared; the others are left alone.
    const auto compareGiven = [](const auto& actual, const auto& expected, const char* what) {
        if (expected) {
            EXPECT_EQ(actual, expected) << what;
        }
    };
    compareGiven(reading.senderAddress, row.expected.senderAddress, "sender address");
    compareGiven(reading.to, row.expected.to, "To");
    compareGiven(reading.storedNames, row.expected.storedNames, "stored attachment names");
    compareGiven(reading.snippet, row.expected.snippet, "snippet");
    if (row.expected.quoted) {
        // Only a part of the reply text is looked for, since the draft holds more than a row
        // states, such as the line naming the sender before the quoted text.
        EXPECT_NE(reading.quoted.value_or("").find(*row.expected.quoted), std::string::npos)
            << *reading.quoted;
    }
    if (!row.pythonAgreesOn.empty()) {
        expectPythonReadsTheSame(row, raw);
    }
    if (row.peakFactor) {
        EXPECT_LE(static_cast<double>(growth), *row.peakFactor * static_cast<double>(measuredSize))
            << growth / 1024 << " KiB for " << measuredSize / 1024 << " KiB";
    }
}

// The row name becomes the end of the test name. GoogleTest accepts only letters, digits and
// underscores there and requires each name to be unique.
INSTANTIATE_TEST_SUITE_P(Fixtures, MimeRobustness, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

// A message that asks the readers for more than it is worth: many parts, header fields or addresses,
// or a large HTML body.
struct MemoryRow {
    std::string name;
    std::function<std::string()> message;
    // A piece of text the stored body must hold.
    std::string storedTextHolds = "the first text";
    // How many senders the details show.
    std::size_t senders = 1;
};

// What a message may cost on each path, whatever its shape: 25 times its size plus a constant.
constexpr double kPeakFactor = 25;
// 24 MiB, which matters mainly for small messages. A message of 10,000,000 bytes may cost
// 250,000,000 for its size plus 25,165,824 for this constant.
constexpr double kPeakConstant = 24 << 20;

// How the shapes below are put together.
struct Wrapping {
    // How the boundary parameter is written: `boundary=b`, `boundary="b"` or `boundary*0=b`.
    enum class Boundary { plain, quoted, rfc2231 } boundary = Boundary::plain;
    // Attached messages (message/rfc822) around the payload, each after a first text part.
    int depth = 0;
    // What each message starts with: a header field, an mbox "From " line, or (in attached messages)
    // a line that is neither.
    enum class FirstLine { field, envelope, other } firstLine = FirstLine::field;
};

// The value is inserted without escaping, so the boundary must be a plain token. The RFC 2231 form
// splits it after its first character, for example "pb" into p and b, so it needs two characters
// to give two real pieces.
std::string boundaryParameter(const Wrapping& wrapping, const std::string& boundary) {
    switch (wrapping.boundary) {
    case Wrapping::Boundary::plain:
        return "boundary=" + boundary;
    case Wrapping::Boundary::quoted:
        return "boundary=\"" + boundary + "\"";
    case Wrapping::Boundary::rfc2231:
        return "boundary*0=" + boundary.substr(0, 1) + "; boundary*1=" + boundary.substr(1);
    }
    // Not reached for the three forms above; it gives the function a return value on every path.
    return {};
}

// A message's own header lines before the payload's.
std::string messageStart(const Wrapping& wrapping, bool attached) {
    // The envelope line starts every message, attached ones included. The line that is no header
    // field is written only into attached messages, so the outermost message of that kind starts
    // with a normal field.
    const std::string first =
        wrapping.firstLine == Wrapping::FirstLine::envelope ? "From a@example.org Mon Dec 28 22:00:00 2026\n"
        : wrapping.firstLine == Wrapping::FirstLine::other && attached ? "This line is no header field.\n"
                                                                       : "";
    return first + "From: a@example.org\nSubject: s\nMIME-Version: 1.0\n";
}

// What a shape puts in the innermost message: header lines, then the rest of the message.
using Payload = std::function<std::string(const Wrapping&)>;

std::string wrapped(const Wrapping& wrapping, const Payload& payload) {
    // The result of messageStart ends without an empty line, so the payload's header lines
    // continue the same header block. With no wrapping around it, the innermost message is also
    // the outermost.
    std::string message = messageStart(wrapping, wrapping.depth > 0) + payload(wrapping);
    for (int level = 0; level < wrapping.depth; ++level) {
        // Each level gets a boundary of its own. With a shared one, the first closing delimiter of
        // an inner message would end the outer parts as well.
        const std::string boundary = "w" + std::to_string(level);
        // Only the last round writes the outermost message. For depth 3, levels 0 and 1 are marked
        // as attached and level 2 is not.
        message = messageStart(wrapping, level + 1 < wrapping.depth) + "Content-Type: multipart/mixed; " +
                  boundaryParameter(wrapping, boundary) + "\n\n--" + boundary +
                  "\nContent-Type: text/plain\n\nthe first text\n--" + boundary +
                  "\nContent-Type: message/rfc822\n\n" + message + "\n--" + boundary + "--\n";
    }
    return message;
}

// Each "--pb" with an empty line is a complete part with neither headers nor text. It takes six
// bytes, so a million parts make a message of only about 6 MB, which is costly for a reader that
// keeps an object for each one.
Payload emptyParts(std::size_t parts) {
    return [parts](const Wrapping& wrapping) {
        return "Content-Type: multipart/mixed; " + boundaryParameter(wrapping, "pb") +
               "\n\n--pb\nContent-Type: text/plain\n\nthe first text\n" + repeatedText("--pb\n\n", parts) +
               "--pb--\n";
    };
}

// `count` header fields, each of its own name.
std::string fieldLines(std::size_t count) {
    std::string fields;
    for (std::size_t field = 0; field < count; ++field) {
        fields += "X-" + std::to_string(field) + ": v\n";
    }
    return fields;
}

// No Content-Type is given, so the body counts as plain text. The empty line in front of the text
// ends the long header block.
Payload headerLines(std::size_t lines) {
    return [lines](const Wrapping&) { return fieldLines(lines) + "\nthe first text\n"; };
}

// Spreads the fields over many parts. A limit that starts anew with each header block would see
// only `fields` at a time and never the total of `blocks` times `fields`.
Payload blocksOfFields(std::size_t blocks, std::size_t fields) {
    return [blocks, fields](const Wrapping& wrapping) {
        return "Content-Type: multipart/mixed; " + boundaryParameter(wrapping, "pb") +
               "\n\n--pb\nContent-Type: text/plain\n\nthe first text\n" +
               repeatedText("--pb\n" + fieldLines(fields) + "\nx\n", blocks) + "--pb--\n";
    };
}

// Each To field holds `addresses` copies and one closing address, so 1,000 fields of 1,000 carry
// 1,001,000 in all. With a blank as separator the list breaks the address syntax and has to be
// read leniently.
Payload fieldsOfAddresses(std::size_t fields, std::size_t addresses, const std::string& separator) {
    // Captures by value, because the payload runs after this function has returned and the
    // separator passed by reference may be gone by then.
    return [=](const Wrapping&) {
        return repeatedText("To: " + repeatedText("a@b.example" + separator, addresses) + "z@b.example\n",
                            fields) +
               "\nthe first text\n";
    };
}

// The peak growth in bytes on each of the three paths. printFigures divides it by the message
// size.
struct Figures {
    std::size_t storing = 0;
    std::size_t replying = 0;
    std::size_t showing = 0;
};

// Stores the message, replies to it and shows its details, each within the bound.
Figures expectWithinTheBound(const std::string& message, const std::string& storedTextHolds,
                             std::optional<std::size_t> senders) {
    static const MailHTMLPipeline pipeline = MailHTMLPipeline::standard();
    const auto htmlToText = [](const std::string& html) { return MailHTMLPipeline::plainText(html); };
    // Libraries load their tables before anything is measured.
    static const bool warmed = [&] {
        const Bytes warm = bytesOf("Subject: warm\nContent-Type: text/html\n\n<b>x</b>\n");
        StoredBodyBuilder::build(warm, 1, pipeline, false);
        ComposeFactory::makeDraftWithSender(ComposeFactory::Kind::reply, warm,
                                            MailAddress::make("Me", "me@x.org"), std::nullopt, htmlToText);
        ComposeFactory::messageDetails(warm);
        return true;
    }();
    EXPECT_TRUE(warmed);
    // Converted before the first measurement, so the message itself is not part of any figure.
    const Bytes raw = bytesOf(message);
    const double bound = kPeakFactor * static_cast<double>(raw.size()) + kPeakConstant;
    Figures figures;

    // Kept outside the measured step so that the check can run after it, while the full stored
    // body is released inside.
    std::optional<std::string> stored;
    figures.storing = peakGrowthDuring([&] {
        const StoredBody body = StoredBodyBuilder::build(raw, 1, pipeline, false);
        // A message that shows HTML is searched through the text taken from it, as its plain text
        // may be unset.
        stored = body.html ? body.searchText : body.text;
    });
    // The memory limit alone could be met by dropping the content, so each path must also show
    // that the text is still there.
    EXPECT_NE(stored.value_or("").find(storedTextHolds), std::string::npos);
    EXPECT_LE(static_cast<double>(figures.storing), bound) << "store: " << figures.storing / 1024 << " KiB";

    std::string quoted;
    figures.replying = peakGrowthDuring([&] {
        quoted =
            ComposeFactory::makeDraftWithSender(ComposeFactory::Kind::reply, raw,
                                                MailAddress::make("Me", "me@x.org"), std::nullopt, htmlToText)
                .text;
    });
    EXPECT_NE(quoted.find(storedTextHolds), std::string::npos);
    EXPECT_LE(static_cast<double>(figures.replying), bound) << "reply: " << figures.replying / 1024 << " KiB";

    std::optional<MessageDetails> details;
    figures.showing = peakGrowthDuring([&] { details = ComposeFactory::messageDetails(raw); });
    EXPECT_TRUE(details);
    if (details) {
        // Callers that do not care about the number of senders pass no value. The subject is
        // checked in any case, so each message given here has to use "s".
        if (senders) {
            EXPECT_EQ(details->from.size(), *senders);
        }
        EXPECT_EQ(details->subject, "s");
    }
    EXPECT_LE(static_cast<double>(figures.showing), bound) << "details: " << figures.showing / 1024 << " KiB";
    return figures;
}

void printFigures(const std::string& name, const std::string& message, const Figures& figures) {
    // The printed multiples include the constant, so a small message may show more than 25x and
    // still be within the bound. For 1 MB the limit is about 50x.
    const double size = static_cast<double>(message.size());
    std::printf("%-58s %7.1f MB  store %5.1fx  reply %5.1fx  details %5.1fx\n", name.c_str(), size / 1e6,
                static_cast<double>(figures.storing) / size, static_cast<double>(figures.replying) / size,
                static_cast<double>(figures.showing) / size);
}

// Storing a message, replying to it and showing its details each stay within 25 times the message's
// size plus a constant.
TEST(MimeMemory, StoreReplyAndDetailsStayWithinTheirBounds) {
    const Wrapping plain;
    const Wrapping attached{Wrapping::Boundary::plain, 1};
    const Wrapping rfc2231{Wrapping::Boundary::rfc2231, 0};
    const Wrapping envelope{Wrapping::Boundary::plain, 0, Wrapping::FirstLine::envelope};
    const std::vector<MemoryRow> rows = {
        {"a million empty parts", [&] { return wrapped(plain, emptyParts(1'000'000)); }},
        {"a million header fields", [&] { return wrapped(plain, headerLines(1'000'000)); }},
        {"500,000 senders",
         [] {
             // 500,001 senders are written and only addressLimit of them are expected in the
             // details, so the list is cut short while the body text is still read.
             return "From: " + repeatedText("a@b.example, ", 500'000) +
                    "z@b.example\nSubject: s\n\nthe first text\n";
         },
         "the first text", BoundedMessage::addressLimit},
        {"an HTML body of 10 MB",
         [] { return plainMessage("text/html; charset=utf-8", newsletter(10 << 20)); }, "Unsubscribe here"},
        {"a million empty parts in an attached message",
         [&] { return wrapped(attached, emptyParts(1'000'000)); }},
        {"a million header lines in an attached message",
         [&] { return wrapped(attached, headerLines(1'000'000)); }},
        {"a million empty parts, the boundary in RFC 2231 form",
         [&] { return wrapped(rfc2231, emptyParts(1'000'000)); }},
        {"a million empty parts after an mbox From line",
         [&] { return wrapped(envelope, emptyParts(1'000'000)); }},
        {"a million header lines after an mbox From line",
         [&] { return wrapped(envelope, headerLines(1'000'000)); }},
        {"1,000 parts of 1,000 header lines", [&] { return wrapped(plain, blocksOfFields(1000, 1000)); }},
        {"1,000 To fields of 1,000 addresses",
         [&] { return wrapped(plain, fieldsOfAddresses(1000, 1000, ", ")); }},
        {"500,000 addresses separated by blanks",
         [&] { return wrapped(plain, fieldsOfAddresses(1, 500'000, " ")); }},
    };
    for (const MemoryRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string message = row.message();
        // The measurement is an argument of the print call and so runs first. Its checks do not
        // stop the test, so the figures are also printed for a row that fails.
        printFigures(row.name, message, expectWithinTheBound(message, row.storedTextHolds, row.senders));
    }
}

// Each cap holds exactly at its limit and leaves out what lies one past it, counted over the whole
// message: parts (attached messages among them), header fields and addresses.
TEST(MimeMemory, CapsHoldExactlyAtTheirLimits) {
    // The first part is either text or an attached message. The empty parts after it then bring
    // the total to a chosen number.
    const auto partsMessage = [](std::size_t emptyParts, bool attachedFirst) {
        const std::string first = attachedFirst ? "--b\nContent-Type: message/rfc822\n\nSubject: in\n\nx\n"
                                                : "--b\nContent-Type: text/plain\n\nthe first text\n";
        return "From: a@example.org\nSubject: s\nContent-Type: multipart/mixed; boundary=b\n\n" + first +
               repeatedText("--b\n\n", emptyParts) + "--b--\n";
    };
    // Fields: 3 in the header block, 1 plus `padding` in the first part, the last one naming the
    // second part's file.
    const auto fieldsMessage = [](std::size_t padding) {
        // With the Content-Disposition of the second part the message holds `padding` + 5 fields,
        // and that last field is the one the limit either includes or leaves out.
        return "From: a@example.org\nSubject: s\nContent-Type: multipart/mixed; boundary=b\n\n"
               "--b\nContent-Type: text/plain\n" +
               repeatedText("X-Y: v\n", padding) +
               "\nthe first text\n--b\nContent-Disposition: attachment; filename=last.pdf\n\n%PDF\n--b--\n";
    };
    const auto addressesMessage = [](std::size_t recipients) {
        std::string to;
        for (std::size_t at = 0; at < recipients; ++at) {
            to += (at == 0 ? "" : ", ") + std::string("r") + std::to_string(at) + "@b.example";
        }
        return "From: a@example.org\nTo: " + to + "\nSubject: s\n\nthe first text\n";
    };
    const auto listedParts = [](const std::string& message) {
        // The top level is enough here: an attached message gives one entry, while the parts
        // inside it are counted but not listed.
        return MessagePartReader::parse(bytesOf(message), MessagePartReader::Depth::topLevel).value();
    };
    const std::size_t parts = BoundedMessage::partLimit;
    const std::size_t fields = BoundedMessage::fieldLimit;
    const std::size_t addresses = BoundedMessage::addressLimit;

    // Parts: the first text and `parts - 1` empty ones are all listed; one more is kept as text.
    EXPECT_EQ(listedParts(partsMessage(parts - 1, false)).size(), parts);
    const auto onePast = listedParts(partsMessage(parts, false));
    // The list holds one entry more than the limit because the unread rest is added as a last
    // piece. The next line shows that this piece is the raw text from the delimiter of the surplus
    // part onwards.
    ASSERT_EQ(onePast.size(), parts + 1);
    EXPECT_EQ(std::string(onePast.back().content->begin(), onePast.back().content->end()), "--b\n\n--b--\n");
    // An attached message counts as a part of its own.
    EXPECT_EQ(listedParts(partsMessage(parts - 2, true)).size(), parts - 1);
    // One empty part more passes the limit. The list then holds the attached message, `parts - 2`
    // empty parts and the unread rest, which is `parts` entries.
    const auto attachedOnePast = listedParts(partsMessage(parts - 1, true));
    ASSERT_EQ(attachedOnePast.size(), parts);
    EXPECT_EQ(std::string(attachedOnePast.back().content->begin(), attachedOnePast.back().content->end()),
              "--b\n\n--b--\n");

    // Fields: the last one counted is read at the limit and left out one past it.
    const auto names = [](const std::string& message) {
        Strings all;
        for (const MailAttachment& attachment : Attachments::extract(bytesOf(message))) {
            all.push_back(attachment.filename);
        }
        return all;
    };
    // With `fields - 5` lines of padding the total is exactly the limit and the file name is read.
    // One more line pushes Content-Disposition past it, and the part is no longer listed as an
    // attachment.
    EXPECT_EQ(names(fieldsMessage(fields - 5)), Strings{"last.pdf"});
    EXPECT_EQ(names(fieldsMessage(fields - 4)), Strings{});

    // Addresses: the sender and `addresses - 1` recipients are read; one recipient more is left out.
    const auto recipients = [](const std::string& message) {
        return ComposeFactory::messageDetails(bytesOf(message)).value().to;
    };
    const std::vector<MailAddress> atTheLimit = recipients(addressesMessage(addresses - 1));
    ASSERT_EQ(atTheLimit.size(), addresses - 1);
    // Recipients are numbered from 0, so the last of `addresses - 1` is r(`addresses - 2`).
    // Checking its address shows that the end of the list was read and not just counted.
    EXPECT_EQ(atTheLimit.back().address, "r" + std::to_string(addresses - 2) + "@b.example");
    const std::vector<MailAddress> pastTheLimit = recipients(addressesMessage(addresses));
    // The sender takes one place of the limit, so the number of recipients stays the same although
    // one more was written.
    EXPECT_EQ(pastTheLimit.size(), addresses - 1);
}

// Every combination of the shapes that once passed the bounds: attached messages at depth, the
// boundary quoted or in RFC 2231 form, a first line that is no header field, many blocks times many
// fields, many fields times many addresses, addresses separated by blanks.
TEST(MimeMemory, EveryCombinationOfShapesStaysWithinTheBound) {
    // Smaller counts than in the test above, because each payload is measured in 24 combinations,
    // which makes 120 messages in all.
    const std::vector<std::pair<std::string, Payload>> payloads = {
        {"empty parts", emptyParts(200'000)},
        {"header lines", headerLines(200'000)},
        {"blocks of fields", blocksOfFields(300, 300)},
        {"fields of addresses", fieldsOfAddresses(300, 300, ", ")},
        {"blank-separated addresses", fieldsOfAddresses(2, 50'000, " ")},
    };
    for (const auto& [payloadName, payload] : payloads) {
        for (const auto boundary :
             {Wrapping::Boundary::plain, Wrapping::Boundary::quoted, Wrapping::Boundary::rfc2231}) {
            for (const int depth : {0, 1, 3}) {
                for (const auto firstLine : {Wrapping::FirstLine::field, Wrapping::FirstLine::envelope,
                                             Wrapping::FirstLine::other}) {
                    // At depth 0 there is no attached message to carry the odd first line, so the
                    // result would be the same message as with a normal first field.
                    if (firstLine == Wrapping::FirstLine::other && depth == 0) {
                        continue;
                    }
                    const Wrapping wrapping{boundary, depth, firstLine};
                    const std::string name = payloadName + ", boundary form " +
                                             std::to_string(static_cast<int>(boundary)) + ", depth " +
                                             std::to_string(depth) +
                                             (firstLine == Wrapping::FirstLine::envelope ? ", From line"
                                              : firstLine == Wrapping::FirstLine::other ? ", other first line"
                                                                                        : "");
                    SCOPED_TRACE(name);
                    const std::string message = wrapped(wrapping, payload);
                    // The number of senders is left unchecked here; the text, the subject and the
                    // three memory limits are what each combination has to meet.
                    printFigures(name, message,
                                 expectWithinTheBound(message, "the first text", std::nullopt));
                }
            }
        }
    }
}

} // namespace
} // namespace tolvex::test
