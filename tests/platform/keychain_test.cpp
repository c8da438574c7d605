// Secrets by service and account, against a real gnome-keyring on a private session bus, and the
// keychain handle over the in-memory store. libsecret keeps one session bus per process, so each case
// needs a process of its own, as ctest runs them.
#include "platform/async/poll_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/keychain.h"
#include "platform/libsecret_store.h"
#include "platform/lock_default_keyring.h"
#include "platform/memory_secret_store.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/private_keyring.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace tolvex {
namespace {

using test::PrivateKeyring;
using test::runCommand;
using test::shellQuote;

// The tests use the store key's own names, so that what they save here is the item readStoreKey()
// looks up.
const std::string service = Keychain::storeKeyService;
const std::string account = Keychain::storeKeyAccount;

// A 32-byte key with the bytes a text-only store would mangle.
std::string binaryKey() {
    // The bytes step by 37 modulo 256, so many are above 127, such as 148 for i = 4. A zero byte
    // and a newline are then set inside, where C string or line handling would cut the key. The
    // length stays 32, which readStoreKey() insists on.
    std::string key;
    for (int i = 0; i < 32; ++i) {
        key.push_back(static_cast<char>((i * 37) % 256));
    }
    key[5] = '\0';
    key[6] = '\n';
    return key;
}

// Reads through another program, so a match shows that the secret really reached the keyring
// service.
std::string secretToolLookup() {
    return runCommand("secret-tool lookup service " + shellQuote(service) + " account " + shellQuote(account))
        .output;
}

int secretToolItemCount() {
    const std::string listing = runCommand("secret-tool search --all service " + shellQuote(service) +
                                           " account " + shellQuote(account))
                                    .output;
    int count = 0;
    // Each item found has a label line. The search needs a newline in front of it, so a label on
    // the very first line is missed here and added in the return below.
    for (std::size_t at = listing.find("\nlabel = "); at != std::string::npos;
         at = listing.find("\nlabel = ", at + 1)) {
        ++count;
    }
    return count + (listing.rfind("label = ", 0) == 0 ? 1 : 0);
}

class KeychainService : public testing::Test {
protected:
    void SetUp() override {
        if (!PrivateKeyring::available()) {
            TOLVEX_PEER_MISSING("dbus-daemon and gnome-keyring-daemon are not installed");
        }
        keyring = std::make_unique<PrivateKeyring>();
    }

    std::unique_ptr<PrivateKeyring> keyring;
    // Made with the fixture, before SetUp starts the private keyring, so the handle exists before
    // there is a bus for it to talk to.
    Keychain keychain = Keychain::system();
};

TEST_F(KeychainService, SaveAddsThenUpdatesOneItemThatSecretToolReads) {
    EXPECT_EQ(keychain.read(service, account), std::nullopt);

    keychain.save("first", service, account);
    EXPECT_EQ(secretToolLookup(), "first");

    const std::string key = binaryKey();
    keychain.save(key, service, account);
    EXPECT_EQ(secretToolLookup(), key);
    // Still one item after two saves: the second replaced the secret instead of adding an item
    // with the same attributes.
    EXPECT_EQ(secretToolItemCount(), 1);
    EXPECT_EQ(keychain.readStoreKey(), key);
}

TEST_F(KeychainService, ReadsAndDeletesItemsOtherProgramsWrote) {
    // printf adds no newline, so the stored secret is exactly `from-tool`. The label differs on
    // purpose from nothing the test looks at: the item is found by its service and account alone.
    ASSERT_EQ(runCommand("printf 'from-tool' | secret-tool store --label=x service " + shellQuote(service) +
                         " account " + shellQuote(account))
                  .exitCode,
              0);
    EXPECT_EQ(keychain.read(service, account), "from-tool");
    EXPECT_EQ(keychain.read(service, "other"), std::nullopt);

    keychain.deleteItem(service, account);
    EXPECT_EQ(keychain.read(service, account), std::nullopt);
    // Deleting an item that is already gone must not throw.
    keychain.deleteItem(service, account);
    EXPECT_EQ(secretToolItemCount(), 0);
}

TEST_F(KeychainService, LockedKeyringIsAFailureNeverAMissingItem) {
    keychain.save(binaryKey(), service, account);
    test::lockDefaultKeyring();

    try {
        keychain.read(service, account);
        FAIL() << "read gave an answer from a locked keyring";
    } catch (const Keychain::Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), "Keychain error 2: The keyring is locked.");
        EXPECT_EQ(failure.status(), 2);
    }
    // An item that was never saved cannot be told from a locked one either.
    EXPECT_THROW(keychain.read(service, "never-saved"), Keychain::Failure);
    // Saving fails both for an existing item and for a new one, so a caller cannot take a locked
    // keyring for an empty one and write a fresh key.
    EXPECT_THROW(keychain.save("other", service, account), Keychain::Failure);
    EXPECT_THROW(keychain.save("other", service, "never-saved"), Keychain::Failure);
    // deleteItem() does not throw on failure but logs a warning, so stderr is the only place where
    // the failure shows.
    testing::internal::CaptureStderr();
    keychain.deleteItem(service, account);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("[warning] The keyring item " + service +
                          " (default) could not be deleted: Keychain error 2"),
              std::string::npos)
        << logged;
}

TEST_F(KeychainService, FindsTheRuntimeBusWhenTheAddressIsUnset) {
    // Both variables are changed before the first keychain call, because the process keeps the
    // session bus it first connects to.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", keyring->runtimeFolder().c_str(), 1);
    keychain.save("found", service, account);
    EXPECT_EQ(keychain.read(service, account), "found");
}

TEST(KeychainWithoutService, UnreachableServiceIsAFailure) {
    test::TempDir folder;
    // The address names a socket that does not exist in a fresh folder. A read must then throw,
    // since std::nullopt would claim that the item is missing.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
    EXPECT_THROW(Keychain::system().read(service, account), Keychain::Failure);
    EXPECT_THROW(Keychain::system().save("x", service, account), Keychain::Failure);
}

TEST(KeychainHandle, StoreKeyOfWrongLengthIsAReportedError) {
    auto store = std::make_shared<MemorySecretStore>();
    const Keychain keychain(store);
    EXPECT_EQ(keychain.readStoreKey(), std::nullopt);
    // 31 and 33 bytes lie on either side of the one accepted length, 32.
    for (const std::string& wrong : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
        keychain.save(wrong, service, account);
        try {
            keychain.readStoreKey();
            FAIL() << "a key of " << wrong.size() << " bytes was accepted";
        } catch (const Keychain::WrongKeyLength& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The database key in the keyring is " + std::to_string(wrong.size()) +
                          " bytes long instead of 32; the mail database was left untouched.");
        }
    }
}

// Reads once, then makes the store refuse, so that the save throws and the delete only logs. The
// pointers lead to locals of the test, which stay alive because the test blocks in loop.run()
// until the quit() at the end.
Task<void> readThenFail(Keychain keychain, MemorySecretStore* store, RunLoop* loop,
                        std::optional<std::string>* read, std::string* failure) {
    *read = co_await keychain.readAsync(service, account);
    store->setFailure(KeychainFailure(5, "refused"));
    try {
        co_await keychain.saveAsync("new", service, account);
    } catch (const Keychain::Failure& error) {
        *failure = error.what();
    }
    // No try is needed: like deleteItem(), the async form reports the refusal in the log, and an
    // exception here would skip the quit() below.
    co_await keychain.deleteAsync(service, account);
    loop->quit();
}

TEST(KeychainHandle, AsyncFormsGiveTheSameResultsAndFailures) {
    auto store = std::make_shared<MemorySecretStore>();
    const Keychain keychain(store);
    keychain.save("secret", service, account);
    PollRunLoop loop;
    std::optional<std::string> read;
    std::string failure;
    testing::internal::CaptureStderr();
    spawn(loop, readThenFail(keychain, store.get(), &loop, &read, &failure));
    loop.run();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read, "secret");
    EXPECT_EQ(failure, "Keychain error 5: refused");
    EXPECT_NE(logged.find("[warning] The keyring item"), std::string::npos) << logged;
    // With the failure lifted, the old secret is still there: neither the refused save nor the
    // refused delete changed it.
    store->setFailure(std::nullopt);
    EXPECT_EQ(keychain.read(service, account), "secret");
}

} // namespace
} // namespace tolvex
