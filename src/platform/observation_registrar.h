#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tolvex {

// The observation bookkeeping of one observable object (the application model). Each observed property
// gets a key from addProperty(); Tracked<T> does the rest: reads report access(), notifying writes call
// willSet() and didSet() around the store.
//
// Two ways to listen:
// - observe(property, listener): the listener hears both phases of every notifying write of that
//   property, until its Subscription goes;
// - track(read, onChange): runs `read`, remembers every property it read, and calls `onChange` once,
//   after the first notifying write of any of them has stored its value (a view computes again there).
//
// Main thread only. Listeners may subscribe and unsubscribe (themselves or others) while being notified:
// one removed during a notification is not called after its removal; one added is first called at the
// next notification.
class ObservationRegistrar {
public:
    enum class Phase { willSet, didSet };
    using PropertyKey = std::size_t;
    using Listener = std::function<void(Phase)>;

private:
    struct Entry;
    struct Listeners;
    struct TrackingScope;

public:
    // Ends its listening when destroyed or cancelled; outliving the registrar is fine.
    class [[nodiscard]] Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { cancel(); }

        void cancel() noexcept;
        bool isActive() const noexcept;

    private:
        friend class ObservationRegistrar;
        std::vector<std::pair<std::weak_ptr<Listeners>, std::shared_ptr<Entry>>> entries_;
    };

    ObservationRegistrar();
    ObservationRegistrar(const ObservationRegistrar&) = delete;
    ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;
    ~ObservationRegistrar();

    PropertyKey addProperty();

    void access(PropertyKey property) const;
    void willSet(PropertyKey property);
    void didSet(PropertyKey property);

    Subscription observe(PropertyKey property, Listener listener);

    static Subscription track(const std::function<void()>& read, std::function<void()> onChange);

private:
    void notify(PropertyKey property, Phase phase);

    std::shared_ptr<Listeners> listeners_;
    PropertyKey nextKey_ = 1;
};

} // namespace tolvex
