/*
 * Gives a Qt view the stored network events as plain text. show() swaps in a whole new list
 * between the two reset calls; the view then asks for counts, headers and cells, and data() forms
 * each text from the stored record at that moment, so no formatted text is kept.
 */
#include "gui/network/network_events_model.h"

#include "gui/logic/network_activity_text.h"

#include <utility>

namespace tolvex {

NetworkEventsModel::NetworkEventsModel(QObject* parent) : QAbstractTableModel(parent) {}

void NetworkEventsModel::show(std::vector<NetworkEvent> events) {
    beginResetModel();
    rows_ = std::move(events);
    endResetModel();
}

int NetworkEventsModel::rowCount(const QModelIndex& parent) const {
    // A table has nothing below its cells, so a valid parent must get 0, or a view could look for
    // child rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int NetworkEventsModel::columnCount(const QModelIndex& parent) const {
    // The last enumerator counts those before it, here 4, so a new column goes in front of it.
    return parent.isValid() ? 0 : Column::columns;
}

QVariant NetworkEventsModel::data(const QModelIndex& index, const int role) const {
    // Other roles, such as tooltip or alignment, get an empty QVariant, which leaves the view to
    // its defaults.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const NetworkEvent& row = rows_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case when:
        return QString::fromStdString(networkTimeText(row.at));
    case kind:
        return QString::fromStdString(networkReason(row.kind));
    case destination:
        return QString::fromStdString(networkDestination(row.host, row.port));
    case detail:
        return QString::fromStdString(row.detail);
    default:
        return {};
    }
}

QVariant NetworkEventsModel::headerData(const int section, const Qt::Orientation orientation,
                                        const int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case when:
        return QStringLiteral("When");
    case kind:
        return QStringLiteral("Kind");
    case destination:
        return QStringLiteral("Destination");
    case detail:
        return QStringLiteral("Detail");
    default:
        return {};
    }
}

} // namespace tolvex
