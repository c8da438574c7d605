// One address suggestion under the filter chips: "From", the name (or the address), and the address in
// secondary colour when there is a name, shortened in the middle. A click runs the row's action.
// Main thread.
#pragma once

#include "store/records/address_suggestion.h"

#include <QAbstractButton>

namespace tolvex {

class AddressSuggestionRow final : public QAbstractButton {
public:
    explicit AddressSuggestionRow(AddressSuggestion suggestion, QWidget* parent = nullptr);

    const AddressSuggestion& suggestion() const { return suggestion_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AddressSuggestion suggestion_;
};

} // namespace tolvex
