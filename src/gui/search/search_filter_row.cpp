/*
 * Turns the text of a search into a strip of filter chips and, when asked for, a list of address
 * suggestions below it. The text is the state that counts: SearchFilters works out the chips and
 * rows from it, and rebuild() makes them all anew. A click computes a new text and hands it to
 * write(). That passes it to the writer when there is one, and the row then follows only once
 * setText() is called with the result; without a writer it calls setText() itself.
 */
#include "gui/search/search_filter_row.h"

#include "app/app_model.h"
#include "gui/search/address_suggestion_row.h"
#include "gui/search/filter_chip.h"
#include "store/mail_store.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

namespace {

constexpr int sideInset = 14;

template <class Widget> void discard(QList<Widget*>& widgets) {
    // A chip may be the one whose click is being handled: it goes once the click is over.
    for (Widget* const widget : widgets) {
        // Hidden at once, so that old widgets do not show beside their replacements while they
        // wait for deletion.
        widget->hide();
        widget->deleteLater();
    }
    widgets.clear();
}

} // namespace

SearchFilterRow::SearchFilterRow(std::shared_ptr<AppModel> model, bool suggestions, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), suggestions_(suggestions) {
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFixedHeight(FilterChip::chipHeight);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* const strip = new QWidget(scroll_);
    chipLayout_ = new QHBoxLayout(strip);
    chipLayout_->setContentsMargins(sideInset, 0, sideInset, 0);
    chipLayout_->setSpacing(6);
    // Chips are inserted before this stretch, which keeps them packed to the left.
    chipLayout_->addStretch(1);
    scroll_->setWidget(strip);
    // The scroll area fills its widget; the strip lies on the pane.
    strip->setAutoFillBackground(false);
    column->addWidget(scroll_);

    suggestionBox_ = new QWidget(this);
    suggestionLayout_ = new QVBoxLayout(suggestionBox_);
    suggestionLayout_->setContentsMargins(sideInset, 0, sideInset, 0);
    suggestionLayout_->setSpacing(1);
    suggestionBox_->hide();
    column->addWidget(suggestionBox_);

    // The lookup has to be in place before the first rebuild, which may already ask it for
    // suggestions.
    lookup_ = storeLookup();
    rebuild();
}

// The function holds its own reference to the model and asks for the store on each call, so a
// store that is set or replaced later is picked up. With no store it finds nothing.
SearchFilters::AddressLookup SearchFilterRow::storeLookup() const {
    return [model = model_](const std::string& query, const std::vector<std::string>& excluded,
                            std::int64_t limit) {
        const std::shared_ptr<MailStore> store = model->store.get();
        if (!store) {
            return std::vector<AddressSuggestion>();
        }
        return store->suggestAddresses(query, excluded, limit);
    };
}

void SearchFilterRow::setAddressLookup(SearchFilters::AddressLookup lookup) {
    lookup_ = std::move(lookup);
    rebuild();
}

// An unchanged text returns early, which keeps the present chips, and an open date menu, from
// being thrown away for nothing.
void SearchFilterRow::setText(const std::string& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    rebuild();
}

// Matches by position: rebuild() appends chips in the order SearchFilters::chips() lists them, so
// the same index means the same chip. Gives null when the text calls for no chip of that kind. The
// pointer is good only until the next rebuild.
FilterChip* SearchFilterRow::chip(SearchFilters::Chip::Kind kind) const {
    const std::vector<SearchFilters::Chip> wanted = SearchFilters::chips(text_, suggestions_);
    for (std::size_t index = 0; index < wanted.size() && index < static_cast<std::size_t>(chips_.size());
         ++index) {
        if (wanted[index].kind == kind) {
            return chips_[static_cast<qsizetype>(index)];
        }
    }
    return nullptr;
}

void SearchFilterRow::write(const std::string& text) {
    if (writer_) {
        writer_(text);
    } else {
        setText(text);
    }
}

void SearchFilterRow::rebuild() {
    discard(chips_);
    // The menu is a child of its chip and is deleted with it, so the pointer must not outlive this
    // rebuild.
    dateMenu_ = nullptr;
    int position = 0;
    for (const SearchFilters::Chip& wanted : SearchFilters::chips(text_, suggestions_)) {
        auto* const chip = new FilterChip(QString::fromStdString(wanted.title), wanted.systemImage,
                                          wanted.active, wanted.removable, chipLayout_->parentWidget());
        if (wanted.kind == SearchFilters::Chip::Kind::startFrom) {
            chip->setToolTip(QString::fromUtf8(SearchFilters::startFromHelp));
        }
        if (wanted.kind == SearchFilters::Chip::Kind::date) {
            auto* const menu = new QMenu(chip);
            // The menu's actions read text_ when they are triggered, not when the menu is built.
            menu->addAction(QStringLiteral("Any time"), this,
                            [this] { write(SearchFilters::chooseDate(text_, {})); });
            menu->addSeparator();
            for (std::size_t index = 0; index < SearchFilters::dateChoices.size(); ++index) {
                menu->addAction(QString::fromUtf8(SearchFilters::dateChoices[index].title), this,
                                [this, index] { write(SearchFilters::chooseDate(text_, index)); });
            }
            chip->setMenu(menu);
            chip->setPopupMode(QToolButton::InstantPopup);
            dateMenu_ = menu;
        } else {
            // The wanted chip is captured by value, because the list it comes from is gone by the
            // time of a click. Writing may rebuild the row and discard this very chip; the
            // deferred deletion keeps the handler alive for the focus step after it.
            connect(chip, &QToolButton::clicked, this, [this, wanted] {
                write(SearchFilters::clicked(text_, wanted));
                if (wanted.kind == SearchFilters::Chip::Kind::startFrom && focusField_) {
                    focusField_();
                }
            });
        }
        // Positions count from zero, so new chips go ahead of discarded ones that are still in the
        // layout.
        chipLayout_->insertWidget(position++, chip);
        chips_.append(chip);
    }

    discard(suggestionRows_);
    // Without suggestions the lookup is never asked.
    if (suggestions_) {
        for (const AddressSuggestion& suggestion : SearchFilters::suggestions(text_, lookup_)) {
            auto* const row = new AddressSuggestionRow(suggestion, suggestionBox_);
            connect(row, &QAbstractButton::clicked, this, [this, address = suggestion.address] {
                write(SearchFilters::pickSuggestion(text_, address));
            });
            suggestionLayout_->addWidget(row);
            suggestionRows_.append(row);
        }
    }
    // A hidden box takes no room in the column, not even the spacing above it.
    suggestionBox_->setVisible(!suggestionRows_.isEmpty());
}

} // namespace tolvex
