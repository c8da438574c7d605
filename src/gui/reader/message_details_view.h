// The popup panel of the open message's header facts: the whole sender, recipient and copy lists, the
// date, the subject, and the origin its receiving server recorded. Every value is plain text that can be
// selected and copied; the raw source itself is never shown. Closes on a click outside. Main thread.
#pragma once

#include "gui/logic/message_details_rows.h"

#include <QFrame>

#include <functional>
#include <vector>

namespace tolvex {

class MessageDetailsView final : public QFrame {
public:
    // `raw` is the source of the loaded body; none while it is not loaded. `closed` runs when the
    // popup hides.
    MessageDetailsView(const StoredMessage& message, const std::optional<Bytes>& raw,
                       const std::string& receivingServer, std::function<void()> closed,
                       QWidget* parent = nullptr);

    const std::vector<MessageDetailsRows::Row>& rows() const { return rows_; }
    // Opens it below `anchor`, its arrow side on the anchor's bottom edge.
    void showBelow(const QWidget& anchor);

    static constexpr int panelWidth = 420;

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<MessageDetailsRows::Row> rows_;
    std::function<void()> closed_;
};

} // namespace tolvex
