// Sender brand logos in the model: the bounded look-ups, the 30-day cache and the logos rows show, with a
// fake fetcher, rasteriser and clock.
#include "app/model_fixture.h"
#include "app/ports/logo_rasterizer.h"
#include "store/mail_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Reads "svg:..." and "png:..." data as images; anything else is no image.
class FakeRasterizer final : public LogoRasterizer {
public:
    // Swaps the four-character prefix, so "svg:shop.example" becomes "png:shop.example" and a test
    // can tell from the bytes which domain a logo came from.
    std::optional<Bytes> rasterize(const Bytes& image) const override {
        const std::string text(image.begin(), image.end());
        if (text.starts_with("svg:") || text.starts_with("png:")) {
            return bytes("png:" + text.substr(4));
        }
        return std::nullopt;
    }
};

// The brand-logo look-up: an SVG for every domain but those listed as without one.
struct FakeFetcher {
    // Domains answered with no data at all. This is tested before brokenImage, so a domain in both
    // sets has no logo.
    std::set<std::string> withoutLogo;
    // Domains answered with "gif:" data, which FakeRasterizer refuses: the look-up succeeds but
    // the image is unusable.
    std::set<std::string> brokenImage;
    // Called on the model's loop with each domain asked for.
    std::function<void(const std::string&)> onAsk;
    std::vector<std::string> asked;
    std::mutex mutex;

    // Takes the data by value, so it lives in the coroutine's own frame until the task is awaited.
    static Task<std::optional<Bytes>> answer(std::optional<Bytes> data) { co_return data; }

    // The lambda is no coroutine itself: a domain is recorded when the look-up is called, not when
    // its task is awaited. It holds a plain pointer to this fetcher, which must outlive each model
    // using it.
    std::function<Task<std::optional<Bytes>>(std::string, Timestamp)> lookup() {
        return [this](std::string domain, Timestamp) {
            // Runs before the lock is taken, so the callback may change the model or call take()
            // without blocking on the mutex.
            if (onAsk) {
                onAsk(domain);
            }
            const std::lock_guard lock(mutex);
            asked.push_back(domain);
            if (withoutLogo.contains(domain)) {
                return answer(std::nullopt);
            }
            return answer(bytes((brokenImage.contains(domain) ? "gif:" : "svg:") + domain));
        };
    }
    // Empties the record as it returns it, so each check sees only the look-ups since the one
    // before.
    std::vector<std::string> take() {
        const std::lock_guard lock(mutex);
        return std::exchange(asked, {});
    }
};

// The verdict has three states: true, false, and nullopt for a sender not judged yet.
StoredMessage verifiedFrom(const std::string& address, std::optional<bool> verified = true) {
    StoredMessage message;
    message.accountID = "me@example.org";
    message.mailbox = "INBOX";
    message.fromAddress = address;
    message.senderVerified = verified;
    return message;
}

// The order of the members matters: model is initialised by make(), which already uses the fetcher
// and the clock, so both must be declared before it. They are also destroyed after it.
struct LogoFixture : ModelFixture {
    FakeFetcher fetcher;
    std::shared_ptr<Timestamp> clock = std::make_shared<Timestamp>(Timestamp(std::chrono::hours(24 * 20000)));
    std::shared_ptr<AppModel> model = make(true);

    // Each call makes a new model over the same folder, settings and loop, which stands for
    // another run of the app: the look-up allowance starts afresh while the stored logos remain.
    std::shared_ptr<AppModel> make(bool withRasterizer) {
        AppModel::Environment environment = makeModel()->environment();
        if (withRasterizer) {
            environment.logoRasterizer = std::make_shared<FakeRasterizer>();
        }
        environment.logoLookup = fetcher.lookup();
        // The closure shares the time value and reads it at each call, without holding on to the
        // fixture.
        const std::shared_ptr<Timestamp> now = clock;
        environment.clock = [now] { return *now; };
        const auto made = AppModel::make(environment);
        // The store has to be open before a test reaches for model->store or starts a logo job.
        runToEnd(loop, AppModel::openStore(made));
        return made;
    }

    // Lists the messages and lets the logo job run to its end.
    void show(AppModel& shown, std::vector<StoredMessage> listed) {
        shown.messages = std::move(listed);
        shown.loadLogos();
        // An empty logoTask is the sign that the job has ended.
        loop.runUntil([&] { return !shown.logoTask.get(); });
    }

    // Unlike show(), this leaves it to the write of the setting to start the job, so the messages
    // must be in place before it.
    void turnOn(AppModel& shown, std::vector<StoredMessage> listed) {
        shown.messages = std::move(listed);
        shown.showBrandLogos = true;
        loop.runUntil([&] { return !shown.logoTask.get(); });
    }

    std::map<std::string, SenderLogo> cache() {
        std::map<std::string, SenderLogo> rows;
        // Passes the epoch as the time limit, far earlier than the check times the tests write, so
        // old rows are included too.
        for (const SenderLogo& row : model->store.get()->fetchSenderLogos(Timestamp())) {
            rows[row.domain] = row;
        }
        return rows;
    }
};

// The padding makes text order equal number order below 100: "brand03" sorts before "brand10".
std::string domainNumber(int number) {
    return "brand" + std::string(number < 10 ? "0" : "") + std::to_string(number) + ".example";
}

TEST(ModelLogos, SixtyLookUpsPerRunAndTheSixtyFirstDomainWaitsForTheNextRun) {
    LogoFixture fixture;
    std::vector<StoredMessage> listed;
    // Listed from 69 down to 0, while the look-ups are expected from 0 upwards: domains are asked
    // in sorted order, not in list order.
    for (int number = 69; number >= 0; --number) {
        listed.push_back(verifiedFrom("news@" + domainNumber(number)));
    }
    fixture.fetcher.withoutLogo = {domainNumber(3)};
    fixture.turnOn(*fixture.model, listed);

    std::vector<std::string> expected;
    for (int number = 0; number < 60; ++number) {
        expected.push_back(domainNumber(number));
    }
    EXPECT_EQ(fixture.fetcher.take(), expected);
    EXPECT_EQ(fixture.model->logoLookupsLeft.get(), 0);
    // Sixty domains were asked and one has no logo, so 59 can be shown. The cache still holds 60
    // rows, because the answer "no logo" is stored as well.
    EXPECT_EQ(fixture.model->logos->size(), 59u);
    EXPECT_EQ(fixture.model->logos->at(domainNumber(0)), bytes("png:" + domainNumber(0)));
    EXPECT_EQ(fixture.cache().size(), 60u);
    EXPECT_FALSE(fixture.cache().at(domainNumber(3)).png.has_value());
    EXPECT_EQ(fixture.cache().at(domainNumber(0)).checkedAt, *fixture.clock);

    // Another list reload in the same run asks nothing more.
    fixture.show(*fixture.model, listed);
    EXPECT_TRUE(fixture.fetcher.take().empty());

    // The next run asks for the rest only.
    const auto next = fixture.make(true);
    fixture.turnOn(*next, listed);
    EXPECT_EQ(fixture.fetcher.take().size(), 10u);
    EXPECT_EQ(next->logoLookupsLeft.get(), 50);
    EXPECT_EQ(next->logos->size(), 69u);
}

TEST(ModelLogos, CachedRowsCountForThirtyDaysAndTheCacheIsReadOncePerRun) {
    LogoFixture fixture;
    const Timestamp now = *fixture.clock;
    MailStore& store = *fixture.model->store.get();
    // Written before logos are turned on, because the first job reads the cache. At 29 days a row
    // still counts, at 31 it is asked again. A row without a logo, or with bytes the rasteriser
    // refuses, also counts as an answer and is not asked again.
    store.saveSenderLogo(SenderLogo("fresh.example", bytes("png:fresh"), now - 24h * 29));
    store.saveSenderLogo(SenderLogo("stale.example", bytes("png:stale"), now - 24h * 31));
    store.saveSenderLogo(SenderLogo("none.example", std::nullopt, now - 24h));
    store.saveSenderLogo(SenderLogo("broken.example", bytes("not an image"), now - 24h));

    fixture.turnOn(*fixture.model, {verifiedFrom("a@fresh.example"), verifiedFrom("b@stale.example"),
                                    verifiedFrom("c@none.example"), verifiedFrom("d@broken.example"),
                                    verifiedFrom("e@new.example"), verifiedFrom("f@NEW.example")});
    // The two spellings of new.example lead to a single look-up.
    EXPECT_EQ(fixture.fetcher.take(), (std::vector<std::string>{"new.example", "stale.example"}));
    EXPECT_EQ(fixture.model->logos->at("fresh.example"), bytes("png:fresh"));
    // The bytes are those of the new look-up; the stored row said "png:stale".
    EXPECT_EQ(fixture.model->logos->at("stale.example"), bytes("png:stale.example"));
    EXPECT_FALSE(fixture.model->logos->contains("none.example"));
    EXPECT_FALSE(fixture.model->logos->contains("broken.example"));
    EXPECT_EQ(fixture.cache().at("stale.example").checkedAt, now);
    EXPECT_TRUE(fixture.model->logosLoaded.get());

    // A row written behind the model's back is not seen in this run: the cache was read once.
    store.saveSenderLogo(SenderLogo("later.example", bytes("png:cached"), now));
    fixture.show(*fixture.model, {verifiedFrom("g@later.example")});
    // Had the cache been read again, nothing would be asked and the logo would be "png:cached".
    EXPECT_EQ(fixture.fetcher.take(), (std::vector<std::string>{"later.example"}));
    EXPECT_EQ(fixture.model->logos->at("later.example"), bytes("png:later.example"));
}

TEST(ModelLogos, OnlyVerifiedSendersWithALogoDomainGetALogoAndOnlyWhileLogosAreOn) {
    LogoFixture fixture;
    AppModel& model = *fixture.model;
    const std::vector<StoredMessage> listed = {
        verifiedFrom("news@shop.example"),
        verifiedFrom("deals@SHOP.example"),
        verifiedFrom("x@unverified.example", false),
        verifiedFrom("y@unknown.example", std::nullopt),
        verifiedFrom("z@localhost"),
        verifiedFrom("a@b@two-ats.example"),
        verifiedFrom("a@@lone.example"),
    };
    // Calls the loader directly, to show that it checks the setting itself.
    fixture.show(model, listed);
    EXPECT_TRUE(fixture.fetcher.take().empty()) << "logos are off";
    EXPECT_EQ(model.senderLogo(listed[0]), nullptr);

    fixture.turnOn(model, listed);
    EXPECT_EQ(fixture.fetcher.take(), (std::vector<std::string>{"lone.example", "shop.example"}));
    ASSERT_NE(model.senderLogo(listed[0]), nullptr);
    EXPECT_EQ(*model.senderLogo(listed[1]), bytes("png:shop.example"));
    // Stops before index 6: "a@@lone.example" does yield a domain and has a logo.
    for (std::size_t index = 2; index < 6; ++index) {
        EXPECT_EQ(model.senderLogo(listed[index]), nullptr) << listed[index].fromAddress;
    }

    // Off: no logo even for known domains, and the cache is emptied, so turning on asks again.
    model.showBrandLogos = false;
    EXPECT_EQ(model.senderLogo(listed[0]), nullptr);
    EXPECT_TRUE(model.logos->empty());
    EXPECT_TRUE(fixture.cache().empty());
    EXPECT_FALSE(fixture.defaults.boolForKey("showBrandLogos"));
    fixture.turnOn(model, listed);
    EXPECT_EQ(fixture.fetcher.take(), (std::vector<std::string>{"lone.example", "shop.example"}));
    // Turning logos off gives no look-ups back: 60 less two for each of the two rounds leaves 56.
    EXPECT_EQ(model.logoLookupsLeft.get(), 56);
    EXPECT_TRUE(fixture.defaults.boolForKey("showBrandLogos"));
}

TEST(ModelLogos, AnImageTheRasteriserCannotReadIsCachedAsNoLogo) {
    LogoFixture fixture;
    fixture.fetcher.brokenImage = {"odd.example"};
    fixture.turnOn(*fixture.model, {verifiedFrom("a@odd.example")});
    EXPECT_EQ(fixture.fetcher.take(), (std::vector<std::string>{"odd.example"}));
    EXPECT_TRUE(fixture.model->logos->empty());
    // The row exists without an image, which keeps the domain from being asked again while the row
    // is fresh.
    ASSERT_TRUE(fixture.cache().contains("odd.example"));
    EXPECT_FALSE(fixture.cache().at("odd.example").png.has_value());
}

TEST(ModelLogos, TurningLogosOffDuringALookUpStoresNothingForIt) {
    LogoFixture fixture;
    AppModel& model = *fixture.model;
    // Turns logos off in the middle of the job, while the look-up for the second of three domains
    // is being made.
    fixture.fetcher.onAsk = [&](const std::string& domain) {
        if (domain == "b.example") {
            model.showBrandLogos = false;
        }
    };
    fixture.turnOn(model,
                   {verifiedFrom("x@a.example"), verifiedFrom("x@b.example"), verifiedFrom("x@c.example")});
    // The wait in turnOn ends as soon as logoTask is empty, so work still queued on the loop is
    // run here before the checks.
    fixture.loop.runUntilIdle();
    // c.example is never asked. The finished result for a.example is gone too, since turning off
    // empties the cache, and the answer for b.example must not be written afterwards.
    EXPECT_EQ(fixture.fetcher.take(), (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_TRUE(fixture.cache().empty());
    EXPECT_TRUE(model.logos->empty());
    EXPECT_TRUE(model.logoDomainsChecked->empty());
    EXPECT_FALSE(model.logoTask.get());
}

TEST(ModelLogos, WithoutARasteriserNothingIsLookedUpOrCached) {
    LogoFixture fixture;
    const auto terminal = fixture.make(false);
    fixture.turnOn(*terminal, {verifiedFrom("a@shop.example")});
    EXPECT_TRUE(fixture.fetcher.take().empty());
    EXPECT_TRUE(fixture.cache().empty());
    // The allowance is untouched: a job that could not draw a logo spends none of it.
    EXPECT_EQ(terminal->logoLookupsLeft.get(), 60);
}

TEST(ModelLogos, SendersNotYetJudgedAreJudgedFromTheirStoredBodiesFirst) {
    LogoFixture fixture;
    AppModel& model = *fixture.model;
    AccountConfig account;
    account.email = "me@example.org";
    account.username = account.email;
    model.accounts = std::vector<AccountConfig>{account};
    // Names the server whose results count for this account. The key must equal the account's
    // address, and the value the identifier at the start of the header in the raw message below.
    fixture.defaults.set("receivingServerIdentifiers", nlohmann::json{{account.email, "mx.example.org"}});

    MailStore& store = *model.store.get();
    StoredMessage message = verifiedFrom("news@brand.example", std::nullopt);
    message.uid = 1;
    store.saveMessages({message});
    // The message is saved first because the body is tied to it by the row id, which the store
    // hands out.
    const std::int64_t row = *store.fetchMessageByUID(account.email, "INBOX", 1)->id;
    const std::string raw = "Authentication-Results: mx.example.org; dkim=pass header.d=brand.example; "
                            "dmarc=pass header.from=brand.example\r\nFrom: news@brand.example\r\n"
                            "Subject: Hi\r\n\r\nHello\r\n";
    StoredBody body;
    body.messageRowID = row;
    body.raw = bytes(raw);
    store.saveBody(body);

    // Lists the stored copy, which has the row id needed to find its body; the local message has
    // none.
    fixture.turnOn(model, {*store.fetchMessageByUID(account.email, "INBOX", 1)});
    // The verdict is written back to the store, and only a sender judged as verified leads to the
    // look-up checked next.
    EXPECT_EQ(store.fetchMessageByUID(account.email, "INBOX", 1)->senderVerified, true);
    EXPECT_EQ(fixture.fetcher.take(), (std::vector<std::string>{"brand.example"}));
    EXPECT_TRUE(model.logos->contains("brand.example"));
}

} // namespace
} // namespace tolvex::test
