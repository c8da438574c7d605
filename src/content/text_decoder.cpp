/*
 * Decodes message bytes to UTF-8 in steps that grow more lenient. The main path cleans the charset
 * label and converts strictly, so one undefined sequence rejects that charset; it then takes the
 * bytes unchanged if they are valid UTF-8, and last converts with replacement characters. The
 * replacing variant skips the strict step when its label can be opened and otherwise hands over to
 * the main path. Each conversion opens and closes its own converter, so calls share no state.
 */
#include "content/text_decoder.h"

#include "platform/utf8_repair.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace tolvex {

namespace {

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Quotes go with the blanks, so a label written as " 'UTF-8' " becomes utf-8. A label made of
// nothing else gives an empty string, which callers read as none declared.
std::string trimmedLowercased(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n\"'");
    if (begin == std::string_view::npos) {
        return {};
    }
    std::string result(text.substr(begin, text.find_last_not_of(" \t\r\n\"'") - begin + 1));
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

// The text in the charset; none when ICU does not know it or the bytes hold a sequence it does not
// define (with `strict`), else every such sequence is U+FFFD.
std::optional<std::string> converted(std::string_view bytes, const char* charset, bool strict) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(charset, &status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // With the stop callback an undefined sequence leaves a failure in status, which the check
    // after the conversion turns into none.
    ucnv_setToUCallBack(converter.get(), strict ? UCNV_TO_U_CALLBACK_STOP : UCNV_TO_U_CALLBACK_SUBSTITUTE,
                        nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
    if (U_FAILURE(status) || text.isBogus()) {
        return std::nullopt;
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

std::string TextDecoder::decode(std::span<const std::uint8_t> bytes, std::string_view charset) {
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), charset);
}

std::string TextDecoder::decode(std::string_view bytes, std::string_view charset) {
    if (bytes.empty()) {
        return {};
    }
    const std::string name = trimmedLowercased(charset);
    if (!name.empty()) {
        if (auto text = converted(bytes, name.c_str(), true)) {
            return std::move(*text);
        }
    }
    // Text declared as UTF-8 keeps its valid characters around a stray byte.
    const bool declaredUTF8 = name == "utf-8" || name == "utf8";
    if (!declaredUTF8 && isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    // Declared as UTF-8, the bytes 'a' 0xFF 'b' give a, U+FFFD, b; with no charset they are read
    // as Windows-1252 and give "aÿb".
    return converted(bytes, declaredUTF8 ? "utf-8" : "windows-1252", false).value_or(std::string());
}

std::string TextDecoder::decodeReplacing(std::string_view bytes, std::string_view charset) {
    const std::string name = trimmedLowercased(charset);
    if (!bytes.empty() && !name.empty()) {
        if (auto text = converted(bytes, name.c_str(), false)) {
            return std::move(*text);
        }
    }
    return decode(bytes, charset);
}

} // namespace tolvex
