// Another process of the program: opens the store at argv[1] with the hex key argv[2], asks for the body
// of message row argv[3] and queues marking UID argv[5] of argv[4]'s inbox as read. With a sixth
// argument "old" the body request is dated three minutes back.
#include "store/codec/encrypted_connection.h"
#include "store/mail_store.h"
#include "store/sql/sql_connection.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s DATABASE HEXKEY ROWID ACCOUNT UID [old]\n", argv[0]);
        return 2;
    }
    try {
        const std::string hex = argv[2];
        tolvex::Bytes key;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            key.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        const std::int64_t rowID = std::stoll(argv[3]);
        const auto now =
            std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        {
            tolvex::MailStore store(argv[1], key);
            store.requestBody(rowID);
            store.enqueueChange(tolvex::PendingChange(argv[4], "INBOX", tolvex::PendingChange::Kind::markSeen,
                                                      {std::stoll(argv[5])}, std::nullopt, now));
        }
        if (argc == 7 && std::string(argv[6]) == "old") {
            const auto connection = tolvex::EncryptedConnection::open(argv[1], key);
            connection->execute("UPDATE body_request SET requestedAt = ? WHERE messageRowID = ?",
                                tolvex::Timestamp(now - std::chrono::minutes(3)), rowID);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
