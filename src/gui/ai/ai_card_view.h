// The AI card of the open message in the reader: the busy line while a card is being made (an earlier
// card is hidden meanwhile and comes back if the new one fails), else the summary or translation with
// where its text went and a close button; nothing when there is neither. Redrawn from the model and the
// accent. Main thread.
#pragma once

#include "app/app_model.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <variant>

class QVBoxLayout;

namespace tolvex {

class AICardView final : public QWidget {
    Q_OBJECT

public:
    AICardView(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    // What is shown: a busy text, a card, or nothing.
    using Shown = std::variant<std::monostate, std::string, AppModel::AICard>;
    const Shown& shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void build();

    std::shared_ptr<AppModel> model_;
    QVBoxLayout* column_;
    Shown shown_;
    std::optional<int> accentShown_;
};

} // namespace tolvex
