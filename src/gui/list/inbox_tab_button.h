// One button of the inbox tab strip: the title, the unread badge when the count is above 0, and the
// accent's tint behind it while selected (then also checked, for accessibility). Main thread.
#pragma once

#include "gui/logic/inbox_tab.h"

#include <QAbstractButton>

namespace tolvex {

class InboxTabButton final : public QAbstractButton {
public:
    explicit InboxTabButton(InboxTab tab, QWidget* parent = nullptr);

    const InboxTab& tab() const { return tab_; }
    void setTab(InboxTab tab);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;

    InboxTab tab_;
};

} // namespace tolvex
