#pragma once

#include "app/setup/notification_sample.h"
#include "platform/async/task_handle.h"

#include <QWidget>

#include <vector>

class QVariantAnimation;

namespace tolvex {

class RunLoop;

// The first run's example notifications: three made-up banners dropping in at the top of a column of
// fixed height, the newest on top. Plays each time it comes on screen; one accessible element. Main
// thread.
class NotificationDemo final : public QWidget {
    Q_OBJECT

public:
    explicit NotificationDemo(RunLoop& loop, QWidget* parent = nullptr);
    ~NotificationDemo() override;

    // On screen now, in order of arrival.
    const std::vector<NotificationSample>& shown() const { return shown_; }

    QSize sizeHint() const override { return {400, 3 * bannerHeight + 2 * gap}; }

    static constexpr int bannerHeight = 62;
    static constexpr int gap = 8;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setShown(const std::vector<NotificationSample>& shown, bool animated);
    void paintBanner(QPainter& painter, const NotificationSample& sample, const QRectF& card);

    RunLoop& loop_;
    TaskHandle task_;
    std::vector<NotificationSample> shown_;
    // 0 to 1 while the newest banner comes in; 1 otherwise.
    double arrival_ = 1;
    QVariantAnimation* animation_;
};

} // namespace tolvex
