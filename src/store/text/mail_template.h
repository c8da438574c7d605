// One row of table `template`: a named reply template whose subject and body may hold the placeholders
// "{name}", "{first_name}" and "{date}". A plain value; two templates are equal when every field is.
#pragma once

#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct MailTemplate {
    // The row id; absent until the template is first saved.
    std::optional<std::int64_t> id;
    // Unique among the stored templates when ASCII letters are folded.
    std::string name;
    std::string subject;
    std::string body;

    struct Expanded {
        std::string subject;
        std::string body;
        bool operator==(const Expanded&) const = default;
    };

    bool operator==(const MailTemplate&) const = default;

    // Subject and body with the placeholders filled in for a recipient (the first To address, both
    // absent when there is none) and a date, written in the long date style of the user's locale and
    // time zone. Placeholders inside the filled-in values are left as they are. Pure.
    Expanded expandPlaceholders(const std::optional<std::string>& recipientName,
                                const std::optional<std::string>& recipientAddress, Timestamp date) const;

    // The given name in `name`: after a comma ("Surname, Given Names") the first word of what follows,
    // otherwise the first word.
    static std::string firstName(const std::string& name);

    void encode(RecordColumns& columns) const;
    static MailTemplate decode(const SQLRow& row);
};

} // namespace tolvex
