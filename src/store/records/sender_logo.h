// One row of table `sender_logo`: the cached result of looking up a sender domain's brand logo. A plain
// value; two logos are equal when domain, png and checkedAt are.
#pragma once

#include "store/records/bytes.h"
#include "store/records/timestamp.h"

#include <optional>
#include <string>
#include <utility>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct SenderLogo {
    std::string domain;
    // The logo as PNG; absent when the domain was checked and has no usable logo.
    std::optional<Bytes> png;
    Timestamp checkedAt{};

    SenderLogo() = default;
    // Lower-cases the domain (full Unicode mapping); a logo read back keeps the stored text as it is.
    SenderLogo(const std::string& domain, std::optional<Bytes> png, Timestamp checkedAt);

    bool operator==(const SenderLogo&) const = default;

    void encode(RecordColumns& columns) const;
    static SenderLogo decode(const SQLRow& row);
};

} // namespace tolvex
