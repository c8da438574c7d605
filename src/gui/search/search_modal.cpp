/*
 * Lays a search card over its parent and keeps the field, the filter chips, the rows and the
 * footer in step with one SearchPalette, which holds the draft, the quick results and the
 * highlight. Typing, the clear button and the chips all end in a text change of the field, and
 * draftEdited carries that to the palette before the widgets are redrawn from it. Keys pressed in
 * the field go to the palette first and come back as a command; row and footer clicks build the
 * same kind of command themselves. Each command ends in run, which tells the model what was chosen
 * and then sets showSearch to false.
 */
#include "gui/search/search_modal.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "gui/search/all_results_line.h"
#include "gui/search/clear_button.h"
#include "gui/search/key_cap.h"
#include "gui/search/search_filter_row.h"
#include "gui/search/search_result_row.h"
#include "gui/theme/focus_cycle.h"
#include "gui/theme/hairline_box.h"
#include "gui/theme/soft_shadow.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

namespace {

// Shared by the card's box and the shadow the backdrop paints under it, so that their corners
// match.
constexpr double cardRadius = 14;
constexpr double backdropOpacity = 0.32;

// The card's fill and hairline.
class PaletteCard final : public QWidget {
public:
    explicit PaletteCard(QWidget* parent) : QWidget(parent) {}

protected:
    // The shadow under the card is the backdrop's.
    void moveEvent(QMoveEvent*) override { parentWidget()->update(); }
    void resizeEvent(QResizeEvent*) override { parentWidget()->update(); }

    void paintEvent(QPaintEvent*) override { paintHairlineBox(*this, cardRadius, resolved(cardColor, this)); }
};

class Separator final : public QWidget {
public:
    explicit Separator(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), resolved(hairlineColor, this));
    }
};

// Translates a key press for the palette, or gives nullopt to leave it to the field. Ctrl, Alt and
// Meta rule a key out, so Ctrl+Down stays with the field, while Shift is let through. The keypad
// flag has to be allowed because the keypad's Enter carries it.
std::optional<SearchPalette::Key> paletteKey(const QKeyEvent& event) {
    if (event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        return std::nullopt;
    }
    switch (event.key()) {
    case Qt::Key_Down:
        return SearchPalette::Key::down;
    case Qt::Key_Up:
        return SearchPalette::Key::up;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return SearchPalette::Key::returnKey;
    case Qt::Key_Escape:
        return SearchPalette::Key::escape;
    default:
        return std::nullopt;
    }
}

// A null widget counts as outside. The equality test is needed because isAncestorOf is false for
// the widget itself.
bool isInside(const QWidget* widget, const QWidget* container) {
    return widget && (widget == container || container->isAncestorOf(widget));
}

} // namespace

// The search callback captures its own copy of model_, not the parameter, which has been moved
// from by then. This relies on model_ being declared before palette_ in the class.
SearchModal::SearchModal(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)),
      palette_([model = model_](const std::string& text, std::size_t limit) {
          return model->searchLocal(text, limit);
      }) {
    setFocusPolicy(Qt::NoFocus);
    auto* const overlay = new QVBoxLayout(this);
    overlay->setContentsMargins(0, cardTop, 0, 0);
    overlay->setSpacing(0);
    card_ = new PaletteCard(this);
    card_->setFixedWidth(cardWidth);
    card_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    overlay->addWidget(card_, 0, Qt::AlignHCenter | Qt::AlignTop);
    overlay->addStretch(1);
    auto* const column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. Field row.
    auto* const fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(16, 14, 16, 14);
    fieldRow->setSpacing(10);
    auto* const glass = new QLabel(card_);
    glass->setPixmap(
        SymbolRegistry::pixmap("magnifyingglass", 15, primaryText(this, 0.55), devicePixelRatioF()));
    glass->setFixedSize(15, 15);
    fieldRow->addWidget(glass);
    field_ = new QLineEdit(card_);
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Search every folder of every account"));
    field_->setFont(themeFont(16));
    field_->setAccessibleName(QStringLiteral("Search"));
    QPalette plain = field_->palette();
    plain.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(plain);
    // The filter sees key presses before the line edit does, so arrows, Return and Escape can
    // steer the palette while the caret stays in the field.
    field_->installEventFilter(this);
    fieldRow->addWidget(field_, 1);
    clear_ = new ClearButton(QStringLiteral("Clear"), card_);
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        field_->setText(QString());
        field_->setFocus(Qt::OtherFocusReason);
    });
    fieldRow->addWidget(clear_);
    fieldRow->addWidget(new KeyCap(QStringLiteral("esc"), card_));
    column->addLayout(fieldRow);

    // 2, 3. The filter row, over the draft.
    column->addWidget(new Separator(card_));
    filterRow_ = new SearchFilterRow(model_, true, card_);
    // A chip writes into the field rather than the palette. The text change then runs draftEdited,
    // and showDraft hands the new text back to the chips, as the filter row expects.
    filterRow_->setTextWriter(
        [this](const std::string& text) { field_->setText(QString::fromStdString(text)); });
    filterRow_->setFocusField([this] { field_->setFocus(Qt::OtherFocusReason); });
    auto* const filterBox = new QWidget(card_);
    auto* const filterLayout = new QVBoxLayout(filterBox);
    filterLayout->setContentsMargins(0, 10, 0, 10);
    filterLayout->addWidget(filterRow_);
    column->addWidget(filterBox);

    // 4. Quick results.
    resultsBox_ = new QWidget(card_);
    auto* const resultsColumn = new QVBoxLayout(resultsBox_);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    resultsColumn->setSpacing(0);
    resultsColumn->addWidget(new Separator(resultsBox_));
    resultsLayout_ = new QVBoxLayout;
    resultsLayout_->setContentsMargins(6, 6, 6, 6);
    resultsLayout_->setSpacing(1);
    resultsColumn->addLayout(resultsLayout_);
    column->addWidget(resultsBox_);

    // 5, 6. Footer.
    column->addWidget(new Separator(card_));
    hint_ = new QLabel(
        QStringLiteral(
            "Type a word, a name or an address, or pick a filter. Trash and Spam are searched too."),
        card_);
    hint_->setFont(themeFont(12));
    hint_->setWordWrap(true);
    hint_->setContentsMargins(16, 11, 16, 11);
    QPalette muted = hint_->palette();
    muted.setColor(QPalette::WindowText, primaryText(this, 0.55));
    hint_->setPalette(muted);
    column->addWidget(hint_);
    allResults_ = new AllResultsLine(card_);
    connect(allResults_, &QAbstractButton::clicked, this, [this] {
        run({SearchPalette::Command::Kind::allResults, 0});
    });
    column->addWidget(allResults_);

    // textChanged, unlike textEdited, also fires for setText, and the clear button and the chips
    // depend on that.
    connect(field_, &QLineEdit::textChanged, this, &SearchModal::draftEdited);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { keepFocusInside(now); });
    // Sets the first visibility and size of the parts from the empty draft, before the palette is
    // ever shown.
    showDraft();
    showResults();
    if (parent) {
        parent->installEventFilter(this);
    }
    // Opened again while still fading out, it is shown already: start afresh all the same.
    openWatch_ = model_->showSearch.observe([this](ObservationRegistrar::Phase phase) {
        // A hidden palette is left out here, because showEvent starts it when it appears.
        if (phase == ObservationRegistrar::Phase::didSet && model_->showSearch.get() && isVisible()) {
            // Queued so that start runs after the model has finished notifying its observers. The
            // call is bound to this object and is dropped if the palette is destroyed first.
            QMetaObject::invokeMethod(
                this, [this] { start(); }, Qt::QueuedConnection);
        }
    });
}

// Replaces the whole palette, draft and results included. The widgets keep what they show until
// the next start or edit, so call this before showing.
void SearchModal::setLocalSearch(SearchPalette::LocalSearch search) {
    palette_ = SearchPalette(std::move(search));
}

void SearchModal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    coverParent();
    // A window shown again (after being minimised) keeps the palette as it was.
    if (!event->spontaneous()) {
        start();
    }
}

void SearchModal::start() {
    // The model's search text replaces whatever draft was left from the last showing, so a draft
    // abandoned by closing does not come back.
    palette_.start(model_->searchText.get());
    {
        // The palette has this draft already; with signals blocked, setting the field does not
        // call draftEdited, and the two calls below refresh the widgets once.
        const QSignalBlocker quiet(field_);
        field_->setText(QString::fromStdString(palette_.draft()));
    }
    showDraft();
    showResults();
    field_->setFocus(Qt::OtherFocusReason);
}

void SearchModal::draftEdited(const QString& text) {
    const std::string draft = text.toStdString();
    // A text equal to the palette's draft would only rebuild the chips and rows for nothing.
    if (draft == palette_.draft()) {
        return;
    }
    // The palette must take the draft first, since showDraft and showResults read everything from
    // it and nothing from the field.
    palette_.setDraft(draft);
    showDraft();
    showResults();
}

void SearchModal::fitCard() {
    // The card takes its new height now, not after the posted layout requests have gone round.
    for (QLayout* const layout : {filterRow_->layout(), card_->layout(), this->layout()}) {
        // Goes from the inner layout to the outer one, because an outer layout sizes itself from
        // the hints of what it holds. invalidate drops the cached hints so that activate works
        // them out again.
        layout->invalidate();
        layout->activate();
    }
}

// Shows the parts that depend on the draft alone. The clear button follows whether there is text
// at all; the hint and the "All results" line swap on holdsQuery, so one of the two is always
// hidden. It does not resize the card: callers follow it with showResults, which ends in fitCard.
void SearchModal::showDraft() {
    clear_->setVisible(!palette_.draft().empty());
    filterRow_->setText(palette_.draft());
    const bool query = palette_.holdsQuery();
    hint_->setVisible(!query);
    allResults_->setVisible(query);
    allResults_->setLabel(QString::fromStdString(palette_.allResultsLabel()));
}

void SearchModal::showResults() {
    for (SearchResultRow* const row : rows_) {
        // Hiding takes the row out of the layout's reckoning at once, so fitCard below does not
        // leave room for it. The object itself lives on until the event loop deletes it, which
        // also allows a rebuild set off by the row's own signal.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (std::size_t index = 0; index < palette_.quick().size(); ++index) {
        auto* const row = new SearchResultRow(palette_.quick()[index], resultsBox_);
        // The index stays valid for as long as the row does, because each change of the palette's
        // draft is followed by a rebuild of the rows.
        connect(row, &QAbstractButton::clicked, this, [this, index] {
            run({SearchPalette::Command::Kind::open, index});
        });
        resultsLayout_->addWidget(row);
        rows_.append(row);
    }
    // The box also holds the separator above the rows, so with no results the line goes too.
    resultsBox_->setVisible(!rows_.isEmpty());
    showHighlight();
    fitCard();
}

void SearchModal::showHighlight() {
    for (qsizetype index = 0; index < rows_.size(); ++index) {
        // Sets every row, so the previous one is cleared in the same pass. An index that matches
        // no row leaves them all plain.
        rows_[index]->setHighlighted(palette_.index() == static_cast<std::size_t>(index));
    }
}

// Carries out a command from a key or a click. Kind none leaves the palette open; the others fall
// through to the closing line at the end. An open command whose index is past the results opens
// nothing but still closes.
void SearchModal::run(const SearchPalette::Command& command) {
    switch (command.kind) {
    case SearchPalette::Command::Kind::none:
        return;
    case SearchPalette::Command::Kind::close:
        break;
    case SearchPalette::Command::Kind::open:
        if (command.index < palette_.quick().size()) {
            // A copy, so the message does not depend on the palette's list while the model acts on
            // it.
            const StoredMessage message = palette_.quick()[command.index];
            model_->openSearchResult(message, palette_.draft());
        }
        break;
    case SearchPalette::Command::Kind::allResults:
        // Set before showSearch goes false, so whoever reacts to the closing finds the new text. A
        // plain close skips this and leaves the list's search as it was.
        model_->searchText = palette_.draft();
        break;
    }
    model_->showSearch = false;
}

void SearchModal::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor dim(Qt::black);
    dim.setAlphaF(backdropOpacity);
    painter.fillRect(rect(), dim);
    // Painted here because a shadow falls outside the card's own rectangle, where the card cannot
    // paint. Child widgets are drawn after their parent, so the card covers the middle of it.
    paintSheetShadow(painter, card_->geometry(), cardRadius);
}

void SearchModal::mousePressEvent(QMouseEvent* event) {
    // Presses that the card's children ignore also arrive here, with the position in this widget's
    // coordinates, so bare parts of the card must not count as the backdrop.
    if (!card_->geometry().contains(event->position().toPoint())) {
        run({SearchPalette::Command::Kind::close, 0});
    }
    // Accepted in both cases, so that no press travels on to the widgets the palette covers.
    event->accept();
}

// Gets the keys that the focused child did not take. With the focus in the field, Escape is
// offered to the palette in eventFilter first.
void SearchModal::keyPressEvent(QKeyEvent* event) {
    // The exit command from anywhere in the palette.
    if (event->key() == Qt::Key_Escape) {
        run({SearchPalette::Command::Kind::close, 0});
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchModal::coverParent() {
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
}

bool SearchModal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        coverParent();
        // Only watching: the parent must still handle its own resize.
        return false;
    }
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const std::optional<SearchPalette::Key> key = paletteKey(*static_cast<QKeyEvent*>(event));
        if (!key) {
            return false;
        }
        const SearchPalette::KeyResult result = palette_.press(*key);
        if (!result.handled) {
            return false;
        }
        // An arrow key changes the highlight but not the results, so the rows are relit and not
        // rebuilt. A command of kind none then makes run return at once.
        showHighlight();
        run(result.command);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool SearchModal::focusNextPrevChild(bool next) {
    // Tab goes round the palette's own controls.
    return cycleFocus(*this, next);
}

// Brings the focus back to the field when it lands elsewhere in the same window. It stays out of
// the way when the application has no focus widget, when another window such as a dialog takes the
// focus, and once showSearch is false, since the palette may still be visible while it fades out.
void SearchModal::keepFocusInside(QWidget* now) {
    if (!now || !isVisible() || !model_->showSearch.get() || isInside(now, this) ||
        now->window() != window()) {
        return;
    }
    field_->setFocus(Qt::OtherFocusReason);
}

} // namespace tolvex
