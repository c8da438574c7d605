// Opens the store at argv[1] with the hex key argv[2] and puts argv[3] on the image-sender list, as
// another process of the program would.
#include "store/mail_store.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DATABASE HEXKEY ADDRESS\n", argv[0]);
        return 2;
    }
    try {
        const std::string hex = argv[2];
        tolvex::Bytes key;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            key.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        tolvex::MailStore store(argv[1], key);
        store.addImageSender(argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
