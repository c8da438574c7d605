#pragma once

#include "app/settings/alias_editor.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;

namespace tolvex {

class AppModel;

// One account's send-from aliases in the Sending pane: the address, then a one-line field. Shows the
// aliases each time it is shown; hands the text over on Return, and when it is hidden, destroyed or the
// application quits. Main thread.
class AliasEditorView final : public QWidget {
public:
    AliasEditorView(std::shared_ptr<AppModel> model, const AccountConfig& account, QWidget* parent = nullptr);
    ~AliasEditorView() override;

    // The account is gone: nothing is handed over any more.
    void discard() { discarded_ = true; }

    const AliasEditor& editor() const { return editor_; }
    QLineEdit* field() const { return field_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void save();

    AliasEditor editor_;
    QLineEdit* field_;
    bool discarded_ = false;
};

} // namespace tolvex
