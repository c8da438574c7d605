// The Ask AI window: the one conversation of the model with a header naming the provider, a
// new-conversation button, the transcript or an empty state, a question input whose questions are
// limited to the account chosen in the window's picker (shown with two or more accounts; all accounts
// when the window opens), and a disclaimer. Main thread.
#pragma once

#include "gui/open_window.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QComboBox;
class QFrame;
class QLabel;
class QStackedLayout;

namespace tolvex {

class AppModel;
class ChatInput;
class ChatTranscript;
class EmptyStateView;

class AskWindow final : public QWidget {
    Q_OBJECT

public:
    AskWindow(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    // `openWindow` opens the settings window from the AI-off state.
    AskWindow(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

    enum class Content { aiOff, transcript, empty };
    Content content() const { return content_; }
    const std::optional<std::string>& account() const { return account_; }
    QLabel* providerLine() const { return provider_; }
    QAbstractButton* newConversationButton() const { return newConversation_; }
    ChatInput* input() const { return input_; }
    // Null with fewer than two accounts.
    QComboBox* accountPicker() const { return picker_; }
    ChatTranscript* transcript() const { return transcript_; }
    EmptyStateView* offState() const { return offState_; }
    EmptyStateView* emptyState() const { return emptyState_; }
    QLabel* disclaimer() const { return disclaimer_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    // The colours of the header, the divider and the disclaimer, from the look in use.
    void applyLook();
    void rebuildPicker(const std::vector<std::string>& addresses);

    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    std::optional<std::string> account_;
    Content content_ = Content::empty;
    QLabel* title_;
    QLabel* provider_;
    QLabel* disclaimer_;
    QFrame* divider_;
    QAbstractButton* newConversation_;
    QStackedLayout* contents_;
    EmptyStateView* offState_;
    ChatTranscript* transcript_;
    EmptyStateView* emptyState_;
    ChatInput* input_;
    QWidget* pickerSlot_;
    QComboBox* picker_ = nullptr;
    std::vector<std::string> pickerAddresses_;
};

} // namespace tolvex
