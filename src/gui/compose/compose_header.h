// The header of a compose window: the From choice, the To, Cc, optional Bcc and Subject rows, and under
// them the suggestion row that completes the address being typed from the addresses this computer
// knows. It holds the four texts; the view builds its message from them. Main thread.
#pragma once

#include "app/app_model.h"
#include "gui/compose/chip_row.h"
#include "gui/compose/compose_view.h"
#include "store/records/address_suggestion.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace tolvex {

class ComposeHeader final : public QWidget {
public:
    explicit ComposeHeader(ComposeView& view, QWidget* parent = nullptr);

    QLineEdit* field(ComposeView::Field which) const;
    QLineEdit* subjectField() const { return subject_; }
    QWidget* bccRow() const { return bccRow_; }
    // The From row's plain text, shown with fewer than two senders or before the draft is loaded.
    QLabel* fromText() const { return fromText_; }
    // The From menu's button and its menu, shown otherwise.
    QToolButton* fromButton() const { return fromButton_; }
    QMenu* fromMenu() const { return fromMenu_; }
    QWidget* suggestionRow() const { return suggestionRow_; }
    // The note beside a recipient field that names the entries which are not addresses (hidden while
    // there are none; the entry being typed is not named until the caret leaves it).
    QLabel* unreadableNote(ComposeView::Field which) const;
    // The chips of the suggestion row, in order.
    std::vector<QWidget*> suggestionChips() const;

    std::optional<ComposeView::Field> focusedField() const { return focused_; }
    const std::vector<AddressSuggestion>& suggestions() const { return suggestions_; }
    // The typed token of the focused field (empty without one).
    std::string currentToken() const;
    // Replaces the token of the focused field by the suggestion; nothing without a focused field.
    void pickSuggestion(const AddressSuggestion& suggestion);
    // The Tab key in a recipient field: picks the first suggestion and returns true when there is one.
    bool handleTab(ComposeView::Field which);

    // Follows the view's state and the model: the From row, the Bcc row and the suggestions.
    void refresh();
    void setEditable(bool editable);
    // Takes the colours of the look now in effect.
    void applyLook();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* addRow(const QString& label, QWidget** row, QLabel** note = nullptr);
    void refreshNotes();
    // A hairline across `parent`, `inset` from its leading edge.
    QWidget* divider(QWidget* parent, int inset);
    // Shows the widget's text in the primary text colour at `opacity`, also after a change of look.
    void mute(QWidget* widget, double opacity);
    void refreshFrom();
    void refreshSuggestions();
    std::vector<AddressSuggestion> lookUpSuggestions() const;
    std::optional<ComposeView::Field> fieldOf(const QObject* object) const;

    ComposeView& view_;
    QLabel* fromText_;
    QToolButton* fromButton_;
    QMenu* fromMenu_;
    QLineEdit* to_;
    QLineEdit* cc_;
    QLineEdit* bcc_;
    QWidget* bccRow_ = nullptr;
    QLineEdit* subject_;
    ChipRow* suggestionRow_;
    QLabel* toNote_ = nullptr;
    QLabel* ccNote_ = nullptr;
    QLabel* bccNote_ = nullptr;
    std::optional<ComposeView::Field> focused_;
    std::vector<AddressSuggestion> suggestions_;
    std::vector<std::pair<QPointer<QWidget>, double>> muted_;
    std::vector<QPointer<QWidget>> hairlines_;
    // What the From menu was last built for.
    std::vector<std::string> fromMenuKey_;
};

} // namespace tolvex
