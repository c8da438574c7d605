/*
 * Checks a vector that can take elements at its front without moving the ones it has. One test
 * applies the same random edits to it and to a std::vector and compares the two after each step,
 * so the plain vector defines the right answer. Another covers reading, comparing and clearing.
 * The last two compare element addresses before and after inserts at the front, which shows
 * whether the existing rows stayed where they were.
 */
#include "platform/front_gap_vector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// Strings long enough to own their memory, so a lost or doubled move shows.
std::string item(int number) {
    return "element number " + std::to_string(number) + " with a text longer than the small buffer";
}

// Random inserts, erases and appends near both ends and in the middle, each checked against a plain vector.
TEST(FrontGapVector, EditsEverywhereMatchAPlainVector) {
    // The seed is fixed and the numbers are cut down with `%` rather than a library distribution,
    // whose results may differ between standard libraries, so a failing step can be repeated.
    std::mt19937 random(7);
    FrontGapVector<std::string> gap;
    std::vector<std::string> plain;
    int next = 0;
    for (int step = 0; step < 4000; ++step) {
        const std::size_t size = plain.size();
        // Picks a position from 0 to size, both included, favouring the ends. With size 10 the
        // first case gives 0 to 2, the second 8 to 10 and the last anything from 0 to 10. The
        // remainder by size + 1 keeps small lists in range: for an empty one each case gives 0,
        // and the subtraction cannot wrap around.
        const auto place = [&] {
            switch (random() % 3) {
            case 0:
                return std::size_t(random() % 3) % (size + 1);
            case 1:
                return size - std::size_t(random() % 3) % (size + 1);
            default:
                return std::size_t(random()) % (size + 1);
            }
        };
        switch (random() % 5) {
        case 0:
        case 1: {
            const std::size_t at = place();
            std::vector<std::string> added;
            for (std::size_t count = random() % 60; count > 0; --count) {
                added.push_back(item(next++));
            }
            // The plain vector copies first, because the insert into `gap` moves the strings out
            // of `added`.
            plain.insert(plain.begin() + std::ptrdiff_t(at), added.begin(), added.end());
            gap.insert(gap.begin() + std::ptrdiff_t(at), std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
            break;
        }
        case 2: {
            const std::size_t at = place();
            // Capped at what is left after `at`, so the range can be empty but never runs past the
            // end.
            const std::size_t count = std::min<std::size_t>(random() % 20, size - at);
            gap.erase(gap.begin() + std::ptrdiff_t(at), gap.begin() + std::ptrdiff_t(at + count));
            plain.erase(plain.begin() + std::ptrdiff_t(at), plain.begin() + std::ptrdiff_t(at + count));
            break;
        }
        case 3: {
            std::vector<std::size_t> positions;
            for (std::size_t at = 0; at < size; ++at) {
                if (random() % 97 == 0 || (at < 3 && random() % 2 == 0)) {
                    positions.push_back(at);
                }
            }
            gap.eraseAt(positions);
            // Erased from the back, since each erase shifts what follows it: for positions 1 and
            // 4, taking out 1 first would leave the other element at 3.
            for (auto at = positions.rbegin(); at != positions.rend(); ++at) {
                plain.erase(plain.begin() + std::ptrdiff_t(*at));
            }
            break;
        }
        default:
            gap.push_back(item(next));
            plain.push_back(item(next++));
            if (random() % 2 == 0) {
                gap.insert(gap.begin(), item(next));
                plain.insert(plain.begin(), item(next++));
            }
        }
        ASSERT_TRUE(gap == plain) << "after step " << step;
        ASSERT_EQ(gap.size(), plain.size());
    }
}

TEST(FrontGapVector, ReadsAndComparesLikeAVector) {
    FrontGapVector<std::string> gap(std::vector<std::string>{item(1), item(2)});
    gap.insert(gap.begin(), item(0));
    EXPECT_EQ(gap.front(), item(0));
    EXPECT_EQ(gap.back(), item(2));
    EXPECT_EQ(gap.at(1), item(1));
    EXPECT_THROW((void)gap.at(3), std::out_of_range);
    EXPECT_EQ(gap.toVector(), (std::vector<std::string>{item(0), item(1), item(2)}));
    const std::span<const std::string> view = gap;
    EXPECT_EQ(view.size(), 3U);
    EXPECT_EQ(view[0], item(0));
    FrontGapVector<std::string> same(std::vector<std::string>{item(0), item(1), item(2)});
    EXPECT_TRUE(gap == same);
    same.erase(same.begin());
    EXPECT_FALSE(gap == same);
    gap.clear();
    EXPECT_TRUE(gap.empty());
    gap.insert(gap.begin(), item(5));
    EXPECT_EQ(gap.toVector(), std::vector<std::string>{item(5)});
}

// A list built with room in front takes rows on top without moving the rows it has.
TEST(FrontGapVector, RowsOnTopOfAListBuiltWithRoomMoveNothing) {
    FrontGapVector<std::string> gap;
    gap.reserveWithFrontRoom(1000);
    for (int number = 0; number < 1000; ++number) {
        gap.push_back(item(number));
    }
    // The address of the first row is kept to compare later. After two rows go on top, that row
    // must be element 2 at the same address; a reallocation or a shift would have moved it.
    const std::string* const first = &gap[0];
    const std::vector<std::string> top{item(-2), item(-1)};
    gap.insert(gap.begin(), top.begin(), top.end());
    EXPECT_EQ(&gap[2], first);
    EXPECT_EQ(gap[0], item(-2));
    EXPECT_EQ(gap[2], item(0));
    EXPECT_EQ(gap.size(), 1002U);
}

// A list grown a row at a time, as a list filled in turns is, keeps room in front for rows on top.
TEST(FrontGapVector, RowsOnTopOfAListGrownAtItsBackMoveNothing) {
    FrontGapVector<std::string> gap;
    for (int number = 0; number < 10'000; ++number) {
        gap.push_back(item(number));
    }
    const std::string* const first = &gap[0];
    const std::vector<std::string> top(50, item(-1));
    // Ten rounds of 50 put 500 rows in front, so the old first row must now be element 500, still
    // at its old address. The room for them comes from the growth during push_back, as nothing was
    // reserved.
    for (int round = 0; round < 10; ++round) {
        gap.insert(gap.begin(), top.begin(), top.end());
    }
    EXPECT_EQ(&gap[500], first);
    EXPECT_EQ(gap[500], item(0));
    EXPECT_EQ(gap.back(), item(9'999));
    EXPECT_EQ(gap.size(), 10'500U);
}

} // namespace
} // namespace tolvex
