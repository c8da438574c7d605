// Tracked properties and the observation registrar.
#include "platform/async/task_handle.h"
#include "platform/observation_registrar.h"
#include "platform/tracked.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using Phase = ObservationRegistrar::Phase;

// A small observable object in the model's style.
struct Model {
    // Declared first, so it is constructed before the properties that are bound to it and
    // destroyed after them.
    ObservationRegistrar registrar;
    Tracked<std::string> status{registrar};
    Tracked<std::set<std::string>> recoveredSends{registrar};
    Tracked<std::optional<int>> draftToOpen{registrar};
    // With this policy even an assignment of an equal map notifies, where the other fields stay
    // silent.
    Tracked<std::map<std::string, std::shared_ptr<int>>, TrackedNotify::always> runtimes{registrar};
    Tracked<TaskHandle> previewTask{registrar};
};

// Tallies the two phases of a write separately. The vector receives an entry in both phases, not
// just after the store.
struct Counter {
    int will = 0;
    int did = 0;
    std::vector<std::string> seenAfter;
};

TEST(Tracked, AnEqualAssignmentStoresSilentlyAndADifferentOneNotifiesOnceAroundTheStore) {
    Model model;
    Counter counter;
    auto subscription = model.status.observe([&](Phase phase) {
        if (phase == Phase::willSet) {
            ++counter.will;
            counter.seenAfter.push_back("before: " + *model.status);
        } else {
            ++counter.did;
            counter.seenAfter.push_back("after: " + *model.status);
        }
    });
    // A new Model holds an empty string, so this write is equal: set() returns false and no
    // listener runs.
    EXPECT_FALSE(model.status.set(""));
    EXPECT_EQ(counter.will, 0);
    EXPECT_TRUE(model.status.set("Syncing"));
    model.status = "Syncing";
    EXPECT_EQ(counter.will, 1);
    EXPECT_EQ(counter.did, 1);
    // The listener reads the property itself: during willSet it still finds the old value, during
    // didSet the new one, so the store lies between the two calls.
    EXPECT_EQ(counter.seenAfter, (std::vector<std::string>{"before: ", "after: Syncing"}));

    int optionalNotes = 0;
    // Adding the comparison's result counts didSet alone, so one write adds 1 and not 2.
    auto draftWatch =
        model.draftToOpen.observe([&](Phase phase) { optionalNotes += phase == Phase::didSet; });
    model.draftToOpen = std::nullopt; // two absent values are equal
    model.draftToOpen = 7;
    model.draftToOpen = 7;
    // Nothing to nothing is silent, nothing to 7 counts, and 7 to 7 is silent again, which leaves
    // 1.
    EXPECT_EQ(optionalNotes, 1);
}

// mutate() edits the stored set directly and notifies without comparing, so the second insert
// counts although the size stays 1. Assigning a whole set does compare, and the count stays at 2.
TEST(Tracked, AnInPlaceChangeOfACollectionAlwaysNotifies) {
    Model model;
    int notes = 0;
    auto subscription = model.recoveredSends.observe([&](Phase phase) { notes += phase == Phase::didSet; });
    model.recoveredSends.mutate([](auto& sends) { sends.insert("a@example.org"); });
    model.recoveredSends.mutate([](auto& sends) { sends.insert("a@example.org"); }); // already there
    EXPECT_EQ(notes, 2);
    EXPECT_EQ(model.recoveredSends->size(), 1U);
    model.recoveredSends = std::set<std::string>{"a@example.org"}; // equal whole value
    EXPECT_EQ(notes, 2);
}

TEST(Tracked, AlwaysNotifyingPropertiesAndTaskHandlesByIdentity) {
    Model model;
    int runtimeNotes = 0;
    int taskNotes = 0;
    auto runtimesWatch = model.runtimes.observe([&](Phase phase) { runtimeNotes += phase == Phase::didSet; });
    auto taskWatch = model.previewTask.observe([&](Phase phase) { taskNotes += phase == Phase::didSet; });
    const auto same = *model.runtimes;
    // Both writes store the map the property already holds, and both count, which gives 2.
    model.runtimes = same;
    model.runtimes = same;
    EXPECT_EQ(runtimeNotes, 2);
    // Two handles without a task are equal, so replacing one with the other notifies nobody.
    model.previewTask = TaskHandle(); // none to none
    EXPECT_EQ(taskNotes, 0);
}

// Listeners run in the order they subscribed, so the first can drop the second before its turn.
// The registrar must then skip the dropped listener within the same pass, not just from the next
// write on.
TEST(Observation, AListenerThatUnsubscribesAnotherDuringANotificationIsSafe) {
    Model model;
    std::vector<std::string> called;
    // Declared before the first listener, whose closure refers to it, and filled only afterwards.
    // Destroying the Subscription ends it, so reset() is enough to unsubscribe.
    std::unique_ptr<ObservationRegistrar::Subscription> second;
    auto first = model.status.observe([&](Phase phase) {
        if (phase != Phase::willSet) {
            return;
        }
        called.push_back("first");
        second.reset(); // the other listener goes mid-notification
    });
    second = std::make_unique<ObservationRegistrar::Subscription>(model.status.observe([&](Phase phase) {
        if (phase == Phase::willSet) {
            called.push_back("second");
        }
    }));
    model.status = "one";
    EXPECT_EQ(called, std::vector<std::string>{"first"});

    // A listener removing itself, and one added during a notification, are both fine.
    ObservationRegistrar::Subscription self;
    // The first listener is still subscribed during the writes below; its reset() then acts on an
    // empty pointer and does nothing.
    std::optional<ObservationRegistrar::Subscription> added;
    int selfCalls = 0;
    int addedCalls = 0;
    // The listener cancels itself during willSet, so it misses the didSet of the same write and
    // emplace() runs just once. A second run would replace the added subscription.
    self = model.status.observe([&](Phase) {
        ++selfCalls;
        self.cancel();
        added.emplace(model.status.observe([&](Phase) { ++addedCalls; }));
    });
    model.status = "two";
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(addedCalls, 1); // added during willSet, told the didSet of the same write
    EXPECT_FALSE(self.isActive());
    model.status = "three";
    EXPECT_EQ(selfCalls, 1);
    // One didSet from "two" plus willSet and didSet from "three" make 3.
    EXPECT_EQ(addedCalls, 3);
}

// track() runs the first closure at once and notes which properties it reads. The second closure
// runs after the store, so it already reads "New mail". Its own read is not tracked, which is why
// "Error" neither fires again nor changes what was seen.
TEST(Observation, TrackingFiresOnceAfterTheFirstNotifyingWriteOfAPropertyThatWasRead) {
    Model model;
    int recomputed = 0;
    std::string seen;
    auto tracking = ObservationRegistrar::track([&] { seen = *model.status; },
                                                [&] {
                                                    ++recomputed;
                                                    seen = *model.status;
                                                });
    model.draftToOpen = 3; // not read: no effect
    EXPECT_EQ(recomputed, 0);
    model.status = ""; // equal: no effect
    EXPECT_EQ(recomputed, 0);
    model.status = "New mail";
    model.status = "Error";
    EXPECT_EQ(recomputed, 1);
    EXPECT_EQ(seen, "New mail");
    // Tracking is spent once it has fired; watching further takes a new track() call.
    EXPECT_FALSE(tracking.isActive());

    int cancelledCalls = 0;
    auto cancelled =
        ObservationRegistrar::track([&] { (void)model.recoveredSends.get(); }, [&] { ++cancelledCalls; });
    // Cancelled before any write, so even mutate(), which notifies without comparing, no longer
    // reaches the callback.
    cancelled.cancel();
    model.recoveredSends.mutate([](auto& sends) { sends.insert("b@example.org"); });
    EXPECT_EQ(cancelledCalls, 0);
}

TEST(Observation, ASubscriptionMayOutliveItsRegistrar) {
    ObservationRegistrar::Subscription subscription;
    {
        Model model;
        // The subscription is moved out of the block, and the model with its registrar is
        // destroyed at the closing brace. isActive() tells only whether the subscription was
        // cancelled, so it stays true until cancel().
        subscription = model.status.observe([](Phase) {});
    }
    // The registrar's listeners are gone; cancelling reaches only the subscription's own entry.
    EXPECT_TRUE(subscription.isActive());
    subscription.cancel();
    EXPECT_FALSE(subscription.isActive());
}

// Stamped reads tell whether what a result was made from was written since, and still count as reads of
// the track() around them.
TEST(Observation, StampedReadsHoldUntilAReadPropertyIsWrittenAndReachTheEnclosingTrack) {
    // Two models mean two registrars, and one set of stamps covers reads from both.
    Model model;
    Model other;
    std::optional<ObservationRegistrar::ReadStamps> stamps;
    int fired = 0;
    auto watch = ObservationRegistrar::track(
        [&] {
            stamps = ObservationRegistrar::stampReads([&] {
                (void)model.status.get();
                (void)other.draftToOpen.get();
            });
        },
        [&] { ++fired; });
    const ObservationRegistrar::PropertyKey status = model.status.property();
    // A stamp is the property's write count at the time of the read: 0 for a status that was read
    // but never written. A property that was not read has no stamp at all, which is different from
    // 0.
    EXPECT_EQ(stamps->count(model.registrar, status), 0U);
    EXPECT_EQ(stamps->count(model.registrar, model.draftToOpen.property()), std::nullopt);
    EXPECT_TRUE(stamps->unchangedBesides(model.registrar, {}));

    model.draftToOpen = 3; // not read
    model.status = "";     // equal: no write
    EXPECT_TRUE(stamps->unchangedBesides(model.registrar, {}));
    EXPECT_EQ(fired, 0);

    model.status = "Syncing";
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(model.registrar.writes(status), 1U);
    EXPECT_FALSE(stamps->unchangedBesides(model.registrar, {}));
    // The map names writes to leave out of account, by property and number. The stamp is 0 and the
    // count is now 1, so an allowance of 1 matches, while none or 2 does not.
    EXPECT_TRUE(stamps->unchangedBesides(model.registrar, {{status, 1}}));
    EXPECT_FALSE(stamps->unchangedBesides(model.registrar, {{status, 2}}));

    // A property of another registrar, written.
    other.draftToOpen = 5;
    // The allowance applies to the given registrar alone, so the write to the other model still
    // shows as a change.
    EXPECT_FALSE(stamps->unchangedBesides(model.registrar, {{status, 1}}));
}

} // namespace
} // namespace tolvex
