/*
 * Checks the user's choices about remote images in an open message: load them once, load them for
 * this sender from now on, or forget the sender again. A test adds an account, opens a blocked
 * HTML mail through openHTMLMail and then calls the model's action. The shown body is the one that
 * changes; the copies in the store and in conversationBodies stay blocked, which is what lets
 * forgetting a sender bring the blocked view back.
 */
#include "app/open_message_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

class RemoteImages : public ::testing::Test, public OpenMessageFixture {
protected:
    // Opens an HTML message from `from` with one remote image.
    std::int64_t openHTMLMail(const std::string& from) {
        // The counter keeps Message-IDs apart when a test opens more than one mail.
        const RemoteHeader header = mailHeader("img-" + std::to_string(++delivered), "Spring sale", 3, from);
        const std::string html = "<html><body><p>New arrivals</p><img src=\"https://img.example.net/a.png\">"
                                 "</body></html>";
        std::string raw = "From: Shop <" + from + ">\r\nTo: me@example.com\r\nSubject: Spring sale\r\n" +
                          "Message-ID: " + *header.messageID +
                          "\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html +
                          "\r\n";
        const std::int64_t row = deliver("me@example.com", "INBOX", header, Bytes(raw.begin(), raw.end()));
        openMessage(row);
        // The tests rely on starting from a body with blocked images; otherwise a later count of 0
        // would prove nothing.
        EXPECT_TRUE(model->body->has_value());
        EXPECT_GT(model->body.get()->remoteBlocked, 0);
        return row;
    }

    std::vector<std::string> remoteHosts() {
        std::vector<std::string> hosts;
        for (const NetworkEvent& event : store->fetchNetworkEvents(50)) {
            if (event.kind == "remoteContent") {
                hosts.push_back(event.host);
            }
        }
        return hosts;
    }

    int delivered = 0;
};

TEST_F(RemoteImages, LoadingOnceRebuildsTheShownBodyOnlyAndWritesTheLedger) {
    addAccount("me@example.com");
    const std::int64_t row = openHTMLMail("shop@store.example");
    model->loadImagesOnce();
    EXPECT_EQ(model->body.get()->remoteBlocked, 0);
    EXPECT_EQ(model->imageState.get(), AppModel::ImageState::loadedOnce);
    EXPECT_EQ(remoteHosts(), std::vector<std::string>{"img.example.net"});
    EXPECT_GT(store->fetchBody(row)->remoteBlocked, 0);
    EXPECT_FALSE(store->isImageSender("shop@store.example"));

    // Without a body nothing changes.
    model->body = std::nullopt;
    model->imageState = AppModel::ImageState::blocked;
    model->loadImagesOnce();
    EXPECT_EQ(model->imageState.get(), AppModel::ImageState::blocked);
}

TEST_F(RemoteImages, ASenderOnTheListKeepsLoadingUntilForgotten) {
    addAccount("me@example.com");
    const std::int64_t row = openHTMLMail("shop@store.example");
    model->alwaysLoadImagesFromSender();
    EXPECT_TRUE(store->isImageSender("shop@store.example"));
    EXPECT_EQ(model->body.get()->remoteBlocked, 0);
    EXPECT_EQ(model->imageState.get(), AppModel::ImageState::loadedForSender);
    EXPECT_EQ(model->status.get(),
              "Images from shop@store.example will load when the message is verified as theirs");

    // Another sender: the list changes, the open message stays as it is.
    store->addImageSender("other@store.example");
    model->forgetImageSender("other@store.example");
    EXPECT_FALSE(store->isImageSender("other@store.example"));
    EXPECT_EQ(model->body.get()->remoteBlocked, 0);
    EXPECT_EQ(model->imageState.get(), AppModel::ImageState::loadedForSender);

    model->status = std::string("Ready");
    // The address is written in other letter case than the one on the list, so this also checks
    // that senders are matched without regard to case.
    model->forgetImageSender("Shop@Store.Example");
    EXPECT_FALSE(store->isImageSender("shop@store.example"));
    EXPECT_EQ(model->body.get(), model->conversationBodies->at(row));
    EXPECT_GT(model->body.get()->remoteBlocked, 0);
    EXPECT_EQ(model->imageState.get(), AppModel::ImageState::blocked);
    EXPECT_EQ(model->status.get(), "Ready");
}

TEST_F(RemoteImages, WithoutAStoreImagesLoadButNothingIsRemembered) {
    addAccount("me@example.com");
    openHTMLMail("shop@store.example");
    // Only the model loses its store. The fixture keeps its own handle, so the last check can
    // still look and find that no sender was written.
    model->store = nullptr;
    model->alwaysLoadImagesFromSender();
    EXPECT_EQ(model->body.get()->remoteBlocked, 0);
    EXPECT_EQ(model->imageState.get(), AppModel::ImageState::loadedForSender);
    EXPECT_FALSE(store->isImageSender("shop@store.example"));
}

} // namespace
} // namespace tolvex::test
