// One row of table `signature`: the signature text of one account, as the user wrote it. A plain value.
#pragma once

#include <string>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct SignatureRecord {
    std::string accountID;
    std::string text;

    bool operator==(const SignatureRecord&) const = default;

    void encode(RecordColumns& columns) const;
    static SignatureRecord decode(const SQLRow& row);
};

} // namespace tolvex
