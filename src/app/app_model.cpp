/*
 * Builds the application model, ties some settings to the properties that mirror them, and holds
 * helpers shared by the model's other operations. make() constructs the object and only then
 * installs the assignment effects; from then on, writing a mirrored property also saves it.
 * Services given in the environment come before the built-in defaults. Questions about a folder's
 * sync turn a closed store or a store error into an answer instead of an exception, and failed
 * settings writes are logged while the property keeps its new value.
 */
#include "app/app_model.h"

#include "app/failure_text.h"

#include "app/accounts/accounts_file.h"
#include "app/accounts/build_settings.h"
#include "app/ports/logo_rasterizer.h"
#include "app/receiving_server_rule.h"
#include "app/temporary_attachments.h"
#include "platform/ascii_text.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "privacy/stored_body_text.h"
#include "store/mail_store.h"
#include "store/text/sign_in_mail.h"
#include "sync/account_syncer.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <spdlog/fmt/fmt.h>
#include <string_view>

namespace tolvex {

namespace {

// Holds one JSON object from account id to identifier.
constexpr const char* receivingServersKey = "receivingServerIdentifiers";

int roleRank(const std::optional<std::string>& role) {
    static constexpr std::array<std::string_view, 8> ranked = {"inbox",   "flagged", "drafts", "sent",
                                                               "archive", "all",     "junk",   "trash"};
    if (role) {
        for (std::size_t rank = 0; rank < ranked.size(); ++rank) {
            if (*role == ranked[rank]) {
                return static_cast<int>(rank);
            }
        }
    }
    // Equal to the length of `ranked`, so folders with no role or an unknown one sort after trash.
    // Adding a role to the array means raising this number too.
    return 8;
}

} // namespace

std::string AppModel::Sender::id() const {
    // Leaves the display name out and ignores case, so two senders that operator< keeps apart can
    // share one id.
    return accountID + "|" + lowercasedASCII(address.address);
}

bool AppModel::Sender::operator<(const Sender& other) const {
    return std::tie(accountID, address.name, address.address) <
           std::tie(other.accountID, other.address.name, other.address.address);
}

std::shared_ptr<AppModel> AppModel::make(Environment environment) {
    std::shared_ptr<AppModel> model(new AppModel(std::move(environment)));
    // The effects need weak_from_this(), which is empty until a shared pointer owns the model, so
    // they cannot be installed in the constructor.
    model->installEffects();
    model->installSelectionEffects();
    return model;
}

// GCC 12 reports the empty optional selection's FolderRef as maybe used uninitialized when the sanitizer
// build moves it into its property: a false report from inside std::optional's move constructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
AppModel::AppModel(Environment environment)
    : environment_(std::move(environment)),
      keychain_(environment_.secrets ? Keychain(environment_.secrets) : Keychain::system()) {
    // Must come before the reads below, because defaults() dereferences this pointer. Those first
    // assignments save nothing back, as no effect is installed yet.
    if (!environment_.defaults) {
        environment_.defaults = &UserDefaults::standard();
    }
    showBrandLogos = defaults().boolForKey("showBrandLogos");
    loadVerifiedImages = defaults().boolForKey("loadVerifiedImages");
    aiConfig = loadAIConfig(defaults());
}
#pragma GCC diagnostic pop

AppModel::~AppModel() = default;

void AppModel::installEffects() {
    // The callbacks belong to properties of the model itself; a strong pointer in them would keep
    // the model alive forever.
    const std::weak_ptr<AppModel> weak = weak_from_this();
    aiConfig.onAssign([weak](const AIConfig&, const AIConfig& now) {
        if (const auto model = weak.lock()) {
            saveAIConfig(model->defaults(), now);
        }
    });
    loadVerifiedImages.onAssign([weak](bool, bool now) {
        if (const auto model = weak.lock()) {
            try {
                model->defaults().set("loadVerifiedImages", now);
            } catch (const std::exception& error) {
                Log::warning(fmt::format("Could not save the image setting: {}", error.what()));
            }
        }
    });
    showBrandLogos.onAssign([weak](bool, bool now) {
        const auto model = weak.lock();
        if (!model) {
            return;
        }
        try {
            model->defaults().set("showBrandLogos", now);
        } catch (const std::exception& error) {
            Log::warning(fmt::format("Could not save the logo setting: {}", error.what()));
        }
        if (now) {
            model->loadLogos();
            return;
        }
        // Switching off drops all that a logo run left behind: the task, the images, the domains
        // already checked and the loaded mark, then the stored logos. Leaving the checked domains
        // would make a later switch-on remember look-ups whose images are gone. A store error is
        // ignored, since the images in memory are already cleared.
        model->logoTask->cancel();
        model->logoTask = TaskHandle();
        model->logos = {};
        model->logoDomainsChecked = {};
        model->logosLoaded = false;
        if (const std::shared_ptr<MailStore> store = model->store.get()) {
            try {
                store->clearSenderLogos();
            } catch (const std::exception&) {
            }
        }
    });
    installSearchEffects();
    previewURL.onAssign(
        [](const std::optional<std::filesystem::path>& old, const std::optional<std::filesystem::path>& now) {
            // Closing the preview or moving to another file deletes the old temporary copy.
            // Assigning the same path again must not, because the file is still shown.
            if (old && old != now) {
                TemporaryAttachments::removeTemporaryAttachment(*old);
            }
        });
}

Timestamp AppModel::now() const {
    return environment_.clock ? environment_.clock() : currentTimestamp();
}

std::shared_ptr<LedgeredHTTP::Configuration> AppModel::httpConfiguration() const {
    if (environment_.httpConfiguration) {
        return environment_.httpConfiguration();
    }
    return std::make_shared<LedgeredHTTP::Configuration>();
}

std::optional<std::string> AppModel::buildValue(const std::string& key) const {
    if (!environment_.buildValue) {
        return infoPlistValue(key);
    }
    // An injected value is raw and needs the usability rule here; infoPlistValue above has already
    // applied it.
    const std::optional<std::string> raw = environment_.buildValue(key);
    return raw ? usableBuildValue(*raw) : std::nullopt;
}

int AppModel::followUpDaysSetting() const {
    const long long days = defaults().integerForKey("followUpDays");
    // The whole chain of comparisons is the condition, so 5 gives 5 while 4 gives 3.
    return days == 2 || days == 3 || days == 5 || days == 7 ? static_cast<int>(days) : 3;
}

bool AppModel::isGoogleSignInAvailable() {
    // Being static, this asks the compiled-in values directly and does not see an injected
    // `buildValue`.
    return infoPlistValue("TolvexGoogleClientID").has_value();
}

std::string AppModel::currentLanguageName() {
    const icu::Locale& current = icu::Locale::getDefault();
    std::string code = current.getLanguage();
    if (code.empty()) {
        code = "en";
    }
    icu::UnicodeString name;
    // Only the language code is named, without region or script: a Canadian French locale has the
    // code "fr", is named "français" and ends as "Français".
    icu::Locale(code.c_str()).getDisplayLanguage(current, name);
    std::string text;
    name.toUTF8String(text);
    // ICU gives back the code itself when it has no name for the language.
    if (text.empty() || text == code) {
        return "English";
    }
    // Upper-cases the first UTF-16 unit by the locale's own rules; the rest is appended unchanged.
    icu::UnicodeString first = name.tempSubString(0, 1);
    first.toUpper(current);
    std::string capitalised;
    first.append(name.tempSubString(1)).toUTF8String(capitalised);
    return capitalised;
}

bool AppModel::isSearching() const {
    return !trimmedSearchText().empty();
}

std::string AppModel::trimmedSearchText() const {
    return std::string(trimmedASCII(searchText.get(), " \t"));
}

bool AppModel::isListLoading() const {
    // With rows on screen, a search running or no account configured, there is no first sync to
    // wait for.
    if (!messages->empty() || isSearching() || accounts->empty()) {
        return false;
    }
    // For a selected folder the stored flag decides. With none selected, the list counts as
    // loading until the first account has a runtime.
    return selectedFolder->has_value() ? folderAwaitingFirstSync.get() : runtimes->empty();
}

std::vector<std::pair<std::string, std::string>> AppModel::allInboxKeys() const {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const AccountConfig& account : accounts.get()) {
        // An account whose inbox is not known yet is skipped, so the result can be shorter than
        // `accounts`; it follows that list's order.
        if (const std::optional<FolderRef> inbox = inboxFolderRef(account.email)) {
            keys.emplace_back(account.email, inbox->name);
        }
    }
    return keys;
}

bool AppModel::folderNeverSynced(const std::string& account, const std::string& mailbox) const {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        // Every unclear case here answers true: no store, no record of the folder, or a failed
        // read.
        return true;
    }
    try {
        const std::optional<StoredFolder> folder = handle->fetchFolder(account, mailbox);
        return !folder || !folder->lastSyncedAt;
    } catch (const std::exception&) {
        return true;
    }
}

bool AppModel::awaitsFirstSync(const std::optional<FolderRef>& ref) const {
    if (!ref) {
        return false;
    }
    switch (ref->kind) {
    case FolderRef::Kind::allInboxes: {
        const auto keys = allInboxKeys();
        // any_of over no keys would be false, so the empty case is tested apart: without a known
        // inbox the first sync is still ahead. Otherwise one unsynced inbox is enough.
        return keys.empty() || std::any_of(keys.begin(), keys.end(), [this](const auto& key) {
                   return folderNeverSynced(key.first, key.second);
               });
    }
    case FolderRef::Kind::folder:
        return folderNeverSynced(ref->account, ref->name);
    default:
        return false;
    }
}

std::optional<AccountConfig> AppModel::findAccount(const std::string& accountID) const {
    for (const AccountConfig& account : accounts.get()) {
        // The account id is its e-mail address, compared exactly. The caller gets a copy, so
        // changing it does not touch `accounts`.
        if (account.email == accountID) {
            return account;
        }
    }
    return std::nullopt;
}

std::pair<int, std::string> AppModel::folderSortKey(const StoredFolder& folder) {
    std::string name;
    // Root-locale lower-casing keeps the order independent of the user's language; Turkish rules
    // would turn "I" into a dotless i. The pair compares rank first, so a folder without a role
    // sorts after trash whatever its name.
    icu::UnicodeString::fromUTF8(folder.name).toLower(icu::Locale::getRoot()).toUTF8String(name);
    return {roleRank(folder.role), name};
}

std::map<FolderKey, std::vector<StoredMessage>>
AppModel::groupByFolder(const std::vector<StoredMessage>& messages) {
    std::map<FolderKey, std::vector<StoredMessage>> groups;
    for (const StoredMessage& message : messages) {
        // The first message of a folder creates its group; within a group the input order is kept.
        groups[FolderKey{message.accountID, message.mailbox}].push_back(message);
    }
    return groups;
}

std::optional<std::string> AppModel::extractSignInCode(const StoredMessage& message, const StoredBody& body) {
    const std::string text = storedBodyText(body);
    // The mail must first be recognised as sign-in mail, so extractCode is not asked about
    // ordinary messages.
    if (!SignInMail::isSignInMail(message.subject, "", text)) {
        return std::nullopt;
    }
    return SignInMail::extractCode(message.subject, text);
}

void AppModel::answerNothingFound(const std::string& turnID, const std::vector<ChatPlan::Source>& sources) {
    // The hint about the server search fits only a plan whose single source is the search; mixed
    // or empty plans get the general answer.
    const bool searchOnly = sources.size() == 1 && sources.front() == ChatPlan::Source::search;
    updateTurn(turnID, [searchOnly](AskTurn& turn) {
        turn.answer = searchOnly ? "Nothing in the mail on this computer matches that. Try other words, or "
                                   "use the search field first: it also looks on the server."
                                 : "Nothing there right now.";
    });
}

std::optional<std::string> AppModel::addressDomain(const std::string& address) {
    const std::string lower = lowercasedASCII(address);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= lower.size()) {
        const std::size_t at = std::min(lower.find('@', start), lower.size());
        if (at > start) {
            pieces.push_back(lower.substr(start, at - start));
        }
        start = at + 1;
    }
    if (pieces.size() == 2 && pieces[1].find('.') != std::string::npos) {
        return pieces[1];
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> AppModel::logoPNG(const std::vector<std::uint8_t>& image) const {
    if (!environment_.logoRasterizer) {
        return std::nullopt;
    }
    return environment_.logoRasterizer->rasterize(image);
}

bool AppModel::isAuthenticationFailure(const std::string& description) {
    // Phrases must be written in lower case, because they are searched for in the lowered text. A
    // match anywhere in the description counts.
    static constexpr std::array<std::string_view, 6> phrases = {
        "authenticationfailed",  "invalid credentials", "invalid login",
        "authentication failed", "invalid_grant",       "signed out"};
    const std::string lower = lowercasedASCII(description);
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

bool AppModel::isAuthenticationFailure(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to reach the text behind the pointer, which must not be null.
        // Anything not derived from std::exception counts as another kind of failure.
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return isAuthenticationFailure(std::string(thrown.what()));
    } catch (...) {
        return false;
    }
}

std::filesystem::path AppModel::accountsFile() const {
    return environment_.dataFolder / AccountsFile::fileName;
}

void AppModel::saveAccountList(const std::vector<AccountConfig>& list) {
    const AccountsFile::Saved saved = AccountsFile(accountsFile()).save(list);
    // Reached only after the new list is written, as save() throws otherwise. The message names
    // the kept file without its folder.
    if (saved.movedAside) {
        lastError = "The accounts file could not be read; it was kept as " +
                    saved.movedAside->filename().string() + " and replaced.";
    }
}

std::optional<std::string> AppModel::receivingServerIdentifier(const std::string& accountID) const {
    const std::optional<nlohmann::json> stored = defaults().value(receivingServersKey);
    if (!stored || !stored->is_object()) {
        return std::nullopt;
    }
    const auto found = stored->find(accountID);
    // Another JSON type under the account reads as no identifier, so the next adoption writes over
    // it.
    if (found == stored->end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

void AppModel::adoptReceivingServer(const std::string& accountID,
                                    const std::vector<ReceivingServerRule::Sample>& newest) {
    // An account without a runtime adopts nothing, not even the stored setting.
    const auto runtime = runtimes->find(accountID);
    if (runtime == runtimes->end()) {
        return;
    }
    const std::vector<ReceivingServerRule::Sample>& samples = newest;
    const std::optional<std::string> identifier = ReceivingServerRule::infer(samples);
    if (!identifier) {
        return;
    }
    // Skips the settings write while the identifier stays the same.
    if (identifier != receivingServerIdentifier(accountID)) {
        // The object is read whole and written back with one entry changed, so other accounts keep
        // theirs. A stored value that is no object is replaced by a fresh one.
        nlohmann::json all = defaults().value(receivingServersKey).value_or(nlohmann::json::object());
        if (!all.is_object()) {
            all = nlohmann::json::object();
        }
        all[accountID] = *identifier;
        try {
            defaults().set(receivingServersKey, all);
        } catch (const std::exception& error) {
            Log::warning(
                fmt::format("Could not save the server identifier of {}: {}", accountID, error.what()));
        }
    }
    // Checked apart from the setting: a syncer made later may lack an identifier already stored.
    // It also receives the identifier when the write above failed.
    if (runtime->second->syncer && runtime->second->syncer->receivingServer() != *identifier) {
        runtime->second->syncer->setReceivingServer(*identifier);
    }
}

std::string_view toRaw(AppModel::ImageState state) {
    switch (state) {
    case AppModel::ImageState::blocked:
        return "blocked";
    case AppModel::ImageState::loadedOnce:
        return "loadedOnce";
    case AppModel::ImageState::loadedForSender:
        return "loadedForSender";
    case AppModel::ImageState::senderNotVerified:
        return "senderNotVerified";
    case AppModel::ImageState::loadedVerified:
        return "loadedVerified";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new state is not handled.
    return "blocked";
}

void AppModel::showFailure(const std::exception_ptr& failure, const std::string& fallback) {
    lastError = failureText(failure, fallback);
    status = std::string("Error");
}

} // namespace tolvex
