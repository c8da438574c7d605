// A test against the HTTPS stub, which its suite shares, with a fresh store and network ledger per test.
#pragma once

#include "net/https_stub.h"
#include "net/network_ledger.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvex::test {

class HTTPSStubTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stub_ = new HTTPSStub(); }
    static void TearDownTestSuite() {
        delete stub_;
        stub_ = nullptr;
    }

    void SetUp() override {
        store_ = std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), MailStore::generateKey());
        ledger_ = std::make_shared<NetworkLedger>(store_);
    }

    static inline HTTPSStub* stub_ = nullptr;
    TempDir folder_;
    std::shared_ptr<MailStore> store_;
    std::shared_ptr<NetworkLedger> ledger_;
};

} // namespace tolvex::test
