#pragma once

#include "store/records/network_event.h"

#include <QAbstractTableModel>

#include <vector>

namespace tolvex {

// The lower table of the network activity window: single connections, newest first. Main thread.
class NetworkEventsModel final : public QAbstractTableModel {
public:
    enum Column { when, kind, destination, detail, columns };

    explicit NetworkEventsModel(QObject* parent);

    // Replaces every row.
    void show(std::vector<NetworkEvent> events);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<NetworkEvent> rows_;
};

} // namespace tolvex
