// A 20 MB message with a large attachment is fetched and stored without the process growing past a few
// times the message size. Peak memory is read from the kernel and written to the test log.
#include "store/codec/encrypted_connection.h"
#include "syncer_test_support.h"

#include <fstream>
#include <iostream>
#include <random>

namespace tolvex::test {
namespace {

// The value of one "<name>: <n> kB" line of /proc/self/status, in bytes.
std::int64_t statusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0)
            return std::stoll(line.substr(name.size() + 1)) * 1024;
    }
    return -1;
}

// Restarts the peak from the current resident size; false when the kernel does not allow it.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

Bytes largeMessage(std::size_t attachmentBytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = "From: Ada <ada@example.org>\r\nSubject: Big\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"big\"\r\n\r\n--big\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\n\r\nThe scans are attached.\r\n--big\r\n"
                       "Content-Type: application/octet-stream; name=\"scans.bin\"\r\n"
                       "Content-Disposition: attachment; filename=\"scans.bin\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n";
    std::mt19937 random(7);
    const std::size_t encoded = attachmentBytes / 3 * 4;
    text.reserve(text.size() + encoded + encoded / 76 * 2 + 64);
    for (std::size_t i = 0; i < encoded; ++i) {
        text += alphabet[random() % 64];
        if (i % 76 == 75)
            text += "\r\n";
    }
    text += "\r\n--big--\r\n";
    return Bytes(text.begin(), text.end());
}

using BodyMemory = SyncerFixture<>;

TEST_F(BodyMemory, ATwentyMegabyteMessageStaysWithinAFewTimesItsSize) {
    fake().addFolder({"INBOX", FolderRole::inbox, true}, 7);
    storeSyncedFolder("INBOX", "inbox", 7);
    RemoteHeader header;
    header.uid = 1;
    std::int64_t size = 0;
    {
        Bytes raw = largeMessage(15 * 1024 * 1024);
        size = static_cast<std::int64_t>(raw.size());
        fake().addMessage("INBOX", header, std::move(raw));
    }
    store().saveMessages({storedMessage(account, "INBOX", 1)});

    const std::int64_t before = statusBytes("VmRSS");
    if (!resetPeak())
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    {
        const StoredBody body = syncer().fetchBody("INBOX", 1);
        EXPECT_EQ(body.attachmentNames, "scans.bin");
        EXPECT_EQ(static_cast<std::int64_t>(body.raw.size()), size);
    }
    const std::int64_t peak = statusBytes("VmHWM");
    const std::int64_t growth = peak - before;
    std::cout << "message " << size / 1024 << " kB, resident before " << before / 1024 << " kB, peak "
              << peak / 1024 << " kB, growth " << growth / 1024 << " kB (" << growth * 100 / size
              << "% of the message)\n";
    // The store's page cache may fill while the body is written: a fixed bound, not a copy of the body.
    const std::int64_t pageCache = std::int64_t{EncryptedConnection::kPageCacheKibibytes} * 1024;
    EXPECT_LT(growth, 6 * size + pageCache);
    EXPECT_EQ(store().fetchMessageByUID(account, "INBOX", 1)->hasAttachment, true);
}

} // namespace
} // namespace tolvex::test
