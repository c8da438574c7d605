#include "store/text/trigram_sample.h"

#include "store/text/lower_casing.h"

#include <algorithm>

namespace tolvex {

namespace {

// A piece's lookup costs about as much as reading this many rows, and reading a row as much as this many
// entries of a piece's list.
constexpr double kLookupRows = 4;
constexpr double kEntriesPerRow = 200;

// Each run of three code points of `text`, in order.
template <class Each> void eachPiece(std::string_view text, Each each) {
    std::vector<size_t> starts;
    for (size_t index = 0; index < text.size(); ++index) {
        if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80)
            starts.push_back(index);
    }
    for (size_t first = 0; first + 3 <= starts.size(); ++first) {
        const size_t end = first + 3 < starts.size() ? starts[first + 3] : text.size();
        each(text.substr(starts[first], end - starts[first]));
    }
}

std::string lowered(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), [](char byte) { return (byte & 0x80) != 0; }))
        return LowerCasing::lower(text);
    std::string result(text);
    for (char& byte : result) {
        if (byte >= 'A' && byte <= 'Z')
            byte = char(byte - 'A' + 'a');
    }
    return result;
}

} // namespace

void TrigramSample::add(const std::vector<std::string_view>& texts) {
    ++rows_;
    for (const std::string_view text : texts) {
        eachPiece(lowered(text), [&](std::string_view piece) {
            Count& count = counts_[std::string(piece)];
            if (count.lastRow != rows_) {
                count.lastRow = rows_;
                ++count.rows;
            }
        });
    }
}

std::vector<std::string> TrigramSample::narrowingPieces(std::string_view fragment, double total) const {
    std::vector<std::string> pieces;
    eachPiece(fragment, [&](std::string_view piece) {
        if (std::find(pieces.begin(), pieces.end(), piece) == pieces.end())
            pieces.emplace_back(piece);
    });
    // The share of rows holding a piece; one not met counts as met in half a row.
    const auto share = [&](const std::string& piece) {
        const auto found = counts_.find(piece);
        return (double(found == counts_.end() ? 0 : found->second.rows) + 0.5) / (double(rows_) + 1);
    };
    std::stable_sort(pieces.begin(), pieces.end(), [&](const std::string& left, const std::string& right) {
        return share(left) < share(right);
    });
    if (pieces.empty())
        return pieces;
    double estimate = total * share(pieces.front());
    size_t taken = 1;
    for (; taken < pieces.size(); ++taken) {
        const double next = share(pieces[taken]);
        if (estimate * (1 - next) <= kLookupRows + next * total / kEntriesPerRow)
            break;
        estimate *= next;
    }
    pieces.resize(taken);
    return pieces;
}

} // namespace tolvex
