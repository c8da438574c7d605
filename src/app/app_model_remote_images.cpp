// Loading the open message's remote images once or always for its sender, and forgetting a sender.
#include "app/app_model.h"
#include "platform/ascii_text.h"
#include "store/mail_store.h"

namespace tolvex {

// Rebuilds the open body with its remote images, for this time or with the sender remembered, and
// can undo the latter. Remembering writes to the store first, so a failed write returns before
// images load. The state becomes loadedOnce only when the rebuilt body has nothing blocked.
void AppModel::loadImagesOnce() {
    loadRemoteImages();
    if (body->has_value() && body.get()->remoteBlocked == 0) {
        imageState = ImageState::loadedOnce;
    }
}

void AppModel::alwaysLoadImagesFromSender() {
    const std::optional<StoredMessage> message = selectedMessage();
    if (!message) {
        return;
    }
    if (const std::shared_ptr<MailStore> handle = store.get()) {
        try {
            handle->addImageSender(message->fromAddress);
        } catch (const std::exception& error) {
            lastError = std::string(error.what());
            status = std::string("Error");
            return;
        }
    }
    loadRemoteImages();
    imageState = ImageState::loadedForSender;
    status = "Images from " + message->fromAddress + " will load when the message is verified as theirs";
}

void AppModel::forgetImageSender(const std::string& address) {
    if (const std::shared_ptr<MailStore> handle = store.get()) {
        try {
            handle->removeImageSender(address);
        } catch (const std::exception& error) {
            lastError = std::string(error.what());
            status = std::string("Error");
            return;
        }
    }
    const std::optional<StoredMessage> message = selectedMessage();
    if (!message || !message->id || lowercasedASCII(message->fromAddress) != lowercasedASCII(address)) {
        return;
    }
    // The entry in conversationBodies is the body as fetched, before loadRemoteImages rebuilt it,
    // so putting it back takes the images away without another fetch. If the conversation has no
    // such entry yet, the reader is left as it is.
    const auto blocked = conversationBodies->find(*message->id);
    if (blocked == conversationBodies->end()) {
        return;
    }
    body = blocked->second;
    imageState = ImageState::blocked;
}

} // namespace tolvex
