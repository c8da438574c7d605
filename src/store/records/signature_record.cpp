/*
 * Maps an account's signature to its two columns and back, leaving the text untouched, so line
 * breaks and spacing are not altered here.
 */
#include "store/records/signature_record.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

void SignatureRecord::encode(RecordColumns& columns) const {
    columns.add("accountID", accountID);
    columns.add("text", text);
}

SignatureRecord SignatureRecord::decode(const SQLRow& row) {
    SignatureRecord signature;
    signature.accountID = row.get<std::string>("accountID");
    signature.text = row.get<std::string>("text");
    return signature;
}

} // namespace tolvex
