#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

    // How many notifying writes the property has had.
    std::uint64_t writes(PropertyKey property) const;

    // The properties a computation read, each with its count of writes at the time: a result kept from
    // it still holds while no count moved. The reads also count as reads of the enclosing track().
    class ReadStamps {
    public:
        // True when no read property was written since, apart from those of `expected`, each of which
        // was written exactly to its given count (a property of `registrar`, the count of writes now).
        bool unchangedBesides(const ObservationRegistrar& registrar,
                              const std::vector<std::pair<PropertyKey, std::uint64_t>>& expected) const;
        // The count of writes stamped for the property; none when it was not read.
        std::optional<std::uint64_t> count(const ObservationRegistrar& registrar, PropertyKey property) const;

    private:
        friend class ObservationRegistrar;
        struct Stamp {
            std::weak_ptr<Listeners> listeners;
            PropertyKey property;
            std::uint64_t writes;
        };
        std::vector<Stamp> stamps_;
    };
    static ReadStamps stampReads(const std::function<void()>& read);

private:
    void notify(PropertyKey property, Phase phase);
    // Runs `read` with `scope` as the innermost scope of reads.
    static void readWithin(TrackingScope& scope, const std::function<void()>& read);

    std::shared_ptr<Listeners> listeners_;
    PropertyKey nextKey_ = 1;
};

} // namespace tolvex
