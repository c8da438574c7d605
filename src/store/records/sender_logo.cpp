/*
 * Maps a cached logo lookup to its row and back, normalising the domain only when a new entry is
 * built.
 */
#include "store/records/sender_logo.h"

#include "store/text/lower_casing.h"
#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

// Lower-casing here lets spellings that differ only in case share one domain text: "Shop.EXAMPLE"
// is kept as "shop.example".
SenderLogo::SenderLogo(const std::string& domain, std::optional<Bytes> png, Timestamp checkedAt)
    : domain(LowerCasing::lower(domain)), png(std::move(png)), checkedAt(checkedAt) {}

void SenderLogo::encode(RecordColumns& columns) const {
    columns.add("domain", domain);
    columns.add("png", png);
    columns.add("checkedAt", checkedAt);
}

SenderLogo SenderLogo::decode(const SQLRow& row) {
    SenderLogo logo;
    logo.domain = row.get<std::string>("domain");
    logo.png = row.get<std::optional<Bytes>>("png");
    logo.checkedAt = row.get<Timestamp>("checkedAt");
    return logo;
}

} // namespace tolvex
