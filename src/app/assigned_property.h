// A Tracked property whose every assignment runs an effect of its own after the store (writing a user
// default, removing a file), also when the value did not change and nobody was notified. The effect
// gets the old and the new value. Main thread only.
#pragma once

#include "platform/tracked.h"

#include <functional>
#include <utility>

namespace tolvex {

template <class T, TrackedNotify notify = TrackedNotify::onChange> class AssignedProperty {
public:
    using Effect = std::function<void(const T& old, const T& now)>;

    explicit AssignedProperty(ObservationRegistrar& registrar, T initial = T{})
        : tracked_(registrar, std::move(initial)) {}

    // Replaces the effect (none at first).
    void onAssign(Effect effect) { effect_ = std::move(effect); }

    const T& get() const { return tracked_.get(); }
    const T& operator*() const { return tracked_.get(); }
    const T* operator->() const { return &tracked_.get(); }

    bool set(T newValue) {
        if (!effect_) {
            return tracked_.set(std::move(newValue));
        }
        T old = tracked_.get();
        const bool notified = tracked_.set(std::move(newValue));
        effect_(old, tracked_.get());
        return notified;
    }
    AssignedProperty& operator=(T newValue) {
        set(std::move(newValue));
        return *this;
    }

    template <class Change> void mutate(Change&& change) { tracked_.mutate(std::forward<Change>(change)); }
    ObservationRegistrar::Subscription observe(ObservationRegistrar::Listener listener) {
        return tracked_.observe(std::move(listener));
    }
    ObservationRegistrar::PropertyKey property() const noexcept { return tracked_.property(); }

private:
    Tracked<T, notify> tracked_;
    Effect effect_;
};

} // namespace tolvex
