/*
 * Serves the ledger's destinations to a table view, one row per entry, turning each field into
 * text on request. The rows are a snapshot that show() replaces as a whole; nothing is edited in
 * place. The view given to the model supplies the colours and pixel ratio for the encryption
 * column and may still be null.
 */
#include "gui/network/network_destinations_model.h"

#include "app/theme/accent_choice.h"
#include "gui/logic/network_activity_text.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"

#include <QIcon>
#include <QWidget>

#include <utility>

namespace tolvex {

namespace {

constexpr int symbolSize = 14;

// Reads the bytes as UTF-8.
QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

NetworkDestinationsModel::NetworkDestinationsModel(QObject* parent) : QAbstractTableModel(parent) {}

void NetworkDestinationsModel::show(std::vector<NetworkDestination> destinations) {
    // Must come before the rows change: the reset tells attached views to drop their indexes and
    // row count, and they ask again after endResetModel().
    beginResetModel();
    rows_ = std::move(destinations);
    endResetModel();
}

int NetworkDestinationsModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none; this keeps the table flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int NetworkDestinationsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::columns;
}

QVariant NetworkDestinationsModel::data(const QModelIndex& index, const int role) const {
    // An index kept from before a reset may point past a shorter list.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const NetworkDestination& row = rows_[static_cast<std::size_t>(index.row())];
    // Worked out ahead of the roles because the lock symbol and the column's text share it: muted
    // when every connection was encrypted, orange otherwise.
    const QColor lockColor =
        row.allEncrypted ? primaryText(view_, 0.55) : accentColor(AccentChoice::orange, view_);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case destination:
            return text(row.host);
        case why:
            return text(networkReasons(row.kinds));
        case times:
            return QString::number(row.count);
        case encrypted:
            // One row covers several connections, so a single unencrypted one among them is enough
            // for "Not always".
            return row.allEncrypted ? QStringLiteral("Yes") : QStringLiteral("Not always");
        case last:
            return text(networkLastSeenText(row.lastSeen));
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() == encrypted) {
            // The symbol is drawn for the screen the view is on; without a view a ratio of 1 is
            // used.
            const qreal ratio = view_ == nullptr ? 1.0 : view_->devicePixelRatioF();
            return QIcon(SymbolRegistry::pixmap(row.allEncrypted ? "lock.fill" : "lock.open", symbolSize,
                                                lockColor, ratio));
        }
        return {};
    case Qt::ForegroundRole:
        if (index.column() == encrypted) {
            return lockColor;
        }
        return {};
    default:
        return {};
    }
}

QVariant NetworkDestinationsModel::headerData(const int section, const Qt::Orientation orientation,
                                              const int role) const {
    // Only the column titles have text; other roles and the vertical header get nothing from here.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case destination:
        return QStringLiteral("Destination");
    case why:
        return QStringLiteral("Why");
    case times:
        return QStringLiteral("Times");
    case encrypted:
        return QStringLiteral("Encrypted");
    case last:
        return QStringLiteral("Last");
    default:
        return {};
    }
}

} // namespace tolvex
