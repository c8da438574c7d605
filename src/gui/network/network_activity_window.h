#pragma once

#include "platform/async/run_loop.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QTableView;

namespace tolvex {

class AppModel;
class NetworkDestinationsModel;
class NetworkEventsModel;

// Every connection the app made, by host, and the recent requests: the store's network ledger, read
// again every 3 seconds of the continuous clock (the model's loop) while the window is shown, never
// written. Main thread.
class NetworkActivityWindow final : public QWidget {
public:
    static constexpr std::int64_t eventLimit = 500;
    static constexpr auto refreshInterval = std::chrono::seconds(3);

    NetworkActivityWindow(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    ~NetworkActivityWindow() override;

    // Reads both lists from the store; empty lists without a store or when a read fails.
    void refresh();

    QTableView* destinationsTable() const { return destinations_; }
    QTableView* eventsTable() const { return events_; }
    // Store reads so far, for tests.
    int refreshes() const { return refreshes_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRefresh();
    void stopRefreshing();
    void applyLook();

    std::shared_ptr<AppModel> model_;
    NetworkDestinationsModel* destinationRows_ = nullptr;
    NetworkEventsModel* eventRows_ = nullptr;
    QTableView* destinations_ = nullptr;
    QTableView* events_ = nullptr;
    QLabel* description_ = nullptr;
    std::optional<RunLoop::TimerId> timer_;
    int refreshes_ = 0;
};

} // namespace tolvex
