// The head of the open message: the sender row (avatar, sender button, Edit Draft for a server draft,
// the action bar) above the subject with its flag mark. Follows the open message, the accounts, their
// colours and the sender's logo; the action bar follows the model on its own. Main thread.
#pragma once

#include "gui/open_window.h"
#include "store/records/stored_message.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tolvex {

class AppModel;
class ReaderActionBar;
class ReaderActions;
class SelectableText;
class SenderButton;

class ReaderHeader final : public QWidget {
public:
    struct Callbacks {
        // The sender button was clicked.
        std::function<void()> toggleDetails;
        std::function<void()> requestUnsubscribe;
    };

    ReaderHeader(std::shared_ptr<AppModel> model, std::shared_ptr<ReaderActions> actions,
                 const OpenWindow& openWindow, Callbacks callbacks, QWidget* parent = nullptr);

    SenderButton* senderButton() const { return senderButton_; }
    SelectableText* subject() const { return subject_; }
    // The flag mark beside the subject; null while the message is not flagged.
    QLabel* flagMark() const { return flagMark_; }
    // Null unless the open message is a server draft.
    QPushButton* editDraftButton() const { return editDraft_; }
    ReaderActionBar* actionBar() const { return actionBar_; }
    // The avatar's ring colour; none without a ring.
    std::optional<QColor> avatarRing() const { return ring_; }

private:
    struct Shown {
        StoredMessage message;
        std::size_t accountCount = 0;
        std::string accountLabel;
        std::optional<QRgb> ring;
        bool isDraft = false;
        std::optional<std::vector<std::uint8_t>> logo;
        bool operator==(const Shown&) const = default;
    };

    void resizeEvent(QResizeEvent* event) override;
    void refresh();
    void rebuild(const Shown& shown);
    // The actions beside the sender when both fit, else on a row of their own above.
    void placeActionBar();
    void clear(QHBoxLayout* layout);

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<ReaderActions> actions_;
    Callbacks callbacks_;
    QWidget* toolRow_;
    QHBoxLayout* senderRow_;
    QHBoxLayout* identity_;
    QHBoxLayout* draftSlot_;
    QHBoxLayout* titleRow_;
    ReaderActionBar* actionBar_;
    SenderButton* senderButton_ = nullptr;
    SelectableText* subject_ = nullptr;
    QLabel* flagMark_ = nullptr;
    QPushButton* editDraft_ = nullptr;
    std::optional<QColor> ring_;
    std::optional<Shown> shown_;
};

} // namespace tolvex
