// The strip of filter chips under a search field, and with `suggestions` on the "From…" chip and up to
// three address suggestions. The search text is its only state: setText rebuilds every chip from it, and
// every chip writes its rewritten text through the writer (the owner's binding), which is expected to
// hand it back through setText. Suggestions are a synchronous read of the model's store on each new text.
// Main thread.
#pragma once

#include "gui/logic/search_filters.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace tolvex {

class AddressSuggestionRow;
class AppModel;
class FilterChip;

class SearchFilterRow final : public QWidget {
public:
    using TextWriter = std::function<void(const std::string& text)>;

    SearchFilterRow(std::shared_ptr<AppModel> model, bool suggestions, QWidget* parent = nullptr);

    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    void setTextWriter(TextWriter writer) { writer_ = std::move(writer); }
    // Gives the owning field keyboard focus; called after "From…".
    void setFocusField(std::function<void()> focusField) { focusField_ = std::move(focusField); }
    // Tests only: where suggestions come from (the model's store by default).
    void setAddressLookup(SearchFilters::AddressLookup lookup);

    QList<FilterChip*> chips() const { return chips_; }
    FilterChip* chip(SearchFilters::Chip::Kind kind) const;
    QMenu* dateMenu() const { return dateMenu_; }
    QList<AddressSuggestionRow*> suggestionRows() const { return suggestionRows_; }

private:
    void rebuild();
    void write(const std::string& text);
    SearchFilters::AddressLookup storeLookup() const;

    std::shared_ptr<AppModel> model_;
    bool suggestions_;
    std::string text_;
    TextWriter writer_;
    std::function<void()> focusField_;
    SearchFilters::AddressLookup lookup_;
    QScrollArea* scroll_ = nullptr;
    QHBoxLayout* chipLayout_ = nullptr;
    QWidget* suggestionBox_ = nullptr;
    QVBoxLayout* suggestionLayout_ = nullptr;
    QList<FilterChip*> chips_;
    QList<AddressSuggestionRow*> suggestionRows_;
    QMenu* dateMenu_ = nullptr;
};

} // namespace tolvex
