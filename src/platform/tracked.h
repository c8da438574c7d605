#pragma once

#include "platform/observation_registrar.h"

#include <concepts>
#include <utility>

namespace tolvex {

// When an assignment of a Tracked property notifies.
enum class TrackedNotify {
    onChange, // only when the new value differs (operator==); an equal value is stored silently
    always,   // every assignment (values without a meaningful equality: live objects, their maps)
};

// One observed property of an observable object, registered with the object's ObservationRegistrar.
//   - get() (or * and ->) reads and reports the read to the registrar;
//   - assignment compares (TrackedNotify::onChange) and notifies observers before and after the store
//     only when the value changed; it returns whether it notified;
//   - mutate() changes the value in place and always notifies, whether or not anything changed.
// Main thread only. Not copyable: it belongs to its object.
template <class T, TrackedNotify notify = TrackedNotify::onChange> class Tracked {
public:
    explicit Tracked(ObservationRegistrar& registrar, T initial = T{})
        : registrar_(&registrar), property_(registrar.addProperty()), value_(std::move(initial)) {}

    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

    const T& get() const {
        registrar_->access(property_);
        return value_;
    }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    // True when observers were told.
    bool set(T newValue) {
        if constexpr (notify == TrackedNotify::onChange) {
            static_assert(std::equality_comparable<T>, "TrackedNotify::onChange needs operator==");
            if (value_ == newValue) {
                value_ = std::move(newValue);
                return false;
            }
        }
        registrar_->willSet(property_);
        value_ = std::move(newValue);
        registrar_->didSet(property_);
        return true;
    }

    Tracked& operator=(T newValue) {
        set(std::move(newValue));
        return *this;
    }

    // `change` gets the value by reference; observers are told before and after, also when `change`
    // throws.
    template <class Change> void mutate(Change&& change) {
        registrar_->willSet(property_);
        struct Done {
            ObservationRegistrar* registrar;
            ObservationRegistrar::PropertyKey property;
            ~Done() { registrar->didSet(property); }
        } done{registrar_, property_};
        std::forward<Change>(change)(value_);
    }

    // Both phases of every notifying write of this property.
    ObservationRegistrar::Subscription observe(ObservationRegistrar::Listener listener) {
        return registrar_->observe(property_, std::move(listener));
    }

    ObservationRegistrar::PropertyKey property() const noexcept { return property_; }

private:
    ObservationRegistrar* registrar_;
    ObservationRegistrar::PropertyKey property_;
    T value_;
};

} // namespace tolvex
