#pragma once

#include "app/settings/ai_key_state.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvex {

class AppModel;

// The settings window's AI pane: the provider, its API key (stored in the keyring, never shown), the
// model and the server address where the provider takes them, and where the mail goes. The controls
// write the model's AI configuration at once; the key only on Save. Main thread.
class AIPane final : public QWidget {
public:
    explicit AIPane(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    const AIKeyState& keyState() const { return keyState_; }
    QComboBox* provider() const { return provider_; }
    QLineEdit* keyField() const { return keyField_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void showKeyRow();

    std::shared_ptr<AppModel> model_;
    AIKeyState keyState_;
    QComboBox* provider_;
    QWidget* warning_;
    QLabel* warningText_;
    QWidget* keyRow_;
    QLineEdit* keyField_;
    QPushButton* save_;
    QLabel* keyStatus_;
    QWidget* modelRow_;
    QLineEdit* modelField_;
    QWidget* serverRow_;
    QLineEdit* serverField_;
    QLabel* explanation_;
};

} // namespace tolvex
