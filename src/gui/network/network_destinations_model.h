#pragma once

#include "store/records/network_destination.h"

#include <QAbstractTableModel>

#include <vector>

namespace tolvex {

// The upper table of the network activity window: one row per host, in the store's order. Main thread.
class NetworkDestinationsModel final : public QAbstractTableModel {
public:
    enum Column { destination, why, times, encrypted, last, columns };

    explicit NetworkDestinationsModel(QObject* parent);

    // Replaces every row.
    void show(std::vector<NetworkDestination> destinations);
    // Where the encrypted column's symbols and colours are drawn.
    void setLook(const QWidget* view) { view_ = view; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<NetworkDestination> rows_;
    const QWidget* view_ = nullptr;
};

} // namespace tolvex
