#include "gui/model_watch.h"

#include <utility>

namespace tolvex {

ModelWatch* ModelWatch::watch(QObject* owner, std::function<void()> update) {
    auto* const created = new ModelWatch(owner, std::move(update));
    created->refresh();
    return created;
}

ModelWatch::ModelWatch(QObject* owner, std::function<void()> update)
    : QObject(owner), update_(std::move(update)) {}

void ModelWatch::refresh() {
    scheduled_ = false;
    subscription_ = ObservationRegistrar::track(update_, [this] { changed(); });
}

void ModelWatch::changed() {
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    // Queued on this object: dropped by Qt when the watch (with its owner) is deleted first.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

} // namespace tolvex
