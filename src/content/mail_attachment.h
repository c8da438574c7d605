#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvex {

// An attachment taken out of a raw message. `id` is its position in the extracted list, from 0;
// `filename` is never empty and safe to write into a folder; `mimeType` is the lower-case media type
// without parameters; `data` is the content with its transfer encoding undone.
struct MailAttachment {
    std::int64_t id = 0;
    std::string filename;
    std::string mimeType;
    std::vector<std::uint8_t> data;

    bool operator==(const MailAttachment&) const = default;

    std::size_t size() const { return data.size(); }
};

} // namespace tolvex
