/*
 * Runs one compose window: builds its widgets, fills them from a loaded draft and turns edits into
 * delayed saves, sends, sender changes and closing steps. Showing the view starts the load, and
 * applyLoaded() then fills and unlocks the fields. Later edits reach edited(), which refreshes the
 * controls and restarts the autosave when its key changed. The waiting work runs as coroutines in
 * ComposeViewTasks on the model's loop. They share a ComposeSession with the view; its sending and
 * changingSender flags hold back the autosave and a second start of the same step.
 */
#include "gui/compose/compose_view.h"

#include "app/theme/palette.h"
#include "gui/ai/ai_rewrite_menu.h"
#include "gui/compose/attachment_row.h"
#include "gui/compose/compose_body.h"
#include "gui/compose/compose_card.h"
#include "gui/compose/compose_header.h"
#include "gui/compose/compose_toolbar.h"
#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/format_bar.h"
#include "gui/model_watch.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "gui/theme/tool_button.h"
#include "platform/async/current_task.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace tolvex {

// The view's tasks: each holds the draft side strongly and the view weakly, and writes into the view
// only while it is there.
struct ComposeViewTasks {
    // The parameters are taken by value because a coroutine's frame keeps copies of them: the
    // session stays alive across the wait, and the QPointer turns null when the view is destroyed.
    static Task<void> load(std::shared_ptr<ComposeSession> session, QPointer<ComposeView> view) {
        const std::optional<AccountSyncer::LoadedDraft> loaded =
            co_await AppModel::loadDraft(session->model, session->draftID);
        // Set even when no draft came back, so the session can tell a load that found nothing from
        // one still running.
        session->loadAnswered = true;
        // A message the session already holds wins over the loaded one. When the loaded one is
        // taken, lastSaved gets the same value, so the draft as stored is the starting point for
        // later comparisons.
        if (loaded && !session->message) {
            session->message = loaded->message;
            session->lastSaved = loaded->message;
            session->note = loaded->note;
        }
        // Called for a failed load too; applyLoaded() then leaves the fields locked.
        if (view) {
            view->applyLoaded();
        }
    }

    // One autosave wait. restartAutosave() cancels the previous task, so a task that gets past the
    // sleep had no newer restart during that second.
    static Task<void> autosave(std::shared_ptr<ComposeSession> session, QPointer<ComposeView> view) {
        co_await sleepFor(std::chrono::seconds(1));
        // A running sender change or send stores the message itself.
        if (isTaskCancelled() || !view || session->changingSender || session->sending) {
            co_return;
        }
        // Read after the sleep, so the save takes the fields as they are now and not as they were
        // when the timer started. From here on the session is enough, and the view may go away
        // during the save.
        std::optional<OutgoingMessage> current = view->currentMessage();
        co_await ComposeSession::saveIfChanged(session, std::move(current));
    }

    // Sends the snapshot `current`, taken by ComposeView::send(); edits made while this runs are
    // not part of what is sent.
    static Task<void> send(std::shared_ptr<ComposeSession> session, QPointer<ComposeView> view,
                           OutgoingMessage current, std::optional<Timestamp> date) {
        const bool queued = co_await ComposeSession::send(session, std::move(current), date);
        if (!view) {
            co_return;
        }
        // Queued means the window has done its work and is dismissed. Otherwise it stays open with
        // its fields, and autosaving starts again.
        if (queued) {
            view->dismissWindow_();
        } else {
            // Edits made while the send ran were not autosaved.
            view->restartAutosave();
            view->refresh();
        }
    }

    // Moves the draft to another sender. The window may close while the model works; the message
    // it held is then in heldAtClose and is finished here, without the view.
    static Task<void> changeSender(std::shared_ptr<ComposeSession> session, QPointer<ComposeView> view,
                                   OutgoingMessage current, AppModel::Sender sender) {
        // `current` is passed without a move because it is compared with the answer below, to see
        // whether the model altered the body.
        const std::optional<OutgoingMessage> returned =
            co_await AppModel::changeDraftSender(session->model, session->draftID, current, sender);
        session->changingSender = false;
        if (returned) {
            session->message = returned;
            session->lastSaved = returned;
        }
        // The exchange empties heldAtClose as it takes the message, so the held message is closed
        // with once.
        if (std::optional<OutgoingMessage> held = std::exchange(session->heldAtClose, std::nullopt)) {
            // The window closed during the change: what it held, from the sender the draft has now.
            if (returned) {
                held->from = returned->from;
                // The held body is replaced only if the model changed it. If the returned text and
                // rich text equal `current`, the held message keeps its own body, including what
                // was typed after the change began.
                if (returned->text != current.text || returned->rich != current.rich) {
                    held->text = returned->text;
                    held->rich = returned->rich;
                }
            }
            session->closeWith(std::move(held));
            co_return;
        }
        if (!view) {
            co_return;
        }
        if (returned) {
            // An unchanged body is left alone, because setting it again would overwrite what was
            // typed during the change.
            if (returned->text != current.text || returned->rich != current.rich) {
                // The model swapped the signature for the other account's.
                view->setBodyFrom(*returned);
            }
            // The count goes into the autosave key along with the fields, and edited() below
            // compares that key with the last one.
            ++view->fromChanged_;
        }
        // Runs after a failed change as well, since the controls were refreshed while
        // changingSender was set and must follow its new value.
        view->edited();
    }
};

namespace {

constexpr const char* newMessageTitle = "New Message";

// True for an empty string too, as the search then finds nothing. Only spaces and tabs count: a
// text holding a line break is not blank.
bool blank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

// The fields start locked and open in applyLoaded(), so nothing can be typed before there is a
// draft to hold it. The layout must be built first, because locking reaches into the header and
// the body.
ComposeView::ComposeView(std::shared_ptr<AppModel> model, std::int64_t draftID,
                         std::function<void()> dismissWindow, QWidget* parent)
    : QWidget(parent), session_(std::make_shared<ComposeSession>(std::move(model), draftID)),
      dismissWindow_(std::move(dismissWindow)) {
    setObjectName(QStringLiteral("composeView"));
    buildLayout();
    setFieldsEditable(false);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ComposeView::saveBeforeQuit);
    ModelWatch::watch(this, [this] { refresh(); });
}

// Cancels the two tasks that serve the view. The handles of a send or a sender change are not
// kept, so those are not cancelled here and go on with the session they hold.
ComposeView::~ComposeView() {
    autosave_.cancel();
    load_.cancel();
}

// Stacks two cards: the editing card takes the spare height, and the toolbar card below keeps its
// own. Inside the editing card the editor has the stretch, so the title row, banner, header and
// attachment row stay at their natural heights.
void ComposeView::buildLayout() {
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);

    auto* const editing = new ComposeCard(this);
    editing->setObjectName(QStringLiteral("editingCard"));
    auto* const card = new QVBoxLayout(editing);
    card->setContentsMargins(0, 0, 0, 6);
    card->setSpacing(0);
    card->addWidget(buildTitleRow());

    banner_ = new QWidget(editing);
    banner_->setObjectName(QStringLiteral("noteBanner"));
    banner_->setAutoFillBackground(true);
    auto* const bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(16, 8, 16, 8);
    bannerRow->setSpacing(6);
    warningSymbol_ = new QLabel(banner_);
    bannerRow->addWidget(warningSymbol_, 0, Qt::AlignTop);
    note_ = new QLabel(banner_);
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setFont(themeFont(13));
    bannerRow->addWidget(note_, 1);
    banner_->hide();
    card->addWidget(banner_);

    header_ = new ComposeHeader(*this, editing);
    card->addWidget(header_);

    body_ = new ComposeBody(editing);
    body_->formatBar()->setRewriteMenu(new AIRewriteMenu(modelHandle(), body_->controller()));
    if (QWidget* const bar = body_->formatBar()) {
        card->addWidget(bar);
    }
    editorLine_ = new QFrame(editing);
    editorLine_->setFrameShape(QFrame::HLine);
    editorLine_->setFrameShadow(QFrame::Plain);
    editorLine_->setFixedHeight(1);
    card->addWidget(editorLine_);
    QWidget* const editor = body_->editor();
    QPalette clear = editor->palette();
    // A transparent base lets the card's own surface show behind the text.
    clear.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(clear);
    card->addWidget(editor, 1);
    // Body edits come in through this callback and take the same path as the other edits.
    body_->changed = [this] { edited(); };

    attachmentRow_ = new AttachmentRow([this](std::size_t index) { removeAttachment(index); }, editing);
    card->addWidget(attachmentRow_);
    column->addWidget(editing, 1);

    auto* const tools = new ComposeCard(this);
    tools->setObjectName(QStringLiteral("toolbarCard"));
    auto* const toolsRow = new QVBoxLayout(tools);
    toolsRow->setContentsMargins(0, 0, 0, 0);
    toolbar_ = new ComposeToolbar(*this, tools);
    toolsRow->addWidget(toolbar_);
    column->addWidget(tools);
    // Last, because it colours the banner, the warning symbol and the line, which must exist by
    // now.
    applyLook();
}

// Works the colours out again from the theme, so it can run at each palette change. The banner is
// filled from its Window role, here the warning colour at 15% opacity; a plain horizontal line is
// drawn with WindowText.
void ComposeView::applyLook() {
    QPalette warm = banner_->palette();
    QColor tint = resolved(warningColor, this);
    tint.setAlphaF(0.15);
    warm.setColor(QPalette::Window, tint);
    banner_->setPalette(warm);
    // A pixmap holds fixed colours and does not follow a palette, so it is rendered anew, at the
    // screen's pixel ratio to stay sharp.
    warningSymbol_->setPixmap(SymbolRegistry::pixmap("exclamationmark.triangle", 14,
                                                     resolved(warningColor, this), devicePixelRatioF()));
    QPalette hairline = editorLine_->palette();
    hairline.setColor(QPalette::WindowText, resolved(hairlineColor, this));
    editorLine_->setPalette(hairline);
}

void ComposeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Sent once the application's palette is in place; only children get palettes of their own here.
    if (event->type() == QEvent::PaletteChange) {
        applyLook();
        header_->applyLook();
        attachmentRow_->applyLook();
        refresh();
    }
}

QWidget* ComposeView::buildTitleRow() {
    titleRow_ = new QWidget(this);
    auto* const row = new QHBoxLayout(titleRow_);
    // The margin for native decorations is a starting value; showEvent() sets the real one once
    // the view sits in its window.
    row->setContentsMargins(18, titleTopMargin(true), 12, 8);
    row->setSpacing(8);
    title_ = new QLabel(QString::fromUtf8(newMessageTitle), titleRow_);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(themeFont(15, QFont::DemiBold));
    title_->setMinimumWidth(0);
    // With an ignored width and no minimum, a long subject is cut off and does not force the
    // window wider.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    row->addSpacing(8);
    RunLoop& loop = model().loop();
    bccButton_ = new ToolButton(
        loop, "eye.slash", QStringLiteral("Show Bcc"), false, false, Tip::Anchor::trailing,
        [this] { setShowBcc(!showBcc_); }, titleRow_);
    row->addWidget(bccButton_);
    auto* const trash = new ToolButton(
        loop, "trash", QStringLiteral("Discard draft"), false, false, Tip::Anchor::trailing,
        [this] { confirmDiscard(); }, titleRow_);
    trash->setObjectName(QStringLiteral("discard"));
    row->addWidget(trash);
    return titleRow_;
}

// Differs from windowTitleFor() for a subject of spaces: "  " shows "New Message" here, while the
// window's title is the two spaces.
QString ComposeView::titleRowText(const std::string& subject) {
    return blank(subject) ? QString::fromUtf8(newMessageTitle) : QString::fromStdString(subject);
}

QString ComposeView::windowTitleFor(const std::string& subject) {
    return subject.empty() ? QString::fromUtf8(newMessageTitle) : QString::fromStdString(subject);
}

int ComposeView::titleTopMargin(bool nativeDecorations) {
    return nativeDecorations ? 12 : 30;
}

// Collects the current input from the widgets; the attachments come from the view's own list,
// which the attachment row merely displays.
ComposeFields ComposeView::fields() const {
    ComposeFields fields;
    fields.to = header_->field(Field::to)->text().toStdString();
    fields.cc = header_->field(Field::cc)->text().toStdString();
    fields.bcc = header_->field(Field::bcc)->text().toStdString();
    fields.subject = header_->subjectField()->text().toStdString();
    fields.body = body_->richText();
    fields.attachments = attachments_;
    return fields;
}

// Gives nothing when the session has no message to apply the fields to; callers that start work
// test for that.
std::optional<OutgoingMessage> ComposeView::currentMessage() const {
    return session_->currentMessage(fields());
}

bool ComposeView::canSend() const {
    if (session_->sending || !session_->message || !model().canSendDraft(draftID())) {
        return false;
    }
    const ComposeFields typed = fields();
    // One parse covers all three fields, so an address in Cc or Bcc alone is enough. With only To
    // filled, the parser gets its text followed by two commas.
    return !MailAddress::parseList(typed.to + "," + typed.cc + "," + typed.bcc).empty();
}

void ComposeView::setShowBcc(bool shown) {
    showBcc_ = shown;
    refresh();
}

// Can run more than once, as Qt sends it at each showing, so the steps here are guarded: the load
// starts once, and the autosave starts only if there is no task and the closing steps have not
// run.
void ComposeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Read here and not in the constructor, because the window that hosts the view is settled by
    // the time it is shown. A frameless window gets the margin of 30, others 12.
    const bool frameless = window()->windowFlags().testFlag(Qt::FramelessWindowHint);
    QMargins margins = titleRow_->layout()->contentsMargins();
    margins.setTop(titleTopMargin(!frameless));
    titleRow_->layout()->setContentsMargins(margins);
    loadIfNeeded();
    if (!autosave_ && !closeStepsRan_) {
        restartAutosave();
    }
}

void ComposeView::loadIfNeeded() {
    if (loadStarted_ || session_->message) {
        return;
    }
    // This flag is not reset, so a load that found no draft is not tried again by a later showing.
    loadStarted_ = true;
    load_ = spawn(model().loop(), ComposeViewTasks::load(session_, QPointer<ComposeView>(this)));
}

// Fills the widgets from the session's message. The order matters at the end: the fields are
// unlocked before edited() takes the new state as the autosave key, and before the caret goes to a
// field that must accept typing.
void ComposeView::applyLoaded() {
    const std::optional<OutgoingMessage>& message = session_->message;
    if (!message) {
        // Nothing to edit: the fields stay empty and read-only, so nothing typed is lost.
        setFieldsEditable(false);
        refresh();
        return;
    }
    header_->field(Field::to)->setText(QString::fromStdString(MailAddress::formatList(message->to)));
    header_->field(Field::cc)->setText(QString::fromStdString(MailAddress::formatList(message->cc)));
    header_->field(Field::bcc)->setText(QString::fromStdString(MailAddress::formatList(message->bcc)));
    // Bcc is shown when the draft has such recipients, so they are not hidden from the writer.
    showBcc_ = !message->bcc.empty();
    header_->subjectField()->setText(QString::fromStdString(message->subject));
    setBodyFrom(*message);
    attachments_ = message->attachments;
    attachmentRow_->showAttachments(attachments_);
    if (session_->note) {
        note_->setText(QString::fromStdString(*session_->note));
        banner_->show();
    }
    setFieldsEditable(true);
    edited();
    placeCaret(*message);
}

// A new draft without recipients starts in To; with recipients but no subject, in Subject; with
// both, at the start of the body. A reply goes to the body even if its To is empty, because both
// earlier cases require that inReplyTo is unset.
void ComposeView::placeCaret(const OutgoingMessage& message) {
    QWidget* field = body_->textView();
    if (!message.inReplyTo && message.to.empty()) {
        field = header_->field(Field::to);
    } else if (!message.inReplyTo && message.subject.empty()) {
        field = header_->subjectField();
    } else {
        // Above the quote of a reply, where the answer is written.
        QTextCursor start = body_->textView()->textCursor();
        start.movePosition(QTextCursor::Start);
        body_->textView()->setTextCursor(start);
    }
    field->setFocus(Qt::OtherFocusReason);
}

// Prefers the rich text. A message with plain text alone is converted, so the editor is filled the
// same way in both cases.
void ComposeView::setBodyFrom(const OutgoingMessage& message) {
    body_->setRichText(message.rich ? *message.rich : RichText::fromPlainText(message.text));
}

void ComposeView::setFieldsEditable(bool editable) {
    header_->setEditable(editable);
    body_->setReadOnly(!editable);
}

// Brings titles, Bcc button, header and toolbar in line with the present state. It does not touch
// the autosave, so model changes and palette changes can call it without causing a save.
void ComposeView::refresh() {
    const std::string subject = header_->subjectField()->text().toStdString();
    title_->setText(titleRowText(subject));
    window()->setWindowTitle(windowTitleFor(subject));
    bccButton_->setActive(showBcc_);
    const QString bccHelp = showBcc_ ? QStringLiteral("Hide Bcc") : QStringLiteral("Show Bcc");
    bccButton_->tip()->setText(bccHelp);
    // Screen readers take the accessible name, so it must change together with the tip.
    bccButton_->setAccessibleName(bccHelp);
    header_->refresh();
    toolbar_->refresh();
}

// The controls follow even after the closing steps, but no new autosave may start then, as the
// session has already been given the final message.
void ComposeView::edited() {
    refresh();
    if (closeStepsRan_) {
        return;
    }
    std::vector<std::string> key = ComposeSession::autosaveKey(fields(), fromChanged_);
    // Calls that leave the key unchanged do not restart the timer; otherwise repeated calls
    // without a real edit could keep pushing the save back.
    if (key != autosaveKey_) {
        autosaveKey_ = std::move(key);
        restartAutosave();
    }
}

// Cancelling first makes a burst of edits end in one save: changes at 0.0 and 0.6 seconds leave
// the second task alone, which wakes at about 1.6 seconds.
void ComposeView::restartAutosave() {
    autosave_.cancel();
    autosave_ = spawn(model().loop(), ComposeViewTasks::autosave(session_, QPointer<ComposeView>(this)));
}

void ComposeView::windowClosed() {
    if (closeStepsRan_) {
        return;
    }
    // Set before anything else, so that a repeated call returns early and edited() starts no
    // further autosave.
    closeStepsRan_ = true;
    autosave_.cancel();
    load_.cancel();
    // The fields are read while the widgets still exist; from here the session finishes without
    // the view.
    session_->windowClosed(currentMessage());
}

// Connected to aboutToQuit. After the closing steps the session already has the final message, so
// there is nothing more to hand over.
void ComposeView::saveBeforeQuit() {
    if (!closeStepsRan_) {
        session_->saveBeforeQuit(currentMessage());
    }
}

// Shows the question without blocking: open() returns at once, the answer arrives through the
// clicked signal, and the dialog deletes itself when closed.
void ComposeView::confirmDiscard() {
    auto* const dialog = new QMessageBox(QMessageBox::Warning, QStringLiteral("Discard this draft?"),
                                         QStringLiteral("Discard this draft?"), QMessageBox::NoButton, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setInformativeText(
        QStringLiteral("The draft is deleted from this computer. This cannot be undone."));
    QPushButton* const discardButton =
        dialog->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    dialog->addButton(QMessageBox::Cancel);
    // Enter picks Cancel, so a stray key press does not delete the draft.
    dialog->setDefaultButton(QMessageBox::Cancel);
    connect(discardButton, &QPushButton::clicked, this, [this] { discard(); });
    dialog->open();
}

void ComposeView::discard() {
    // The mark is kept in the session and not in the view, so tasks that hold the session can
    // still see it after the window is gone.
    session_->closed = true;
    model().discardDraft(draftID());
    dismissWindow_();
}

// Starts a send from a snapshot of the fields. Without a message, or while another send runs, it
// returns before changing any state.
void ComposeView::send(std::optional<Timestamp> date) {
    std::optional<OutgoingMessage> current = currentMessage();
    if (!current || session_->sending) {
        return;
    }
    // Set before the task's first step, so a second press cannot start another send.
    session_->sending = true;
    // Shows the sending state at once: canSend() is false from here on.
    refresh();
    spawn(model().loop(),
          ComposeViewTasks::send(session_, QPointer<ComposeView>(this), std::move(*current), date));
}

// Follows the pattern of send(): the flag is set before the task is spawned, so a second choice
// during the change is ignored. The task takes its own copy of `sender`, as the reference may not
// outlast this call.
void ComposeView::changeSender(const AppModel::Sender& sender) {
    std::optional<OutgoingMessage> current = currentMessage();
    if (!current || session_->changingSender) {
        return;
    }
    session_->changingSender = true;
    refresh();
    spawn(model().loop(),
          ComposeViewTasks::changeSender(session_, QPointer<ComposeView>(this), std::move(*current), sender));
}

// Judges by the name alone and does not open the file: "notes.txt" gives "text/plain", while an
// unknown extension matches Qt's default type and takes the fallback.
std::string ComposeView::mimeTypeFor(const QString& fileName) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) {
        return "application/octet-stream";
    }
    return type.name().toStdString();
}

// Appends to the attachments already there, and the same file chosen twice is attached twice. Each
// file is read whole into memory, so later changes to it on disk do not reach the draft.
void ComposeView::importFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray content = file.readAll();
        // readAll() returns what it got before an error, so the error is tested afterwards to keep
        // a partly read file from being attached. An empty file read without an error is attached
        // with no data.
        if (file.error() != QFileDevice::NoError) {
            continue;
        }
        OutgoingAttachment attachment;
        attachment.filename = info.fileName().toStdString();
        attachment.mimeType = mimeTypeFor(info.fileName());
        attachment.data.assign(content.begin(), content.end());
        attachments_.push_back(std::move(attachment));
    }
    // Done once after the loop, so several files cause one redraw and one edit.
    attachmentRow_->showAttachments(attachments_);
    edited();
}

// Cancelling the panel emits no filesSelected, so the attachments stay as they are.
void ComposeView::chooseFiles() {
    auto* const dialog = new QFileDialog(this, QStringLiteral("Attach files"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    connect(dialog, &QFileDialog::filesSelected, this,
            [this](const QStringList& files) { importFiles(files); });
    dialog->open();
}

void ComposeView::removeAttachment(std::size_t index) {
    // Valid indexes run from 0 to size - 1; with two attachments, index 2 is ignored. This also
    // covers an empty list.
    if (index >= attachments_.size()) {
        return;
    }
    attachments_.erase(attachments_.begin() + std::ptrdiff_t(index));
    // The later attachments have moved down by one, so the row is given the new list to keep its
    // indexes in step with it.
    attachmentRow_->showAttachments(attachments_);
    edited();
}

// Fills the placeholders from the first To address; Cc and Bcc are not looked at. With an empty
// To, name and address are both passed as absent.
void ComposeView::insertTemplate(const MailTemplate& mailTemplate) {
    const std::vector<MailAddress> to =
        MailAddress::parseList(header_->field(Field::to)->text().toStdString());
    const std::optional<MailAddress> recipient =
        to.empty() ? std::nullopt : std::optional<MailAddress>(to.front());
    const MailTemplate::Expanded expanded = mailTemplate.expandPlaceholders(
        recipient ? recipient->name : std::nullopt,
        recipient ? std::optional<std::string>(recipient->address) : std::nullopt, model().now());
    // A subject already written is kept; the template's subject goes in only where the field is
    // empty or holds just spaces and tabs.
    if (blank(header_->subjectField()->text().toStdString())) {
        header_->subjectField()->setText(QString::fromStdString(expanded.subject));
    }
    body_->insertPlainText(expanded.body);
}

void ComposeView::askTemplateName() {
    auto* const dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("saveAsTemplate"));
    dialog->setWindowTitle(QStringLiteral("Save as Template"));
    auto* const column = new QVBoxLayout(dialog);
    auto* const heading = new QLabel(QStringLiteral("Save as Template"), dialog);
    heading->setFont(themeFont(13, QFont::DemiBold));
    column->addWidget(heading);
    auto* const message =
        new QLabel(QStringLiteral("The subject and text are saved. Write {first_name}, {name} "
                                  "or {date} where they should be filled in."),
                   dialog);
    message->setWordWrap(true);
    column->addWidget(message);
    auto* const name = new QLineEdit(header_->subjectField()->text(), dialog);
    name->setPlaceholderText(QStringLiteral("Name"));
    column->addWidget(name);
    auto* const buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The name is read when the dialog is accepted, while its line edit still exists. Cancel emits
    // rejected, so nothing is saved.
    connect(dialog, &QDialog::accepted, this, [this, name] { saveAsTemplate(name->text().toStdString()); });
    column->addWidget(buttons);
    dialog->open();
}

// Takes subject and body as they are at this moment. The body is stored as plain text, so its
// formatting is not part of the template.
void ComposeView::saveAsTemplate(const std::string& name) {
    model().saveTemplate(name, header_->subjectField()->text().toStdString(), body_->richText().plainText());
}

} // namespace tolvex
