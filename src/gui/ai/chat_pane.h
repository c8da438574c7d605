// The Ask AI chat in the reader pane, shown while no message is open. Its home page greets the user,
// takes a question (starting a new conversation), offers suggestion chips and lists up to four messages
// waiting for a reply; its transcript page shows the conversation with Back and Start over. Made anew each
// time the chat comes into view: it opens on the transcript when a conversation exists. The waiting list
// is read off the loop then and whenever the To Reply count changes; the latest read is shown. Main thread.
#pragma once

#include "gui/open_window.h"
#include "store/records/stored_message.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tolvex {

class AppModel;
class ChatInput;
class ChatTranscript;

class ChatPane final : public QWidget {
    Q_OBJECT

public:
    ChatPane(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

    bool showHome() const { return showHome_; }
    void setShowHome(bool shown);
    // The page on screen: the transcript needs a turn.
    bool showsTranscript() const;
    const std::vector<StoredMessage>& waiting() const { return waiting_; }

    QLabel* greetingLabel() const { return greeting_; }
    // Null while AI is off.
    ChatInput* homeInput() const { return homeInput_; }
    ChatInput* transcriptInput() const { return transcriptInput_; }
    ChatTranscript* transcript() const { return transcript_; }
    const std::vector<QAbstractButton*>& chips() const { return chips_; }
    const std::vector<QWidget*>& waitingRows() const { return waitingRows_; }
    QAbstractButton* continueButton() const { return continue_; }
    QAbstractButton* backButton() const { return back_; }
    QAbstractButton* startOverButton() const { return startOver_; }

    void askSuggestion(const std::string& text);
    void openWaiting(const StoredMessage& message);

private:
    friend struct ChatPaneTasks;

    void refresh();
    void loadWaiting();
    void showWaiting(std::uint64_t round, std::vector<StoredMessage> waiting);
    QWidget* buildHome();
    QWidget* buildTranscriptPage();
    void buildAISection(bool on);
    void buildChips(const std::vector<std::string>& texts);
    void buildWaiting();

    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    bool showHome_ = true;
    std::vector<StoredMessage> waiting_;
    // Counts the reads of the waiting list, so that an earlier one that ends late is dropped.
    std::uint64_t waitingRound_ = 0;

    QStackedLayout* pages_;
    QWidget* home_ = nullptr;
    QWidget* transcriptPage_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* greeting_ = nullptr;
    QVBoxLayout* aiSection_ = nullptr;
    QVBoxLayout* chipRow_ = nullptr;
    QVBoxLayout* waitingSection_ = nullptr;
    ChatInput* homeInput_ = nullptr;
    ChatInput* transcriptInput_ = nullptr;
    ChatTranscript* transcript_ = nullptr;
    std::vector<QAbstractButton*> chips_;
    std::vector<std::string> chipTexts_;
    std::vector<QWidget*> waitingRows_;
    QAbstractButton* continue_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QAbstractButton* startOver_ = nullptr;
    std::optional<bool> aiShown_;
    std::optional<std::int64_t> toReplyCount_;
};

} // namespace tolvex
