/*
 * Switches between two stacked pages: a home with a greeting, a question box, suggestions and
 * waiting mail, and a transcript with its own input. refresh() turns the model's state and
 * showHome_ into what is seen; the model watch runs it, and so does setShowHome(). It rebuilds the
 * AI section, the chips or the waiting list only when the value each depends on has changed.
 * Waiting mail arrives through a coroutine: loadWaiting() starts a numbered round, showWaiting()
 * accepts only the newest, and buildWaiting() replaces the rows.
 */
#include "gui/ai/chat_pane.h"

#include "app/app_model.h"
#include "app/settings/settings_pane.h"
#include "app/theme/palette.h"
#include "gui/ai/chat_footnote.h"
#include "gui/ai/chat_input.h"
#include "gui/ai/chat_transcript.h"
#include "gui/ai/clear_layout.h"
#include "gui/ai/click_row.h"
#include "gui/ai/link_button.h"
#include "gui/ai/pill_button.h"
#include "gui/logic/chat_texts.h"
#include "gui/model_watch.h"
#include "gui/reader/attachments/flow_row.h"
#include "gui/theme/avatar.h"
#include "gui/theme/plain_label.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "platform/async/spawn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

namespace {

// Passed to the model with each load; buildWaiting() draws however many messages come back.
constexpr std::size_t waitingLimit = 4;

// A plain, borderless text button in the secondary colour, with an optional symbol before it.
QPushButton* barButton(const QString& text, const char* image, QWidget* parent) {
    auto* const button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(themeFont(13));
    button->setCursor(Qt::PointingHandCursor);
    const QColor secondary = primaryText(parent, 0.55);
    if (image != nullptr) {
        button->setIcon(QIcon(SymbolRegistry::pixmap(image, 12, secondary, parent->devicePixelRatioF())));
    }
    // HexArgb writes the colour with its alpha, which the plain name would drop, leaving the text
    // at full strength.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                              .arg(secondary.name(QColor::HexArgb)));
    return button;
}

// The quiet rounded box of the AI-off notice.
class NoticeBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 14, 14);
        // The colour is resolved at each paint instead of being stored, so a repaint picks up the
        // look then in use.
        painter.fillPath(shape, resolved(chipFillColor, this));
    }
};

// No entry gives nullopt, which is distinct from a count of 0. refresh() compares these results,
// so going from no entry to 0 also counts as a change.
std::optional<std::int64_t> countOf(const AppModel& model, const FolderRef& ref) {
    const auto found = model.unread->find(ref);
    if (found == model.unread->end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace

ChatPane::ChatPane(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)),
      pages_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("chatPane"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Coming into view.
    showHome_ = model_->askTurns->empty();
    home_ = buildHome();
    transcriptPage_ = buildTranscriptPage();
    pages_->addWidget(home_);
    pages_->addWidget(transcriptPage_);
    // Recorded before the watch is set up, so that a refresh() finding the same count does not
    // start a second load.
    toReplyCount_ = countOf(*model_, FolderRef::toReply());
    loadWaiting();
    // Must come after both pages are built, because refresh() writes to their widgets. The AI
    // section is still an empty layout at this point and gets its content from refresh().
    ModelWatch::watch(this, [this] { refresh(); });
}

// States a preference only: refresh() still shows the home page while the conversation has no
// turns.
void ChatPane::setShowHome(bool shown) {
    showHome_ = shown;
    refresh();
}

// Answers from the page in view rather than from showHome_, since the two differ when there are no
// turns.
bool ChatPane::showsTranscript() const {
    return pages_->currentWidget() == transcriptPage_;
}

// Builds the fixed frame of the home page. The date and greeting labels start empty and are filled
// by refresh(); the AI and waiting sections are empty layouts, filled later.
QWidget* ChatPane::buildHome() {
    auto* const scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("chatHome"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the width of the viewport, so its content adapts to the pane; with the
    // horizontal scroll bar off, wider content could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* const page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* const outer = new QHBoxLayout(page);
    outer->setContentsMargins(28, 44, 28, 20);
    auto* const holder = new QWidget(page);
    holder->setMaximumWidth(620);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addWidget(holder, 1, Qt::AlignTop);
    // The column grows with the pane up to 620 pixels. In a wider pane this stretch takes the
    // remainder, so the column stays at the leading edge instead of being centred.
    outer->addStretch(0);
    auto* const column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QColor secondary = primaryText(this, 0.55);
    date_ = plainLabel(QString(), themeFont(12), secondary, holder);
    date_->setObjectName(QStringLiteral("today"));
    column->addWidget(date_);
    column->addSpacing(2);
    greeting_ = plainLabel(QString(), themeFont(26, QFont::Bold), primaryText(this, 1), holder);
    greeting_->setObjectName(QStringLiteral("greeting"));
    column->addWidget(greeting_);
    column->addSpacing(2);
    column->addWidget(
        plainLabel(QStringLiteral("What would you like to find?"), themeFont(13.5), secondary, holder));

    // Each changing part has a layout of its own, so one can be emptied and refilled without
    // moving the other from its place in the column.
    aiSection_ = new QVBoxLayout;
    aiSection_->setContentsMargins(0, 18, 0, 0);
    aiSection_->setSpacing(0);
    column->addLayout(aiSection_);
    waitingSection_ = new QVBoxLayout;
    waitingSection_->setContentsMargins(0, 0, 0, 0);
    waitingSection_->setSpacing(0);
    column->addLayout(waitingSection_);
    column->addStretch(1);
    scroll->setWidget(page);
    // setWidget fills the page's background; the pane's own shows through instead.
    page->setAutoFillBackground(false);
    return scroll;
}

// Replaces the whole section with either the notice or the question box, chips and footnote. The
// members reset at the top refer to the section being emptied, and with AI off they stay null or
// empty.
void ChatPane::buildAISection(bool on) {
    clearLayout(aiSection_);
    homeInput_ = nullptr;
    continue_ = nullptr;
    chipRow_ = nullptr;
    chips_.clear();
    // refresh() builds chips only when the texts differ from this list. If the old texts stayed,
    // unchanged suggestions would leave the new chip row empty.
    chipTexts_.clear();
    QWidget* const holder = aiSection_->parentWidget();
    if (!on) {
        auto* const notice = new NoticeBox(holder);
        notice->setObjectName(QStringLiteral("aiOffNotice"));
        auto* const row = new QHBoxLayout(notice);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(10);
        row->addWidget(symbolLabel("sparkles", 16, accentColor(this), notice), 0, Qt::AlignVCenter);
        auto* const texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(QStringLiteral("Ask about your mail"), themeFont(13.5, QFont::Medium),
                                    primaryText(this, 1), notice));
        QLabel* const off =
            plainLabel(QStringLiteral("AI is off. Choose where questions are answered: on this "
                                      "computer, or with a provider of your choice."),
                       themeFont(11), primaryText(this, 0.55), notice);
        off->setWordWrap(true);
        texts->addWidget(off);
        row->addLayout(texts, 1);
        auto* const settings = new LinkButton(QStringLiteral("Open Settings"), themeFont(12), notice);
        settings->setObjectName(QStringLiteral("openSettings"));
        connect(settings, &QPushButton::clicked, this, [open = openWindow_] {
            open(QStringLiteral("settings"), static_cast<std::int64_t>(SettingsPane::ai));
        });
        row->addWidget(settings, 0, Qt::AlignVCenter);
        aiSection_->addWidget(notice);
        return;
    }
    ChatInput::Options options;
    options.placeholder = QStringLiteral("What's waiting on me today?");
    options.tall = true;
    // Each question from the home page begins a new conversation, unlike those from the
    // transcript's input. No accountID is given, so the questions are not limited to one account.
    options.startsOver = true;
    options.sent = [this] { setShowHome(false); };
    homeInput_ = new ChatInput(model_, options, holder);
    homeInput_->setObjectName(QStringLiteral("homeInput"));
    aiSection_->addWidget(homeInput_);
    aiSection_->addSpacing(12);
    // Left empty here; the same refresh() that called this function goes on to fill it.
    chipRow_ = new QVBoxLayout;
    chipRow_->setContentsMargins(0, 0, 0, 0);
    aiSection_->addLayout(chipRow_);
    aiSection_->addSpacing(12);
    auto* const footRow = new QHBoxLayout;
    footRow->setSpacing(8);
    footRow->addWidget(new ChatFootnote(model_, holder), 1);
    auto* const resume = new LinkButton(QStringLiteral("Continue the last chat"), themeFont(11), holder);
    resume->setObjectName(QStringLiteral("continueChat"));
    connect(resume, &QPushButton::clicked, this, [this] { setShowHome(false); });
    // Kept so that refresh() can show the button only while there are turns to return to.
    continue_ = resume;
    footRow->addWidget(resume, 0, Qt::AlignVCenter);
    aiSection_->addLayout(footRow);
}

// Puts the chips in one new box, so a changed set is replaced as a whole. The texts are remembered
// for the comparison in refresh().
void ChatPane::buildChips(const std::vector<std::string>& texts) {
    clearLayout(chipRow_);
    chips_.clear();
    chipTexts_ = texts;
    QWidget* const holder = aiSection_->parentWidget();
    auto* const box = new QWidget(holder);
    box->setObjectName(QStringLiteral("chips"));
    auto* const flow = new FlowRow(8, box);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const std::string& text : texts) {
        PillButton::Look look;
        look.font = themeFont(12.5);
        // The look holds functions rather than finished colours. They refer to the box, which is
        // the parent of the chips and so outlives them.
        look.fill = [box] { return resolved(chipFillColor, box); };
        look.text = [box] { return primaryText(box, 0.85); };
        look.border = [box] { return resolved(hairlineColor, box); };
        look.padding = QMargins(11, 6, 11, 6);
        auto* const chip = new PillButton(QString::fromStdString(text), look, box);
        // The text is captured by value, because the click comes long after the caller's list is
        // gone.
        connect(chip, &QAbstractButton::clicked, this, [this, text] { askSuggestion(text); });
        flow->addWidget(chip);
        chips_.push_back(chip);
    }
    chipRow_->addWidget(box);
}

QWidget* ChatPane::buildTranscriptPage() {
    auto* const page = new QWidget(this);
    page->setObjectName(QStringLiteral("chatTranscriptPage"));
    auto* const column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* const bar = new QHBoxLayout;
    bar->setContentsMargins(20, 16, 20, 6);
    auto* const back = barButton(QStringLiteral("Back"), "chevron.left", page);
    back->setObjectName(QStringLiteral("back"));
    // Going back leaves the conversation as it is, so it can be resumed from the home page.
    // Starting over, below, replaces it with a new one.
    connect(back, &QPushButton::clicked, this, [this] { setShowHome(true); });
    back_ = back;
    bar->addWidget(back);
    bar->addStretch(1);
    auto* const startOver = barButton(QStringLiteral("Start over"), nullptr, page);
    startOver->setObjectName(QStringLiteral("startOver"));
    connect(startOver, &QPushButton::clicked, this, [this] {
        model_->newConversation();
        setShowHome(true);
    });
    startOver_ = startOver;
    bar->addWidget(startOver);
    column->addLayout(bar);
    transcript_ = new ChatTranscript(model_, page);
    column->addWidget(transcript_, 1);
    // startsOver stays false, so a follow-up joins the current conversation. No sent callback is
    // needed, as the transcript is already in view.
    ChatInput::Options options;
    options.placeholder = QStringLiteral("Ask more, or say what to do with these\u2026");
    transcriptInput_ = new ChatInput(model_, options, page);
    transcriptInput_->setObjectName(QStringLiteral("transcriptInput"));
    auto* const inputRow = new QVBoxLayout;
    inputRow->setContentsMargins(20, 8, 20, 0);
    inputRow->addWidget(transcriptInput_);
    column->addLayout(inputRow);
    auto* const footRow = new QVBoxLayout;
    footRow->setContentsMargins(20, 8, 20, 14);
    footRow->addWidget(new ChatFootnote(model_, page));
    column->addLayout(footRow);
    return page;
}

void ChatPane::refresh() {
    // These values are read before any branch, so that a run under the watch touches them whatever
    // it goes on to rebuild.
    const bool on = model_->aiConfig->kind != AIProviderKind::off;
    const bool hasTurns = !model_->askTurns->empty();
    const bool busy = model_->askBusy.get();
    const std::optional<std::int64_t> toReply = countOf(*model_, FolderRef::toReply());

    // Without turns the home page stays even when showHome_ is false. After a question from home,
    // the page therefore changes once the model has a turn: at once if it is already there,
    // otherwise on the next refresh.
    pages_->setCurrentWidget(!showHome_ && hasTurns ? transcriptPage_ : home_);
    // One timestamp serves the date line and the greeting, so both describe the same moment.
    const Timestamp now = currentTimestamp();
    date_->setText(QString::fromStdString(ChatTexts::todayLine(now)));
    greeting_->setText(
        QString::fromStdString(ChatTexts::greeting(ChatTexts::hourOf(now), model_->greetingName())));
    // Rebuilding on every model change would throw away a question half typed in the home input,
    // so it happens only when AI goes on or off.
    if (aiShown_ != on) {
        aiShown_ = on;
        buildAISection(on);
    }
    if (on) {
        const std::vector<std::string> texts = ChatTexts::suggestions(model_->unread.get());
        if (texts != chipTexts_) {
            buildChips(texts);
        }
        // askSuggestion() makes no check of its own, so disabling the chips is what keeps a click
        // from asking while a turn is running.
        for (QAbstractButton* const chip : chips_) {
            chip->setEnabled(!busy);
        }
        continue_->setVisible(hasTurns);
    }
    // The count stands in for the list: a change from 3 to 2 loads again, while a change in
    // another folder's count does not.
    if (toReply != toReplyCount_) {
        toReplyCount_ = toReply;
        loadWaiting();
    }
}

// The pane's task holds the model strongly and the pane weakly; it writes into the pane only while it is
// there.
struct ChatPaneTasks {
    // The parameters are taken by value, so they live in the coroutine's frame. References could
    // dangle once loadWaiting() has returned while the load is still suspended.
    static Task<void> loadWaiting(std::shared_ptr<AppModel> model, QPointer<ChatPane> pane,
                                  std::uint64_t round) {
        std::vector<StoredMessage> waiting = co_await AppModel::toReplyMessages(model, waitingLimit);
        if (pane) {
            pane->showWaiting(round, std::move(waiting));
        }
    }
};

void ChatPane::loadWaiting() {
    // The round is raised before it is passed, so this task carries the newest number and any
    // earlier load becomes outdated.
    spawn(model_->loop(), ChatPaneTasks::loadWaiting(model_, QPointer<ChatPane>(this), ++waitingRound_));
}

void ChatPane::showWaiting(std::uint64_t round, std::vector<StoredMessage> waiting) {
    // Loads may overlap. If round 1 is still running when round 2 starts, waitingRound_ is 2, and
    // the result of round 1 is dropped even if it arrives last.
    if (round != waitingRound_) {
        return;
    }
    waiting_ = std::move(waiting);
    buildWaiting();
}

void ChatPane::buildWaiting() {
    clearLayout(waitingSection_);
    waitingRows_.clear();
    // With nothing waiting, the section is left without heading or spacing and takes up no room.
    if (waiting_.empty()) {
        return;
    }
    QWidget* const holder = waitingSection_->parentWidget();
    waitingSection_->addSpacing(26);
    QLabel* const heading = plainLabel(QStringLiteral("WAITING ON YOU"), themeFont(11, QFont::DemiBold),
                                       primaryText(this, 0.55), holder);
    heading->setObjectName(QStringLiteral("waitingHeading"));
    waitingSection_->addWidget(heading);
    waitingSection_->addSpacing(6);
    for (const StoredMessage& message : waiting_) {
        // The row keeps its own copy of the message, since waiting_ is replaced by the next load
        // that is accepted.
        auto* const row = new ClickRow([this, message] { openWaiting(message); }, holder);
        row->setObjectName(QStringLiteral("waitingRow"));
        auto* const line = new QHBoxLayout(row);
        line->setContentsMargins(0, 5, 0, 5);
        line->setSpacing(10);
        line->addWidget(
            new Avatar(message.fromName, message.fromAddress, 30, std::nullopt, std::nullopt, row));
        auto* const texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel* const title =
            plainLabel(QStringLiteral("Reply to ") + QString::fromStdString(ChatTexts::senderOf(message)),
                       themeFont(13, QFont::DemiBold), primaryText(this, 1), row);
        title->setObjectName(QStringLiteral("waitingTitle"));
        texts->addWidget(title);
        QLabel* const subject = plainLabel(QString::fromStdString(ChatTexts::subjectOf(message)),
                                           themeFont(12), primaryText(this, 0.55), row);
        subject->setObjectName(QStringLiteral("waitingSubject"));
        texts->addWidget(subject);
        line->addLayout(texts, 1);
        line->addWidget(symbolLabel("arrowshape.turn.up.left.fill", 11, primaryText(this, 0.35), row));
        waitingSection_->addWidget(row);
        waitingRows_.push_back(row);
    }
}

// Takes the same steps as the home input: a new conversation first, then the question, then the
// switch to the transcript.
void ChatPane::askSuggestion(const std::string& text) {
    model_->newConversation();
    model_->askQuestion(text);
    setShowHome(false);
}

void ChatPane::openWaiting(const StoredMessage& message) {
    // The folder is set first, so that the message is selected with its own list already chosen.
    model_->selectedFolder = FolderRef::toReply();
    model_->selectMessage(message.id);
}

} // namespace tolvex
