#pragma once

#include "platform/observation_registrar.h"

#include <QObject>

#include <functional>

namespace tolvex {

// Keeps a widget in step with the model: `update` runs at once and reads what it shows; after any of the
// properties it read changes, it runs again once, in a queued call of the next loop turn, however many
// writes came in between, and then reads anew. The watch is a child of `owner`: once the owner is gone
// nothing runs any more. Main thread.
class ModelWatch final : public QObject {
public:
    // Owned by `owner` (deleted with it).
    static ModelWatch* watch(QObject* owner, std::function<void()> update);

private:
    ModelWatch(QObject* owner, std::function<void()> update);
    void refresh();
    void changed();

    std::function<void()> update_;
    ObservationRegistrar::Subscription subscription_;
    bool scheduled_ = false;
};

} // namespace tolvex
