/*
 * Keeps, for each property of a registrar, the listeners to tell and a count of writes, and
 * collects which properties a computation reads. readWithin() makes a scope current for the
 * thread, access() adds keys to it, and track() or stampReads() turns those keys into one-shot
 * entries or into counts to compare later. On a write, willSet() and didSet() go through notify(),
 * which calls the active entries. Subscriptions and stamps hold the listener set weakly, so both
 * can tell when it has gone.
 */
#include "platform/observation_registrar.h"

#include <algorithm>
#include <unordered_map>

namespace tolvex {

struct ObservationRegistrar::Entry {
    PropertyKey property;
    Listener listener;
    // Cleared before the entry leaves its list, so a notification already going through a snapshot
    // skips it.
    bool active = true;
};

struct ObservationRegistrar::Listeners {
    std::unordered_map<PropertyKey, std::vector<std::shared_ptr<Entry>>> byProperty;
    // Kept apart from the listeners: a count stays when the last listener of its property goes.
    std::unordered_map<PropertyKey, std::uint64_t> writes;

    std::uint64_t writesOf(PropertyKey property) const {
        const auto found = writes.find(property);
        return found == writes.end() ? 0 : found->second;
    }

    // Callers pass a pointer of their own, not a reference into the list, since std::remove shifts
    // the elements while it compares. An entry that is already gone changes nothing.
    void remove(const std::shared_ptr<Entry>& entry) {
        const auto found = byProperty.find(entry->property);
        if (found == byProperty.end()) {
            return;
        }
        auto& entries = found->second;
        entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
        if (entries.empty()) {
            byProperty.erase(found);
        }
    }
};

// The reads made under the innermost running track().
struct ObservationRegistrar::TrackingScope {
    // Strong pointers keep each listener set alive until the scope has been evaluated, even if its
    // registrar is destroyed during the read.
    std::vector<std::pair<std::shared_ptr<Listeners>, PropertyKey>> reads;
    TrackingScope* outer = nullptr;
};

namespace {

// Null while no tracking runs on this thread. Held as void* because TrackingScope is private to
// the registrar and can't be named here.
thread_local void* currentScope = nullptr;

} // namespace

// Cancels first: merely replacing the vector would leave the old entries registered, as their
// lists own them too.
ObservationRegistrar::Subscription&
ObservationRegistrar::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        cancel();
        entries_ = std::move(other.entries_);
    }
    return *this;
}

void ObservationRegistrar::Subscription::cancel() noexcept {
    // Emptied before anything is released, so a listener's destructor that reaches this
    // subscription finds nothing left to cancel.
    auto entries = std::move(entries_);
    entries_.clear();
    for (auto& [weakListeners, entry] : entries) {
        entry->active = false;
        if (auto listeners = weakListeners.lock()) {
            listeners->remove(entry);
        }
    }
}

bool ObservationRegistrar::Subscription::isActive() const noexcept {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const auto& pair) { return pair.second->active; });
}

ObservationRegistrar::ObservationRegistrar() : listeners_(std::make_shared<Listeners>()) {}

ObservationRegistrar::~ObservationRegistrar() = default;

ObservationRegistrar::PropertyKey ObservationRegistrar::addProperty() {
    return nextKey_++;
}

void ObservationRegistrar::access(PropertyKey property) const {
    auto* const scope = static_cast<TrackingScope*>(currentScope);
    if (scope == nullptr) {
        return;
    }
    // Both parts are compared because keys are unique only within one registrar: each starts
    // counting at 1.
    for (const auto& [listeners, key] : scope->reads) {
        if (listeners == listeners_ && key == property) {
            return;
        }
    }
    scope->reads.emplace_back(listeners_, property);
}

void ObservationRegistrar::willSet(PropertyKey property) {
    notify(property, Phase::willSet);
}

void ObservationRegistrar::didSet(PropertyKey property) {
    // Counted before the notification, so a listener asking for writes() sees this write included.
    ++listeners_->writes[property];
    notify(property, Phase::didSet);
}

std::uint64_t ObservationRegistrar::writes(PropertyKey property) const {
    return listeners_->writesOf(property);
}

void ObservationRegistrar::readWithin(TrackingScope& scope, const std::function<void()>& read) {
    scope.outer = static_cast<TrackingScope*>(currentScope);
    currentScope = &scope;
    // A destructor puts the outer scope back, so this happens even when `read` throws; otherwise
    // currentScope would point at a dead stack object.
    struct Restore {
        TrackingScope* outer;
        ~Restore() { currentScope = outer; }
    } restore{scope.outer};
    read();
}

bool ObservationRegistrar::ReadStamps::unchangedBesides(
    const ObservationRegistrar& registrar,
    const std::vector<std::pair<PropertyKey, std::uint64_t>>& expected) const {
    for (const Stamp& stamp : stamps_) {
        const std::shared_ptr<Listeners> listeners = stamp.listeners.lock();
        if (!listeners) {
            return false;
        }
        const std::uint64_t now = listeners->writesOf(stamp.property);
        const auto named = std::find_if(expected.begin(), expected.end(), [&](const auto& pair) {
            return listeners == registrar.listeners_ && pair.first == stamp.property;
        });
        // With 3 writes stamped, the count must still be 3; if `expected` names the property with
        // 4, it must be exactly 4, so 3 and 5 both fail.
        if (named != expected.end() ? now != named->second : now != stamp.writes) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> ObservationRegistrar::ReadStamps::count(const ObservationRegistrar& registrar,
                                                                     PropertyKey property) const {
    for (const Stamp& stamp : stamps_) {
        if (stamp.listeners.lock() == registrar.listeners_ && stamp.property == property) {
            return stamp.writes;
        }
    }
    return std::nullopt;
}

ObservationRegistrar::ReadStamps ObservationRegistrar::stampReads(const std::function<void()>& read) {
    TrackingScope scope;
    readWithin(scope, read);
    ReadStamps stamps;
    for (const auto& [listeners, property] : scope.reads) {
        stamps.stamps_.push_back({listeners, property, listeners->writesOf(property)});
        // Hands the reads on without duplicates, so an enclosing track() also fires for what was
        // read in here. track() doesn't do this: its reads stay its own.
        if (scope.outer != nullptr &&
            std::none_of(scope.outer->reads.begin(), scope.outer->reads.end(), [&](const auto& pair) {
                return pair.first == listeners && pair.second == property;
            })) {
            scope.outer->reads.emplace_back(listeners, property);
        }
    }
    return stamps;
}

void ObservationRegistrar::notify(PropertyKey property, Phase phase) {
    const auto found = listeners_->byProperty.find(property);
    if (found == listeners_->byProperty.end()) {
        return;
    }
    // A snapshot: listeners may (un)subscribe while being told.
    const std::vector<std::shared_ptr<Entry>> snapshot = found->second;
    for (const auto& entry : snapshot) {
        if (entry->active) {
            // Copied: the listener may cancel its own subscription, which drops the stored function.
            const Listener listener = entry->listener;
            listener(phase);
        }
    }
}

ObservationRegistrar::Subscription ObservationRegistrar::observe(PropertyKey property, Listener listener) {
    auto entry = std::make_shared<Entry>(Entry{property, std::move(listener)});
    listeners_->byProperty[property].push_back(entry);
    Subscription subscription;
    subscription.entries_.emplace_back(listeners_, std::move(entry));
    return subscription;
}

ObservationRegistrar::Subscription ObservationRegistrar::track(const std::function<void()>& read,
                                                               std::function<void()> onChange) {
    TrackingScope scope;
    readWithin(scope, read);

    // One shared state: the first notifying write of any read property fires once and ends all entries.
    struct Fired {
        bool done = false;
        std::function<void()> onChange;
        // Weak, because each entry's listener owns this state; strong pointers would form a cycle
        // that keeps both alive.
        std::vector<std::pair<std::weak_ptr<Listeners>, std::weak_ptr<Entry>>> entries;
    };
    auto fired = std::make_shared<Fired>();
    fired->onChange = std::move(onChange);

    Subscription subscription;
    for (const auto& [listeners, property] : scope.reads) {
        auto entry =
            std::make_shared<Entry>(Entry{property, [fired](Phase phase) {
                                              if (phase != Phase::didSet || fired->done) {
                                                  return;
                                              }
                                              fired->done = true;
                                              // If A and B were read, a write to A takes both
                                              // entries off their lists, so a later write to B
                                              // calls nothing.
                                              for (auto& [weakListeners, weakEntry] : fired->entries) {
                                                  auto entry = weakEntry.lock();
                                                  if (!entry) {
                                                      continue;
                                                  }
                                                  entry->active = false;
                                                  if (auto owner = weakListeners.lock()) {
                                                      owner->remove(entry);
                                                  }
                                              }
                                              // Called last, with the shared state already
                                              // finished, so `onChange` may start a new track() or
                                              // write these properties without firing this one
                                              // again.
                                              const auto callback = std::move(fired->onChange);
                                              fired->onChange = nullptr;
                                              if (callback) {
                                                  callback();
                                              }
                                          }});
        listeners->byProperty[property].push_back(entry);
        fired->entries.emplace_back(listeners, entry);
        subscription.entries_.emplace_back(listeners, std::move(entry));
    }
    return subscription;
}

} // namespace tolvex
