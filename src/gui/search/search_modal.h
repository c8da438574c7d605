#pragma once

#include "gui/logic/search_palette.h"
#include "platform/observation_registrar.h"

#include <QList>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class AllResultsLine;
class AppModel;
class ClearButton;
class SearchFilterRow;
class SearchResultRow;

// The search palette laid over the panes while a search is being typed: a dimmed backdrop (a click on it
// closes) under a 620-wide card 90 from the top with the field, the filter chips, up to six quick
// results from this computer's mail and the "All results" line. Each showing starts afresh from the
// list's search text; every change of the draft searches at once, on the main thread. Keyboard focus
// stays inside while it is open. It closes by setting the model's showSearch to false; hiding it is the
// root view's part. Main thread.
class SearchModal final : public QWidget {
public:
    SearchModal(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    static constexpr int cardWidth = 620;
    static constexpr int cardTop = 90;

    // Tests only: where quick results come from (the model's searchLocal by default).
    void setLocalSearch(SearchPalette::LocalSearch search);

    const SearchPalette& palette() const { return palette_; }
    QLineEdit* field() const { return field_; }
    ClearButton* clearButton() const { return clear_; }
    SearchFilterRow* filterRow() const { return filterRow_; }
    QList<SearchResultRow*> resultRows() const { return rows_; }
    AllResultsLine* allResultsLine() const { return allResults_; }
    QLabel* hintLabel() const { return hint_; }
    QWidget* card() const { return card_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void start();
    void draftEdited(const QString& text);
    void showDraft();
    void showResults();
    void showHighlight();
    void run(const SearchPalette::Command& command);
    void coverParent();
    void fitCard();
    void keepFocusInside(QWidget* now);

    std::shared_ptr<AppModel> model_;
    SearchPalette palette_;
    QWidget* card_ = nullptr;
    QLineEdit* field_ = nullptr;
    ClearButton* clear_ = nullptr;
    SearchFilterRow* filterRow_ = nullptr;
    QWidget* resultsBox_ = nullptr;
    QVBoxLayout* resultsLayout_ = nullptr;
    QList<SearchResultRow*> rows_;
    QLabel* hint_ = nullptr;
    AllResultsLine* allResults_ = nullptr;
    ObservationRegistrar::Subscription openWatch_;
};

} // namespace tolvex
