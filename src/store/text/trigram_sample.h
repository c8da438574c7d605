// How many rows of a sample hold each three-code-point piece of their texts, lower-cased: it tells which
// pieces of a search fragment are rare, so that a trigram table is asked for those and not for pieces
// met in most rows. A plain value; callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvex {

class TrigramSample {
public:
    // Counts the pieces of one row's texts, each piece once per row.
    void add(const std::vector<std::string_view>& texts);
    std::uint32_t rows() const { return rows_; }

    // The distinct pieces of `fragment` (lower case) to ask a trigram table of about `total` rows for, rarest
    // first: the rarest, then each next one while the rows it is estimated to leave out (the pieces taken as
    // independent) cost more to read than its lookup and its list. None below three code points.
    std::vector<std::string> narrowingPieces(std::string_view fragment, double total) const;

private:
    struct Count {
        std::uint32_t rows = 0;
        // The row that counted the piece last, so that a row counts it once.
        std::uint32_t lastRow = 0;
    };
    std::unordered_map<std::string, Count> counts_;
    std::uint32_t rows_ = 0;
};

} // namespace tolvex
