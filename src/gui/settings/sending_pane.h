#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tolvex {

class AliasEditorView;
class AppModel;
class SignatureEditorView;

// The settings window's Sending pane: per account, in the model's order, a signature editor ("Signatures")
// and an alias editor ("Send From (aliases)"). Follows the account list while shown: editors of kept
// accounts stay as they are, new accounts get editors, removed ones lose theirs unsaved. Main thread.
class SendingPane final : public QWidget {
public:
    explicit SendingPane(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    std::vector<SignatureEditorView*> signatureEditors() const;
    std::vector<AliasEditorView*> aliasEditors() const;
    QLabel* noAccounts() const { return noAccounts_; }

private:
    struct Editors {
        SignatureEditorView* signature = nullptr;
        AliasEditorView* aliases = nullptr;
    };

    void followAccounts();

    std::shared_ptr<AppModel> model_;
    QLabel* noAccounts_;
    QVBoxLayout* signatures_;
    QVBoxLayout* aliases_;
    std::vector<std::string> order_;
    std::map<std::string, Editors> editors_;
};

} // namespace tolvex
