#pragma once

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace tolvex {

// Holds the first run's page on screen, at most 560 wide and centred, and slides a new page in: from
// the trailing edge going forward (the old page leaving towards the leading edge), the other way going
// back, both fading. Main thread.
class OnboardingPageHost final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingPageHost(QWidget* parent = nullptr);

    // Takes `page`; the old page is deleted once it has left.
    void setPage(QWidget* page, bool forward, bool animated);
    QWidget* page() const { return page_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect slot() const;
    void place(double progress);
    void finish();

    QPointer<QWidget> page_;
    QPointer<QWidget> leaving_;
    bool forward_ = true;
    QVariantAnimation* slide_;
};

} // namespace tolvex
