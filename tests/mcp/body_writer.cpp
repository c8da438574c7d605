// Plays the syncing process for the body-wait tests: after argv[4] milliseconds it opens the store at
// argv[1] with the hex key argv[2] and stores the text argv[5] as the body of message row argv[3].
#include "store/mail_store.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s DATABASE HEXKEY ROWID DELAY_MS TEXT\n", argv[0]);
        return 2;
    }
    try {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(argv[4])));
        const std::string hex = argv[2];
        tolvex::Bytes key;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            key.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        tolvex::MailStore store(argv[1], key);
        const std::string text = argv[5];
        store.saveBody(tolvex::StoredBody(std::stoll(argv[3]), {}, text, std::nullopt, 0, 0, {},
                                          tolvex::currentTimestamp(), text));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
