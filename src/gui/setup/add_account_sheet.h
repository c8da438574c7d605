// The add-account sheet: the card that renders an AddAccountForm and forwards edits to it, laid over its
// window by presentAddAccountSheet. While it shows, the keys are its own: the focus stays inside, Tab goes
// round its fields, Return signs in (or presses the focused button), Escape cancels, and no shortcut of the
// window behind it fires. It never stores an account; each road starts a sign-in of the model, which
// closes the sheet on success.
#pragma once

#include "app/setup/add_account_form.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace tolvex {

class AppModel;
class RoundIconButton;

class AddAccountSheet final : public QWidget {
    Q_OBJECT

public:
    AddAccountSheet(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    ~AddAccountSheet() override;

    const std::shared_ptr<AddAccountForm>& form() const { return form_; }

    static constexpr int cornerRadius = 14;
    static constexpr int fullHeight = 620;

    // Cancel and Escape: only clear the model's flag (and hide); a running sign-in goes on.
    void reject();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The surface, the field boxes and the rows in the colours of the look in effect.
    void applyLook();
    AddAccountContext context() const;
    void refresh();
    void startGoogle();
    void startMicrosoft();
    void startPassword();
    void keepFocusInside(QWidget* now);
    QWidget* oauthRow(const QString& title, const QString& subtitle, const char* name, QLabel** subtitleLabel,
                      QPushButton** button);

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AddAccountForm> form_ = std::make_shared<AddAccountForm>();
    QScrollArea* scroll_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* email_ = nullptr;
    QPushButton* googleRow_ = nullptr;
    QLabel* googleSubtitle_ = nullptr;
    QPushButton* microsoftRow_ = nullptr;
    QLabel* microsoftSubtitle_ = nullptr;
    QLabel* oauthHelp_ = nullptr;
    QWidget* separator_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* passwordHelp_ = nullptr;
    QPushButton* serversButton_ = nullptr;
    QWidget* servers_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QComboBox* security_ = nullptr;
    QLineEdit* smtpHost_ = nullptr;
    QLineEdit* smtpPort_ = nullptr;
    QComboBox* smtpSecurity_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* notice_ = nullptr;
    QPushButton* privacyLink_ = nullptr;
    QWidget* spinner_ = nullptr;
    QPushButton* signIn_ = nullptr;
    bool applyingLook_ = false;
};

} // namespace tolvex
