/*
 * Builds outgoing messages and converts them to a JSON payload and back. A message gets its
 * Message-ID when it is made, and the payload carries that ID along, so a restored message keeps
 * it. Attachment bytes travel through JSON as Base64, with an encoder and a strict decoder that
 * share one alphabet. Reading checks the structure step by step and reports a malformed payload as
 * one kind of exception, so a caller gets a complete message or none.
 */
#include "content/outgoing_message.h"

#include "platform/random_uuid.h"

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>

namespace tolvex {
namespace {

using nlohmann::json;

// A character's position is its 6-bit value: the encoder indexes the string and the decoder
// searches it, so the order must not change.
constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const std::vector<std::uint8_t>& data) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as a sum because size() - 2 would wrap around to a huge number for fewer than two
    // bytes.
    for (; i + 2 < data.size(); i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += base64Alphabet[n & 63];
    }
    // One byte is left over: its 8 bits fill one character and part of a second. The byte 0x4D
    // gives the values 19 and 16, hence "TQ==".
    if (i + 1 == data.size()) {
        const std::uint32_t n = data[i] << 16;
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        // Two bytes are left over and need three characters: 0x4D 0x61 becomes "TWE=".
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8);
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Standard alphabet with "=" padding; no line breaks or other characters.
std::vector<std::uint8_t> base64Decode(const std::string& text) {
    // Empty text passes this test, skips the loop and gives empty data, which matches what the
    // encoder writes for an empty file.
    if (text.size() % 4 != 0) {
        throw std::invalid_argument("attachment data is not Base64");
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::array<int, 4> values{};
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // Padding only in the last two places of the last group.
                if (i + 4 != text.size() || k < 2) {
                    throw std::invalid_argument("attachment data is not Base64");
                }
                ++padding;
                values[k] = 0;
                continue;
            }
            // Once a "=" has been seen, nothing but another "=" may follow in the group, so "TQ=A"
            // is refused.
            if (padding > 0) {
                throw std::invalid_argument("attachment data is not Base64");
            }
            const std::size_t pos = base64Alphabet.find(c);
            if (pos == std::string_view::npos) {
                throw std::invalid_argument("attachment data is not Base64");
            }
            values[k] = static_cast<int>(pos);
        }
        // Puts the four 6-bit values back into 24 bits. For "TQ==" that is 19 << 18 | 16 << 12 =
        // 0x4D0000, whose top byte is the original 0x4D.
        const std::uint32_t n = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        // Each "=" stands for one byte fewer: none gives three bytes, one gives two, two give one.
        if (padding < 2) {
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        }
        if (padding < 1) {
            out.push_back(static_cast<std::uint8_t>(n));
        }
    }
    return out;
}

// An absent name is left out, not written as an empty string, so that the two remain different
// after reading.
json addressJson(const MailAddress& address) {
    json object = json::object();
    if (address.name) {
        object["name"] = *address.name;
    }
    object["address"] = address.address;
    return object;
}

// Starts from an explicit array so that an empty list is written as [] and not as null, which the
// reader would refuse.
json addressListJson(const std::vector<MailAddress>& addresses) {
    json array = json::array();
    for (const MailAddress& address : addresses) {
        array.push_back(addressJson(address));
    }
    return array;
}

// A missing or null name means no name. A missing address makes at() throw, which fromJsonPayload
// turns into its own error.
MailAddress addressFromJson(const json& object) {
    MailAddress address;
    if (!object.is_object()) {
        throw std::invalid_argument("address is not an object");
    }
    const auto name = object.find("name");
    if (name != object.end() && !name->is_null()) {
        address.name = name->get<std::string>();
    }
    address.address = object.at("address").get<std::string>();
    return address;
}

std::vector<MailAddress> addressListFromJson(const json& array) {
    if (!array.is_array()) {
        throw std::invalid_argument("address list is not an array");
    }
    std::vector<MailAddress> addresses;
    for (const json& item : array) {
        addresses.push_back(addressFromJson(item));
    }
    return addresses;
}

} // namespace

OutgoingMessage
OutgoingMessage::make(MailAddress from, std::vector<MailAddress> to, std::vector<MailAddress> cc,
                      std::vector<MailAddress> bcc, std::string subject, std::string text,
                      std::vector<OutgoingAttachment> attachments, std::optional<std::string> inReplyTo,
                      std::vector<std::string> references, std::optional<std::string> messageID) {
    OutgoingMessage message;
    // Has to come before the sender is moved in the next step, because a new ID takes its domain
    // from the sender's address.
    message.messageID = messageID ? std::move(*messageID) : newMessageID(from.address);
    message.from = std::move(from);
    message.to = std::move(to);
    message.cc = std::move(cc);
    message.bcc = std::move(bcc);
    message.subject = std::move(subject);
    message.text = std::move(text);
    message.attachments = std::move(attachments);
    message.inReplyTo = std::move(inReplyTo);
    message.references = std::move(references);
    return message;
}

std::string OutgoingMessage::newMessageID(const std::string& senderAddress) {
    std::string domain = "localhost";
    std::size_t end = senderAddress.size();
    while (end > 0) {
        const std::size_t at = senderAddress.rfind('@', end - 1);
        const std::size_t start = at == std::string::npos ? 0 : at + 1;
        if (start < end) {
            domain = senderAddress.substr(start, end - start);
            break;
        }
        if (at == std::string::npos) {
            break;
        }
        // Nothing stood behind this "@", so the search goes on with the text before it. The end
        // shrinks each time, so the loop terminates.
        end = at;
    }

    return "<" + randomUUID() + "@" + domain + ">";
}

// Keeps the order to, cc, bcc and does not remove an address that appears in more than one of
// them.
std::vector<MailAddress> OutgoingMessage::allRecipients() const {
    std::vector<MailAddress> all = to;
    all.insert(all.end(), cc.begin(), cc.end());
    all.insert(all.end(), bcc.begin(), bcc.end());
    return all;
}

// Absent when there is no rich text or when it carries no formatting; the plain text is then the
// only body.
std::optional<std::string> OutgoingMessage::htmlBody() const {
    if (!rich || rich->isPlain()) {
        return std::nullopt;
    }
    return rich->html();
}

std::vector<std::uint8_t> OutgoingMessage::jsonPayload() const {
    json object = json::object();
    object["from"] = addressJson(from);
    object["to"] = addressListJson(to);
    object["cc"] = addressListJson(cc);
    object["bcc"] = addressListJson(bcc);
    object["subject"] = subject;
    object["text"] = text;
    json files = json::array();
    for (const OutgoingAttachment& attachment : attachments) {
        // A braced list of pairs that each begin with a string becomes a JSON object, so each file
        // is one object with three keys.
        files.push_back({{"filename", attachment.filename},
                         {"mimeType", attachment.mimeType},
                         {"data", base64Encode(attachment.data)}});
    }
    object["attachments"] = std::move(files);
    // This key and "rich" are written only when set. The other keys are written even for empty
    // values, because the reader demands them.
    if (inReplyTo) {
        object["inReplyTo"] = *inReplyTo;
    }
    object["references"] = references;
    object["messageID"] = messageID;
    if (rich) {
        object["rich"] = *rich;
    }
    // Text that is not valid UTF-8 is written with replacement characters rather than losing the draft.
    const std::string text = object.dump(-1, ' ', false, json::error_handler_t::replace);
    // Here text is the finished JSON; the local variable hides the member of the same name.
    return {text.begin(), text.end()};
}

// Required keys are read with at(), which throws when one is missing, optional ones with find(),
// where null counts as missing too. The keys must stay in step with those written by jsonPayload.
OutgoingMessage OutgoingMessage::fromJsonPayload(std::span<const std::uint8_t> payload) {
    try {
        const json object = json::parse(payload.begin(), payload.end());
        if (!object.is_object()) {
            throw std::invalid_argument("the payload is not a JSON object");
        }
        OutgoingMessage message;
        message.from = addressFromJson(object.at("from"));
        message.to = addressListFromJson(object.at("to"));
        message.cc = addressListFromJson(object.at("cc"));
        message.bcc = addressListFromJson(object.at("bcc"));
        message.subject = object.at("subject").get<std::string>();
        message.text = object.at("text").get<std::string>();
        const json& files = object.at("attachments");
        if (!files.is_array()) {
            throw std::invalid_argument("attachments is not an array");
        }
        for (const json& file : files) {
            OutgoingAttachment attachment;
            attachment.filename = file.at("filename").get<std::string>();
            attachment.mimeType = file.at("mimeType").get<std::string>();
            attachment.data = base64Decode(file.at("data").get<std::string>());
            message.attachments.push_back(std::move(attachment));
        }
        const auto inReplyTo = object.find("inReplyTo");
        if (inReplyTo != object.end() && !inReplyTo->is_null()) {
            message.inReplyTo = inReplyTo->get<std::string>();
        }
        message.references = object.at("references").get<std::vector<std::string>>();
        message.messageID = object.at("messageID").get<std::string>();
        const auto rich = object.find("rich");
        if (rich != object.end() && !rich->is_null()) {
            message.rich = rich->get<RichText>();
        }
        return message;
    } catch (const json::exception& error) {
        // Covers JSON that does not parse, missing keys and values of the wrong type. The checks
        // made here and in the helpers throw invalid_argument, which is not a json::exception and
        // therefore needs the second handler.
        throw std::runtime_error(std::string("The message data cannot be read: ") + error.what());
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(std::string("The message data cannot be read: ") + error.what());
    }
}

} // namespace tolvex
