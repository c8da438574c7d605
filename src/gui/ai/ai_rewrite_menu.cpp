/*
 * Sends the selected text, or all of it, through an AI rewrite and puts the answer back in place.
 * Two forms, a row of chips and a compact menu button, sit in one stacked layout, and both lead to
 * rewrite(), which marks the widget as working and spawns runRewrite on the model's loop. That
 * coroutine waits for the answer, checks that the text is unchanged, replaces it and reports back
 * if the menu still exists. refresh and chooseForm derive the enabled state and the visible form
 * from aiOn_, working_ and the width.
 */
#include "gui/ai/ai_rewrite_menu.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "gui/ai/pill_button.h"
#include "gui/ai/spinner.h"
#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/rich_text_controller.h"
#include "gui/logic/rewrite_span.h"
#include "gui/model_watch.h"
#include "gui/theme/control_look.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "gui/theme/tip.h"
#include "platform/async/spawn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>

#include <utility>

namespace tolvex {

namespace {

// The document's text in a range, with line feeds between paragraphs; empty when the range is not in it.
QString textIn(const ComposeTextView& view, RichTextController::Range range) {
    // toPlainText gives one line feed per paragraph break, so its indexes match document
    // positions. In a text of 10 characters, location 8 with length 3 ends at 11 and yields an
    // empty string.
    const QString all = view.document()->toPlainText();
    if (range.location < 0 || range.length < 0 || range.location + range.length > all.size()) {
        return {};
    }
    return all.mid(range.location, range.length);
}

// Takes its arguments by value because it runs on after rewrite() has returned: the shared
// pointers keep model and controller alive until the answer comes, while the QPointer turns null
// if the menu is destroyed first.
Task<void> runRewrite(std::shared_ptr<AppModel> model, std::shared_ptr<RichTextController> controller,
                      QPointer<AIRewriteMenu> menu, RichTextController::Range range, QString text,
                      RewriteStyle style, std::function<void()> finished) {
    Task<std::optional<AppModel::Rewrite>> asking = AppModel::rewriteText(model, text.toStdString(), style);
    const std::optional<AppModel::Rewrite> answer = co_await asking;
    if (answer) {
        const QString sent = QString::fromStdString(answer->sent);
        // Measured by what was sent, not by what was asked for. If 9000 characters from position
        // 40 were cut to 6000, positions 40 to 6039 are replaced and the remaining 3000 stay.
        const RichTextController::Range replaced{range.location, static_cast<int>(sent.size())};
        // Applied only while the range still holds what was sent: edits made meanwhile win.
        if (ComposeTextView* const view = controller->textView(); view && textIn(*view, replaced) == sent) {
            controller->replaceText(replaced, QString::fromStdString(answer->text));
        }
    }
    // Reached with or without an answer, so a request that brings none still ends the working
    // state.
    if (menu) {
        finished();
    }
}

QPixmap sparkles(const QWidget* widget, int size) {
    return SymbolRegistry::pixmap("sparkles", size, accentColor(widget), widget->devicePixelRatioF());
}

} // namespace

AIRewriteMenu::AIRewriteMenu(std::shared_ptr<AppModel> model, std::shared_ptr<RichTextController> controller,
                             QWidget* parent)
    : QWidget(parent), model_(std::move(model)), controller_(std::move(controller)),
      forms_(new QStackedLayout(this)), wide_(new QWidget(this)), compact_(new QToolButton(this)),
      menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("aiRewriteMenu"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    forms_->setContentsMargins(0, 0, 0, 0);

    auto* const row = new QHBoxLayout(wide_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* const markHolder = new QWidget(wide_);
    // The fixed size keeps the chips from shifting when the mark and the spinner swap.
    markHolder->setFixedSize(18, 24);
    auto* const markLayout = new QStackedLayout(markHolder);
    auto* const mark = new QLabel(markHolder);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(sparkles(this, 12));
    mark_ = mark;
    markLayout->addWidget(mark);
    wideSpinner_ = new Spinner(12, markHolder);
    markLayout->addWidget(wideSpinner_);
    row->addWidget(markHolder);
    for (const RewriteStyle style : allRewriteStyles) {
        const QString title = QString::fromUtf8(rewriteStyleTitle(style).data(),
                                                static_cast<int>(rewriteStyleTitle(style).size()));
        PillButton::Look look;
        look.font = themeFont(12, QFont::Medium);
        // Given as functions, so the colours can be looked up anew instead of being fixed at
        // construction.
        look.fill = [this] { return resolved(chipFillColor, this); };
        look.text = [this] { return primaryText(this, 0.85); };
        look.padding = QMargins(9, 0, 9, 0);
        look.radius = 8;
        look.height = 24;
        auto* const chip = new PillButton(title, look, wide_);
        connect(chip, &QAbstractButton::clicked, this, [this, style] { rewrite(style); });
        row->addWidget(chip);
        chips_.push_back(chip);
    }
    // chooseForm picks the form by index, so the order matters: the chips are 0, the compact
    // holder is 1.
    forms_->addWidget(wide_);
    Tip::attach(
        wide_, model_->loop(),
        QStringLiteral("Rewrite the selection, or the whole message, with AI. Quoted text is left alone. "
                       "(Ctrl+Tab from the message)"),
        false, Tip::Anchor::trailing);

    compact_->setObjectName(QStringLiteral("aiRewriteCompact"));
    compact_->setAutoRaise(true);
    compact_->setPopupMode(QToolButton::InstantPopup);
    compact_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    compact_->setFixedSize(26, 22);
    compact_->setIconSize(QSize(14, 14));
    compact_->setIcon(QIcon(sparkles(this, 14)));
    compact_->setMenu(menu_);
    applyMenuLook(*menu_);
    compactSpinner_ = new Spinner(12, compact_);
    // Placed by hand, in the middle of the 26 by 22 button: (26 - 12) / 2 = 7 and (22 - 12) / 2 =
    // 5.
    compactSpinner_->move(7, 5);
    compactSpinner_->hide();
    for (const RewriteStyle style : allRewriteStyles) {
        const std::string_view title = rewriteStyleTitle(style);
        QAction* const entry =
            menu_->addAction(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
        connect(entry, &QAction::triggered, this, [this, style] { rewrite(style); });
    }
    auto* const compactHolder = new QWidget(this);
    auto* const compactRow = new QHBoxLayout(compactHolder);
    compactRow->setContentsMargins(0, 0, 0, 0);
    // The stretch holds the button at the right end when the bar gives more width than it needs.
    compactRow->addStretch(1);
    compactRow->addWidget(compact_);
    forms_->addWidget(compactHolder);
    compactTip_ =
        Tip::attach(compact_, model_->loop(), QStringLiteral("Rewrite with AI (Ctrl+Tab from the message)"),
                    false, Tip::Anchor::trailing);
    wideSpinner_->hide();
    ModelWatch::watch(this, [this] { refresh(); });
}

bool AIRewriteMenu::showsWide() const {
    return forms_->currentWidget() == wide_;
}

// Asks for the chips' width while AI is on, even when the compact form is showing; otherwise the
// bar would have no cause to offer enough room to switch back.
QSize AIRewriteMenu::sizeHint() const {
    return aiOn_ ? wide_->sizeHint().expandedTo(compact_->sizeHint()) : compact_->sizeHint();
}

// The compact button has a fixed size, so the bar may shrink this widget to 26 by 22.
QSize AIRewriteMenu::minimumSizeHint() const {
    return compact_->size();
}

void AIRewriteMenu::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseForm();
}

void AIRewriteMenu::chooseForm() {
    // Compared with the chips' hint, which doesn't depend on the form showing, so the choice can't
    // flip back and forth. With a hint of 300, a width of 299 gives the menu and 300 the chips.
    const bool wide = aiOn_ && width() >= wide_->sizeHint().width();
    forms_->setCurrentIndex(wide ? 0 : 1);
}

void AIRewriteMenu::refresh() {
    const bool on = model_->aiConfig->kind != AIProviderKind::off;
    if (on != aiOn_) {
        aiOn_ = on;
        // sizeHint depends on aiOn_, so the surrounding layout has to ask for it again.
        updateGeometry();
    }
    compactTip_->setText(on ? QStringLiteral("Rewrite with AI (Ctrl+Tab from the message)")
                            : QStringLiteral("AI is off. Turn it on in Settings."));
    // Both conditions are checked here because setWorking ends in this method too: if AI is turned
    // off during a rewrite, the end of the rewrite doesn't enable the menu.
    setEnabled(on && !working_);
    chooseForm();
}

void AIRewriteMenu::setWorking(bool working) {
    working_ = working;
    mark_->setVisible(!working);
    wideSpinner_->setVisible(working);
    compactSpinner_->setVisible(working);
    compact_->setIcon(working ? QIcon() : QIcon(sparkles(this, 14)));
    refresh();
}

void AIRewriteMenu::rewrite(RewriteStyle style) {
    // One rewrite at a time; a second would work on text the first may be about to replace.
    if (working_ || model_->aiConfig->kind == AIProviderKind::off) {
        return;
    }
    const std::optional<RichTextController::Selection> selection = controller_->selectionOrAll();
    ComposeTextView* const view = controller_->textView();
    if (!selection || view == nullptr) {
        return;
    }
    const QString taken = textIn(*view, selection->range);
    const std::string whole = taken.toStdString();
    // The span length counts UTF-8 bytes, so the cut is made on the std::string and converted back
    // afterwards. Cutting the QString by that number would go wrong after any non-ASCII letter:
    // "é" is two bytes but one QChar.
    const QString text = QString::fromStdString(whole.substr(0, RewriteSpan::length(whole)));
    if (text.trimmed().isEmpty()) {
        return;
    }
    setWorking(true);
    // The kept text is a prefix, so the start stays and just the length shrinks, now counted in
    // QChars as the document does.
    const RichTextController::Range range{selection->range.location, static_cast<int>(text.size())};
    QPointer<AIRewriteMenu> self(this);
    // Spawned after setWorking(true), so the callback's setWorking(false) comes last however soon
    // the task ends.
    spawn(model_->loop(), runRewrite(model_, controller_, self, range, text, style, [self] {
              if (self) {
                  self->setWorking(false);
              }
          }));
}

} // namespace tolvex
