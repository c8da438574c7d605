/*
 * Decides which chips stand above a message and what they say. make first settles whether the row
 * is shown at all, then fills the tracker, code and unsubscribe parts itself and leaves the image
 * chip to imageChip. That one goes by the image state first and by the number of blocked images
 * second. imagesHidden later reads the answer back from the chip's form.
 */
#include "gui/logic/message_chips.h"

#include "gui/logic/shortcut_text.h"

namespace tolvex {
namespace {

using State = AppModel::ImageState;
using Entry = MessageChips::MenuEntry;
using Form = MessageChips::ImageChip::Form;

// Gives the chip for the image state, or none when there is nothing to tell. The two loaded states
// that rest on the sender return their chip even with `remoteBlocked` at 0; the other three need
// at least one blocked image.
std::optional<MessageChips::ImageChip> imageChip(const MessageChips::Inputs& inputs) {
    const std::string& address = inputs.senderAddress;
    const Entry load{Entry::Action::loadImagesOnce, "Load Images"};
    const Entry always{Entry::Action::alwaysLoadImagesFromSender, "Always Load Images from " + address};
    switch (inputs.imageState) {
    case State::loadedForSender:
        return MessageChips::ImageChip{
            Form::menu,
            "Images on for this sender",
            "photo.badge.checkmark",
            "This sender's verified mail loads remote images. Trackers are still removed.",
            {{Entry::Action::forgetImageSender, "Stop Loading Images from " + address}}};
    case State::loadedVerified:
        return MessageChips::ImageChip{
            Form::plain,
            "Images on · verified sender",
            "photo.badge.checkmark",
            "Your mail provider confirmed this message is from its sender, and Settings > Privacy loads "
            "images for such mail. Trackers are still removed.",
            {}};
    case State::senderNotVerified:
    case State::blocked:
    case State::loadedOnce:
        break;
    }
    if (inputs.remoteBlocked <= 0) {
        return std::nullopt;
    }
    // `blocked` and `loadedOnce` pass this by and share the last chip. Here the menu also offers
    // to withdraw the trust in the sender.
    if (inputs.imageState == State::senderNotVerified) {
        return MessageChips::ImageChip{
            Form::menuWithPrimaryAction,
            "Images hidden · sender not verified",
            "exclamationmark.shield",
            "You allow images from this sender, but your provider could not confirm this message is really "
            "from them, so they were not loaded. Click to load anyway.",
            {load, always, Entry{}, {Entry::Action::forgetImageSender, "Stop Trusting " + address}}};
    }
    return MessageChips::ImageChip{Form::menuWithPrimaryAction,
                                   "Images hidden · Load",
                                   "photo",
                                   "Click to load remote images (" +
                                       std::string(shortcutText(ShortcutCommand::loadRemoteImages)) +
                                       "). Loading tells the sender you opened it.",
                                   {load, always}};
}

} // namespace

// Relies on imageChip giving this form to its two "Images hidden" chips and to no others. A new
// chip with a primary action would count as hidden images too.
bool MessageChips::imagesHidden() const {
    return image && image->form == Form::menuWithPrimaryAction;
}

std::string MessageChips::trackerCount(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " tracker" : " trackers") + " removed";
}

MessageChips MessageChips::make(const Inputs& inputs) {
    MessageChips chips;
    // Each chip's condition has to be covered here, or the early return below drops the chip. The
    // row can be shown with no chip in it: `loadedOnce` with nothing blocked and nothing else to
    // report sets `rowShown` but leaves `image` empty.
    chips.rowShown = inputs.trackersRemoved > 0 || inputs.remoteBlocked > 0 ||
                     inputs.imageState != State::blocked || inputs.signInCode.has_value() ||
                     inputs.hasUnsubscribeMethod;
    if (!chips.rowShown) {
        return chips;
    }
    if (inputs.trackersRemoved > 0) {
        chips.trackerText = trackerCount(inputs.trackersRemoved);
    }
    if (inputs.signInCode) {
        chips.codeText = "Copy code " + *inputs.signInCode;
    }
    chips.image = imageChip(inputs);
    chips.unsubscribe = inputs.hasUnsubscribeMethod;
    return chips;
}

} // namespace tolvex
