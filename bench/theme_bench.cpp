// Times the avatar initials and colours of 1,000 list rows (aim: at most 1 ms) and 10,000 list dates
// spread over two years (aim: at most 20 ms). Prints the median and the worst of 50 rounds.
#include "app/list_date_text.h"
#include "app/theme/avatar_initials.h"
#include "app/theme/palette.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace tolvex;

namespace {

// Runs the round 50 times and sorts the 50 times, so index 25 is the upper of the two middle
// values, not their average, and back() is the slowest round.
template <typename Round> void report(const char* what, Round round) {
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        const auto start = std::chrono::steady_clock::now();
        round();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: median %.3f ms, worst %.3f ms\n", what, times[times.size() / 2], times.back());
}

} // namespace

int main() {
    const std::vector<std::pair<std::string, std::string>> senders = {
        {"Anna Maria Berg", "anna.berg@example.org"},
        {"", "noreply@service.example"},
        {"Élodie Durand", "elodie@exemple.fr"},
        {"Straßenbahn Team", "team@bahn.example"},
        {"李 小龙", "lee@example.cn"},
        {"\U0001F1E9\U0001F1EA Club", "club@example.de"}};
    // Collects part of each result and decides the exit code, so the compiler cannot drop the
    // timed calls as unused.
    std::size_t sink = 0;
    report("initials and avatar colours of 1,000 rows", [&] {
        for (int i = 0; i < 1000; ++i) {
            // The remainder cycles through the six senders, so the empty name, accents, Chinese
            // characters and the flag emoji all come up equally often, give or take one.
            const auto& [name, address] = senders[i % senders.size()];
            sink += avatarInitials(name, address).size() + avatarPaletteIndex(address);
        }
    });
    const Timestamp now = currentTimestamp();
    report("10,000 list dates", [&] {
        for (int i = 0; i < 10'000; ++i) {
            // Dates step back 97 minutes at a time: the last is 9,999 * 97 = 969,903 minutes,
            // about 673 days, before the same fixed `now`.
            sink += listDateText(now - std::chrono::minutes(i * 97), now).size();
        }
    });
    return sink == 0 ? 1 : 0;
}
