// The test peer itself: Dovecot comes up on its own ports, takes a login and serves saved mail.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/dovecot_server.h"

namespace tolvex::test {
namespace {

// Sends all commands in one write and collects the answers until the one tagged z has succeeded,
// so the last command must carry that tag. If it is refused, reading goes on until the server
// closes the connection.
std::string converse(int port, const std::string& commands) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(write(fd, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
    std::string reply;
    char buffer[4096];
    ssize_t count = 0;
    // The whole reply is searched each time, so a "z OK" split between two reads is still found.
    while (reply.find("z OK") == std::string::npos && (count = read(fd, buffer, sizeof buffer)) > 0) {
        reply.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return reply;
}

TEST(DovecotPeer, LogsInListsSpecialUseFoldersAndServesSavedMail) {
    DovecotServer server;
    server.save("alice", "INBOX", "Subject: hello\r\n\r\nbody\r\n");
    // LOGOUT carries the final tag here, so its answer follows those of LOGIN, LIST and SELECT.
    // The one saved message accounts for the expected count of 1.
    const std::string reply = converse(server.imapPort(), "a LOGIN alice secret\r\nb LIST \"\" \"*\"\r\n"
                                                          "c SELECT INBOX\r\nz LOGOUT\r\n");
    EXPECT_NE(reply.find("a OK"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\\Sent"), std::string::npos) << reply;
    EXPECT_NE(reply.find("* 1 EXISTS"), std::string::npos) << reply;
}

TEST(DovecotPeer, HidesMoveAndUIDPlusWhenAsked) {
    DovecotOptions options;
    options.withoutMoveAndUIDPlus = true;
    DovecotServer server(options);
    const std::string reply = converse(server.imapPort(), "a LOGIN alice secret\r\nz CAPABILITY\r\n");
    EXPECT_NE(reply.find("a OK"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("UIDPLUS"), std::string::npos) << reply;
    // The leading space ties the match to the start of a capability name.
    EXPECT_EQ(reply.find(" MOVE"), std::string::npos) << reply;
}

} // namespace
} // namespace tolvex::test
