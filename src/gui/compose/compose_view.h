// The view and state of one compose window, which edits one local draft by its id. It loads the draft
// once, saves it one second after the last change (a task on the model's loop, keyed by the seven texts
// of the fields), and on close deletes a blank draft or saves it and uploads it. Its header and toolbar
// read and write its fields through the members below. Main thread.
//
// The draft side (`session`) outlives the view: the close's save and a running send finish after the
// window is gone.
#pragma once

#include "app/app_model.h"
#include "content/outgoing_attachment.h"
#include "gui/compose/compose_session.h"
#include "platform/async/task_handle.h"
#include "store/records/timestamp.h"
#include "store/text/mail_template.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QLabel;

namespace tolvex {

class AttachmentRow;
class ComposeBody;
class ComposeHeader;
class ComposeToolbar;
class ToolButton;

class ComposeView final : public QWidget {
public:
    // Only the recipient fields are focus-tracked.
    enum class Field { to, cc, bcc };

    // `dismissWindow` closes the window that hosts the view.
    ComposeView(std::shared_ptr<AppModel> model, std::int64_t draftID, std::function<void()> dismissWindow,
                QWidget* parent = nullptr);
    ~ComposeView() override;

    AppModel& model() const { return *session_->model; }
    const std::shared_ptr<AppModel>& modelHandle() const { return session_->model; }
    std::int64_t draftID() const { return session_->draftID; }
    const ComposeSession& session() const { return *session_; }

    ComposeHeader* header() const { return header_; }
    ComposeToolbar* toolbar() const { return toolbar_; }
    ComposeBody* body() const { return body_; }
    AttachmentRow* attachmentRow() const { return attachmentRow_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* noteBanner() const { return note_; }
    ToolButton* bccButton() const { return bccButton_; }

    // --- State ---

    ComposeFields fields() const;
    std::optional<OutgoingMessage> currentMessage() const;
    // Not sending, the draft's account can send, and the fields hold at least one address.
    bool canSend() const;
    bool showBcc() const { return showBcc_; }
    void setShowBcc(bool shown);
    const std::vector<OutgoingAttachment>& attachments() const { return attachments_; }
    int fromChanged() const { return fromChanged_; }

    // The title row: the subject unless it is blank (spaces and tabs), else "New Message".
    static QString titleRowText(const std::string& subject);
    // The window's title: the subject unless it is empty, else "New Message".
    static QString windowTitleFor(const std::string& subject);
    // The title row's top margin: 30 when the view reaches under a title bar of its own, 12 under the
    // window manager's decorations.
    static int titleTopMargin(bool nativeDecorations);

    // --- Steps ---

    // Starts the load unless it has run; the fields stay read-only until a draft is loaded.
    void loadIfNeeded();
    // The closing steps; they run once per view, later calls do nothing.
    void windowClosed();
    // Saves the fields into the draft at once for an app that is quitting.
    void saveBeforeQuit();
    // Asks "Discard this draft?"; its Discard runs discard().
    void confirmDiscard();
    void discard();
    // Sends now (no date) or at the date, in a task; nothing without a message or while one runs.
    void send(std::optional<Timestamp> date = std::nullopt);
    void changeSender(const AppModel::Sender& sender);
    // Attaches the files in order; what cannot be read (a folder, a vanished file) is skipped.
    void importFiles(const QStringList& paths);
    // Shows the file-open panel and attaches what it gives.
    void chooseFiles();
    void removeAttachment(std::size_t index);
    void insertTemplate(const MailTemplate& mailTemplate);
    // Shows "Save as Template" with the subject as the name; its Save runs saveAsTemplate().
    void askTemplateName();
    void saveAsTemplate(const std::string& name);

    // The MIME type for a file name by its extension, else "application/octet-stream".
    static std::string mimeTypeFor(const QString& fileName);

    // After any edit: the window's texts and controls follow, and the autosave timer restarts when the
    // seven texts changed.
    void edited();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend struct ComposeViewTasks;

    void buildLayout();
    // The colours of the look now in effect.
    void applyLook();
    QWidget* buildTitleRow();
    void refresh();
    void applyLoaded();
    void setFieldsEditable(bool editable);
    void restartAutosave();
    void setBodyFrom(const OutgoingMessage& message);
    // The caret where the writing starts: a reply's body, else the first empty field (To, Subject, body).
    void placeCaret(const OutgoingMessage& message);

    std::shared_ptr<ComposeSession> session_;
    std::function<void()> dismissWindow_;
    bool showBcc_ = false;
    std::vector<OutgoingAttachment> attachments_;
    int fromChanged_ = 0;
    bool loadStarted_ = false;
    bool closeStepsRan_ = false;
    std::vector<std::string> autosaveKey_;
    TaskHandle autosave_;
    TaskHandle load_;

    QWidget* titleRow_ = nullptr;
    QLabel* title_ = nullptr;
    ToolButton* bccButton_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* warningSymbol_ = nullptr;
    QLabel* note_ = nullptr;
    QFrame* editorLine_ = nullptr;
    ComposeHeader* header_ = nullptr;
    ComposeBody* body_ = nullptr;
    AttachmentRow* attachmentRow_ = nullptr;
    ComposeToolbar* toolbar_ = nullptr;
};

} // namespace tolvex
