// The state of the full-screen terminal client over the one AppModel: which pane takes the movement keys,
// how keys are read, the sidebar cursor, the list's first row, the reader's scroll, a one-line notice, the
// message being written and where the terminal cursor goes. The model keeps everything else.
//
// Made once through make() and held by a shared pointer; lives on the model's loop thread, where every
// operation runs. handleKey never waits: writing and sending run as tasks on the model's loop that hold
// the interface weakly. Drawing (render) also keeps the cursor, the list's first row and the scroll in
// range, and sets `cursor`.
#pragma once

#include "app/folder_ref.h"
#include "content/compose_factory.h"
#include "platform/async/task.h"
#include "store/records/stored_body.h"
#include "store/records/stored_message.h"
#include "tui/canvas.h"
#include "tui/compose_state.h"
#include "tui/key.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvex {

class AppModel;

class TerminalUI : public std::enable_shared_from_this<TerminalUI> {
public:
    enum class Focus { sidebar, list, reader };

    struct Mode {
        enum class Kind { search, confirm, normal, help };
        Kind kind = Kind::normal;
        // The text typed so far (search) or the question (confirm); empty otherwise.
        std::string text;

        static Mode search(std::string typed) { return {Kind::search, std::move(typed)}; }
        static Mode confirm(std::string question) { return {Kind::confirm, std::move(question)}; }
        static Mode normal() { return {Kind::normal, {}}; }
        static Mode help() { return {Kind::help, {}}; }

        bool operator==(const Mode&) const = default;
    };

    struct SidebarItem {
        struct Kind {
            enum class Case { folder, account, header };
            Case kind = Case::header;
            // For `folder`.
            FolderRef folder;
            // For `account`: the account's id, its e-mail address.
            std::string account;

            bool operator==(const Kind&) const = default;
        };

        Kind kind;
        std::string title;
        // Shown when at least 1.
        std::int64_t count = 0;
        int indent = 0;

        bool isHeader() const { return kind.kind == Kind::Case::header; }
        bool operator==(const SidebarItem&) const = default;
    };

    // The notice of a message handed to the outbox; it goes with the undo offer.
    static constexpr const char* sendingNotice = "Sending in 10 seconds · z to undo";

    static std::shared_ptr<TerminalUI> make(std::shared_ptr<AppModel> model);
    TerminalUI(const TerminalUI&) = delete;
    TerminalUI& operator=(const TerminalUI&) = delete;

    AppModel& model() const { return *model_; }

    Focus focus = Focus::list;
    Mode mode = Mode::normal();
    int sidebarIndex = 0;
    int readerScroll = 0;
    int listTop = 0;
    std::optional<std::string> notice;
    std::optional<ComposeState> composing;
    std::optional<std::pair<int, int>> cursor;
    bool quitAsked = false;

    // Called when a frame should be drawn at once (the compose screen has opened). Set by the run loop.
    std::function<void()> redraw;
    // The moment the list's dates are told against; the current time when unset.
    std::function<Timestamp()> clock;

    // --- State and keys (terminal_ui.cpp) ---

    // Acts on one key; false when the user quits.
    bool handleKey(const Key& key);
    std::vector<SidebarItem> sidebarItems() const;
    bool isSelectedItem(const SidebarItem& item) const;
    std::optional<int> selectedListIndex() const;
    void moveSidebar(int step);
    void openSidebarItem();
    void moveSelection(int step);
    void selectRow(std::int64_t rowID);
    void ensureSelection();
    void resetAfterAction();
    void startCompose(ComposeFactory::Kind kind);
    // Withdraws the model's undo offer once its window has passed, as the window app's undo bar does, so
    // that the footer, "z" and the quit warning never speak of a change or message long gone out. The
    // window runs from the first call that sees the offer; the run loop calls this before every frame.
    void withdrawExpiredUndoOffer();

    // --- Writing (terminal_ui_compose.cpp) ---

    // Prefills through the model and opens the compose screen; nothing when the model gives no message.
    static Task<void> openCompose(std::weak_ptr<TerminalUI> ui, std::optional<ComposeFactory::Kind> kind);
    // Opens the compose screen on a prefilled message and draws a frame at once.
    void openPrefilled(std::optional<ComposeFactory::Kind> kind, OutgoingMessage message,
                       std::string accountID);
    void handleComposeKey(const Key& key);
    void handleConfirmKey(const Key& key);
    static Task<void> sendComposed(std::weak_ptr<TerminalUI> ui, ComposeState state);
    static Task<void> saveComposed(std::weak_ptr<TerminalUI> ui, ComposeState state);
    void drawCompose(Canvas& canvas, int x, int y, int width, int height);

    // --- Drawing (terminal_ui_draw.cpp) ---

    static const std::vector<std::string>& helpLines();
    Canvas render(int width, int height);
    void drawSidebar(Canvas& canvas, int x, int y, int width, int height);
    void drawList(Canvas& canvas, int x, int y, int width, int height);
    void drawReader(Canvas& canvas, int x, int y, int width, int height);
    void drawFooter(Canvas& canvas, int row, int width) const;
    void drawHelp(Canvas& canvas, int width, int height) const;
    // Oldest first; a message without a date counts as the earliest; equal dates keep their order.
    static std::vector<StoredMessage> sortByDate(std::vector<StoredMessage> messages);

private:
    explicit TerminalUI(std::shared_ptr<AppModel> model);

    void handleSearchKey(const Key& key);
    void reopenComposed(ComposeState state);
    void handleCommand(const Key& key);
    void selectFirst();
    void selectLast();
    void scrollReader(int lines);
    // Starts a task on the model's loop.
    void start(Task<void> task);

    std::shared_ptr<AppModel> model_;
    // The text of a body as the reader shows it; an HTML body's plain text is kept for the messages of
    // the last frame, as converting a large one on every frame would slow every key.
    std::string readerText(std::int64_t rowID, const StoredBody& body);

    struct PlainText {
        std::size_t htmlHash = 0;
        std::string text;
    };
    std::map<std::int64_t, PlainText> plainTexts_;
    std::map<std::int64_t, PlainText> plainTextsShown_;
    // Pages back through the model once the cursor is on the last listed message.
    void loadOlderAtEnd();
    // The model's status line as it stood at the last key: a status is shown until the next key, like a
    // notice, and again only once the model says something else.
    std::string dismissedStatus_;
    // The undo offer seen last and when it was first seen.
    std::optional<std::pair<std::string, Timestamp>> seenOffer_;
    // Where the selected row was found last: it is looked at first, as a long list is searched on every
    // key and frame.
    mutable std::size_t selectedIndexHint_ = 0;
    // The reader's last date line and its moment: a date formatter costs much to make, and a frame is
    // drawn for every change.
    std::optional<std::pair<std::chrono::sys_seconds, std::string>> readerDate_;
    const std::string& readerDate(std::chrono::sys_seconds moment);
};

} // namespace tolvex
