// Sender brand logos: the cache in the store, the bounded look-ups and the logos the list rows show.
#include "app/app_model.h"
#include "app/ports/logo_rasterizer.h"
#include "net/dns/brand_logo_fetcher.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"

#include <algorithm>

namespace tolvex {

namespace {

// Fills the map of brand logos that list rows read through senderLogo. loadLogos starts one job at
// a time over the first listed messages. The job reads the stored cache once, has senders without
// a verdict judged, then looks up the unchecked domains of verified senders while its allowance
// lasts. Each finished look-up is recorded with or without an image, which keeps later jobs from
// repeating it.
struct CachedLogos {
    std::set<std::string> checked;
    std::map<std::string, Bytes> images;
};

// The fresh rows of the cache; a row's PNG counts only when it still reads as an image.
CachedLogos readCache(MailStore& store, const LogoRasterizer& rasterizer, Timestamp freshAfter) {
    CachedLogos cached;
    std::vector<SenderLogo> rows;
    try {
        rows = store.fetchSenderLogos(freshAfter);
    } catch (const std::exception&) {
        return cached;
    }
    for (SenderLogo& row : rows) {
        // A domain counts as checked even when its image is missing or unreadable, so a fresh row
        // without a logo prevents another look-up.
        cached.checked.insert(row.domain);
        if (row.png && rasterizer.rasterize(*row.png)) {
            cached.images[row.domain] = std::move(*row.png);
        }
    }
    return cached;
}

} // namespace

void AppModel::loadLogos() {
    const std::shared_ptr<MailStore> handle = store.get();
    const std::shared_ptr<NetworkLedger> network = ledger.get();
    // Without a rasteriser nothing could be shown, so nothing is looked up or cached.
    if (!showBrandLogos.get() || logoTask.get() || !environment_.logoRasterizer || !handle || !network) {
        return;
    }
    // The minimum keeps the end iterator inside a list shorter than the limit. The messages are
    // copied because the list can change while the job runs.
    const std::size_t count = std::min(messages->size(), logoMessagesPerJob);
    std::vector<StoredMessage> listed(messages->begin(),
                                      messages->begin() + static_cast<std::ptrdiff_t>(count));
    logoTask = spawn(loop(), logoJob(weak_from_this(), handle, network, std::move(listed)));
}

// A sender not yet judged and one judged false both get no logo. The pointer refers into logos, so
// it must not be kept past a change to that entry.
const std::vector<std::uint8_t>* AppModel::senderLogo(const StoredMessage& message) const {
    if (!showBrandLogos.get() || message.senderVerified != true) {
        return nullptr;
    }
    const std::optional<std::string> domain = addressDomain(message.fromAddress);
    if (!domain) {
        return nullptr;
    }
    const auto found = logos->find(*domain);
    return found == logos->end() ? nullptr : &found->second;
}

Task<void> AppModel::logoJob(std::weak_ptr<AppModel> weak, std::shared_ptr<MailStore> store,
                             std::shared_ptr<NetworkLedger> ledger, std::vector<StoredMessage> messages) {
    // From here the job holds the model strongly until it ends, so references into its environment
    // stay usable across the waits.
    const std::shared_ptr<AppModel> model = weak.lock();
    if (!model) {
        co_return;
    }
    const std::shared_ptr<LogoRasterizer> rasterizer = model->environment().logoRasterizer;

    if (!model->logosLoaded.get()) {
        const Timestamp freshAfter = model->now() - logoCacheLifetime;
        auto read = [store, rasterizer, freshAfter] { return readCache(*store, *rasterizer, freshAfter); };
        CachedLogos cached = co_await onExecutor(std::move(read));
        model->logoDomainsChecked = std::move(cached.checked);
        // Cached images are merged into the map, so logos already there for other domains stay.
        model->logos.mutate([&](auto& shown) {
            for (auto& [domain, png] : cached.images) {
                shown[domain] = std::move(png);
            }
        });
        model->logosLoaded = true;
    }

    std::vector<std::pair<std::int64_t, std::string>> unverified;
    for (const StoredMessage& message : messages) {
        // This tests for a missing verdict. A sender already judged false has one and is not
        // judged again.
        if (!message.senderVerified && message.id) {
            unverified.emplace_back(*message.id, message.fromAddress);
        }
    }
    std::int64_t examined = 0;
    if (!unverified.empty()) {
        std::map<std::string, std::string> receivingServers;
        for (const AccountConfig& account : model->accounts.get()) {
            if (const std::optional<std::string> identifier =
                    model->receivingServerIdentifier(account.email)) {
                receivingServers[account.email] = *identifier;
            }
        }
        const std::int64_t judged =
            co_await verifySenders(std::move(unverified), store, std::move(receivingServers));
        examined = judged;
    }
    if (examined >= 1) {
        std::vector<std::int64_t> ids;
        for (const StoredMessage& message : messages) {
            if (message.id) {
                ids.push_back(*message.id);
            }
        }
        // The copies in messages still lack the new verdicts, so they are read again from the
        // store. If that fails, the old copies are used and newly verified senders get no look-up
        // in this job.
        auto refetch = [store, ids] { return store->fetchMessagesByID(ids); };
        try {
            std::vector<StoredMessage> fresh = co_await onExecutor(std::move(refetch));
            messages = std::move(fresh);
        } catch (const std::exception&) {
        }
    }

    // The set reduces many messages from one domain to a single look-up.
    std::set<std::string> domains;
    for (const StoredMessage& message : messages) {
        if (message.senderVerified == true) {
            if (std::optional<std::string> domain = addressDomain(message.fromAddress)) {
                domains.insert(std::move(*domain));
            }
        }
    }
    for (const std::string& checked : model->logoDomainsChecked.get()) {
        domains.erase(checked);
    }

    const auto& lookup = model->environment().logoLookup;
    const BrandLogoFetcher fetcher(ledger);
    for (const std::string& domain : domains) {
        // Tested before each look-up, since the setting can be switched off during the waits. With
        // 2 look-ups left and 3 domains, the third stays unchecked.
        if (isTaskCancelled() || !model->showBrandLogos.get() || model->logoLookupsLeft.get() <= 0) {
            break;
        }
        // Taken off before the look-up, so one that finds nothing costs as much as one that finds
        // a logo.
        model->logoLookupsLeft = model->logoLookupsLeft.get() - 1;
        const Timestamp now = model->now();
        std::optional<Bytes> image;
        if (lookup) {
            std::optional<Bytes> found = co_await lookup(domain, now);
            image = std::move(found);
        } else {
            std::optional<Bytes> found = co_await fetcher.fetch(domain, now);
            image = std::move(found);
        }
        std::optional<Bytes> png;
        if (image) {
            auto render = [model, image] { return model->logoPNG(*image); };
            std::optional<Bytes> rendered = co_await onExecutor(std::move(render));
            png = std::move(rendered);
        }
        // A result that arrives after cancellation or after logos were switched off is neither
        // saved nor shown, and its domain stays unchecked.
        if (isTaskCancelled() || !model->showBrandLogos.get()) {
            break;
        }
        try {
            // Saved even without an image, so that readCache later finds the domain as checked. If
            // saving fails, the domain still counts as checked in memory.
            store->saveSenderLogo(SenderLogo(domain, png, model->now()));
        } catch (const std::exception&) {
        }
        model->logoDomainsChecked.mutate([&](auto& checked) { checked.insert(domain); });
        if (png) {
            model->logos.mutate([&](auto& shown) { shown[domain] = std::move(*png); });
        }
    }

    // The verdicts were written for rows already on screen, so the list is read again to show
    // them.
    if (examined >= 1) {
        model->reloadMessageList(false);
    }
    // Clears the handle just when it is still this job's own, so a job that ends late does not
    // wipe out the handle of a newer one.
    if (model->logoTask.get() == currentTask()) {
        model->logoTask = TaskHandle();
    }
}

} // namespace tolvex
