#pragma once

#include "app/settings/signature_editor.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace tolvex {

class AppModel;

// One account's signature in the Sending pane: a heading and a multi-line field on a rounded fill. Reads
// the stored signature when first shown; saves after a pause in typing, and at once when it is hidden,
// destroyed or the application quits. Main thread.
class SignatureEditorView final : public QWidget {
public:
    SignatureEditorView(std::shared_ptr<AppModel> model, const std::string& email, QWidget* parent = nullptr);
    ~SignatureEditorView() override;

    // "Signature" with fewer than two accounts, else the account's address.
    void setHeading(bool severalAccounts);
    // The account is gone: a pending save is dropped and nothing is saved any more.
    void discard();

    const SignatureEditor& editor() const { return editor_; }
    QLabel* heading() const { return heading_; }
    QPlainTextEdit* field() const { return field_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void saveNow();

    SignatureEditor editor_;
    QLabel* heading_;
    QPlainTextEdit* field_;
    bool discarded_ = false;
};

} // namespace tolvex
