#pragma once

#include "app/setup/onboarding_flow.h"
#include "platform/async/task_handle.h"

#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace tolvex {

class AppModel;
class OnboardingPageHost;

// The first-run pages, laid over the whole window: welcome, the promises, notifications, the first
// account and the key hints; nothing of them is stored until "Open Inbox". Main thread.
class OnboardingView final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingView(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    ~OnboardingView() override;

    // Opens the desktop's notification settings ("Open Settings"). Empty: nothing.
    std::function<void()> openNotificationSettings;

    OnboardingFlow::Step step() const { return step_; }
    NotificationAuthorization notifications() const { return notifications_; }
    bool forward() const { return forward_; }

    // What the permission tasks hand back; advance() moves one page on.
    void setNotifications(NotificationAuthorization status);
    void advance();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void goToStep(OnboardingFlow::Step target);
    void accountsChanged();
    void refresh();
    void refreshNavigation();
    void refreshStatusLine();
    void refreshAccountList();
    void act(OnboardingFlow::Action action);
    QWidget* makePage(OnboardingFlow::Step step);

    std::shared_ptr<AppModel> model_;
    OnboardingFlow::Step step_ = OnboardingFlow::Step::welcome;
    NotificationAuthorization notifications_ = NotificationAuthorization::notDetermined;
    bool forward_ = true;
    std::size_t accountCount_ = 0;
    bool accountsSeen_ = false;

    QWidget* background_;
    OnboardingPageHost* pages_;
    QWidget* navigation_;
    QHBoxLayout* navigationRow_;
    QWidget* dots_;
    // Parts of the page on screen that follow the state; null on other pages.
    QLabel* statusLine_ = nullptr;
    QVBoxLayout* accountList_ = nullptr;
    TaskHandle appearTask_;
};

} // namespace tolvex
