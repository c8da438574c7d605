// The right-hand pane: what the message list has selected. Nothing selected (or one id that is not
// listed): the Ask AI chat; several: how many; one: the open message with its header, chips, invitation,
// AI card, body or conversation and attachments, and the reply bar on a card of its own below. It keeps
// no state beyond what is on screen and the two flags of its popups; every control calls the model
// through ReaderActions. The cards keep their shadow margins inside the view's rectangle. Main thread.
#pragma once

#include "content/calendar_invite.h"
#include "gui/open_window.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QMessageBox;
class QVBoxLayout;

namespace tolvex {

class AppModel;
class CardStyle;
class InviteCard;
class MessageChipsRow;
class MessageDetailsView;
class ReaderActions;
class ReaderHeader;

class ReaderView final : public QWidget {
public:
    enum class Content { chat, several, message };

    ReaderView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);
    // With the operations its controls call (tests record them).
    ReaderView(std::shared_ptr<AppModel> model, OpenWindow openWindow, std::shared_ptr<ReaderActions> actions,
               QWidget* parent = nullptr);
    ~ReaderView() override;

    Content content() const { return shown_.content; }
    // The card's current content (the chat pane, the placeholder or the message reader).
    QWidget* contentWidget() const { return content_; }
    // Null while its part is not shown.
    ReaderHeader* header() const { return header_; }
    MessageChipsRow* chipsRow() const;
    InviteCard* inviteCard() const { return inviteCard_; }
    QWidget* replyBar() const { return replyBar_; }
    QWidget* backToChat() const { return backRow_; }
    QMessageBox* unsubscribeDialog() const;
    MessageDetailsView* details() const;

    bool confirmUnsubscribe() const { return confirmUnsubscribe_; }
    void setConfirmUnsubscribe(bool shown);
    bool showDetails() const { return showDetails_; }
    void setShowDetails(bool shown);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        Content content = Content::chat;
        // The open message's row id, or the count of selected ids.
        std::int64_t value = 0;
        bool operator==(const Shown&) const = default;
    };
    struct AreaShown;

    void refresh();
    void showContent(const Shown& shown);
    void placeCards();
    void showCardContent(const Shown& shown);
    QWidget* makeSeveralSelected(std::size_t count);
    QWidget* makeMessageReader();
    void refreshInvite();
    void refreshAICard();
    void refreshMessageArea();
    void refreshAttachments();
    QWidget* makePlainBody(const std::string& text, double scale, QWidget* parent);
    void presentUnsubscribe();

    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    std::shared_ptr<ReaderActions> actions_;
    CardStyle* readerCard_;
    CardStyle* replyCard_;
    Shown shown_{Content::chat, -1};
    bool built_ = false;

    QWidget* content_ = nullptr;
    QWidget* replyBar_ = nullptr;
    QWidget* backRow_ = nullptr;
    ReaderHeader* header_ = nullptr;
    QVBoxLayout* inviteSlot_ = nullptr;
    InviteCard* inviteCard_ = nullptr;
    QVBoxLayout* aiSlot_ = nullptr;
    QWidget* aiCard_ = nullptr;
    QVBoxLayout* messageArea_ = nullptr;
    QVBoxLayout* attachmentSlot_ = nullptr;
    QPointer<QWidget> chipsRow_;
    std::unique_ptr<AreaShown> areaShown_;
    std::optional<std::optional<CalendarInvite>> inviteShown_;
    std::optional<bool> aiShown_;

    bool confirmUnsubscribe_ = false;
    bool showDetails_ = false;
    // A QMessageBox and a MessageDetailsView while shown.
    QPointer<QWidget> unsubscribeDialog_;
    QPointer<QWidget> details_;
};

} // namespace tolvex
