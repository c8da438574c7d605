// One frame of the terminal client, drawn from scratch from the interface's state and the model.
#include "tui/terminal_ui.h"

#include "app/app_model.h"
#include "app/list_date_text.h"
#include "content/local_date_text.h"
#include "content/quoted_text.h"
#include "platform/ascii_text.h"
#include "privacy/mail_html_pipeline.h"
#include "store/text/text_width.h"
#include "tui/byte_count_text.h"
#include "tui/ui_style.h"

#include <algorithm>
#include <chrono>

namespace tolvex {
namespace {

Style dim() {
    return UIStyle::dim();
}
Style bold() {
    return UIStyle::bold();
}
Style colored(Style::Color color) {
    return UIStyle::colored(color);
}
Style boldColored(Style::Color color) {
    return UIStyle::boldColored(color);
}
Style selectedTab() {
    Style style = UIStyle::boldColored(Style::Color::cyan);
    style.underline = true;
    return style;
}
// The black background matches the box that drawHelp fills, so the title row does not stand out as
// a strip.
Style helpTitle() {
    Style style = UIStyle::boldColored(Style::Color::cyan);
    style.background = Style::Color::black;
    return style;
}

// Rounds down to the whole second, also for moments before 1970, where a plain cast would round up
// towards zero.
std::chrono::sys_seconds seconds(Timestamp moment) {
    return std::chrono::floor<std::chrono::seconds>(moment);
}

// The address stands in for a missing name, in the list as well as in a conversation's headings.
std::string senderOf(const StoredMessage& message) {
    return message.fromName.empty() ? message.fromAddress : message.fromName;
}

std::string subjectOf(const StoredMessage& message) {
    return message.subject.empty() ? std::string("(no subject)") : message.subject;
}

// One finished row of the reader, already wrapped. drawReader collects these for the whole text
// first, since it needs their number to scroll.
struct ReaderLine {
    std::string text;
    Style style;
};

// A text of several lines (the model joins failures with line breaks) on the footer's one line.
std::string oneLine(const std::string& text) {
    // Line breaks at either end go first, so that they leave no separator behind.
    const std::string_view all = trimmedASCII(text, "\r\n");
    std::string line;
    std::size_t start = 0;
    // For "a\r\nb" the first part is "a\r", trimmed to "a", and the next starts at 3, giving "a ·
    // b". After the last part `start` is one past the size, which ends the loop; an empty text
    // takes one pass and stays empty.
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        if (!line.empty()) {
            line += " · ";
        }
        line += trimmedASCII(all.substr(start, end - start), "\r");
        start = end + 1;
    }
    return line;
}

} // namespace

// Prefers the plain text and converts HTML only when there is none; a body with neither gives an
// empty string. Converted texts are kept from frame to frame in two maps: `plainTexts_` holds the
// last frame's, `plainTextsShown_` gathers this one's, and drawReader swaps them.
std::string TerminalUI::readerText(std::int64_t rowID, const StoredBody& body) {
    if (body.text) {
        return *body.text;
    }
    if (!body.html) {
        return {};
    }
    // The hash ties a kept text to the HTML it came from, so a row whose body has changed is
    // converted again.
    const std::size_t hash = std::hash<std::string_view>()(*body.html);
    if (const auto kept = plainTexts_.find(rowID);
        kept != plainTexts_.end() && kept->second.htmlHash == hash) {
        // The text is moved out of the last frame's map, so a row should be asked for once in a
        // frame. The caller gets a copy.
        return plainTextsShown_.insert_or_assign(rowID, std::move(kept->second)).first->second.text;
    }
    std::string text;
    try {
        text = MailHTMLPipeline::readableText(*body.html);
    } catch (const std::exception&) {
        // HTML that cannot be converted counts as empty text. That result is kept below like any
        // other, so the conversion is not tried again in each frame.
        text.clear();
    }
    plainTextsShown_[rowID] = PlainText{hash, text};
    return text;
}

// Built at the first call and then shared. drawHelp draws the first entry as the title, and its
// box of 19 rows has room for exactly these 17 lines, so a further line needs a taller box.
const std::vector<std::string>& TerminalUI::helpLines() {
    static const std::vector<std::string> lines = {
        "Keys",
        "",
        "j k / ↓ ↑     next / previous (in the focused pane)",
        "Tab, h l      switch pane: mailboxes · list · reader",
        "Enter         open mailbox / read message",
        "Space b       page down / up in the reader (J K line by line)",
        "g G           first / last",
        "/             search (from: is:unread is:flagged has:attachment)",
        "1 2 3 … 0     tabs in the order shown · all (inboxes)",
        "",
        "r a f         reply · reply all · forward",
        "c             new message (Ctrl-S send, Esc close)",
        "e # s u       archive · trash · flag · read/unread",
        "z             undo (also Undo Send, for 10 seconds)",
        "q             quit",
        "",
        "Any key to close.",
    };
    return lines;
}

// Oldest first, with undated messages before all others. The stable sort keeps messages of equal
// date in their given order, and the copy taken by value leaves the model's list as it is.
std::vector<StoredMessage> TerminalUI::sortByDate(std::vector<StoredMessage> messages) {
    std::stable_sort(messages.begin(), messages.end(), [](const StoredMessage& a, const StoredMessage& b) {
        return a.date.value_or(Timestamp::min()) < b.date.value_or(Timestamp::min());
    });
    return messages;
}

// Works out the widths of the panes, draws them, and puts the footer and the help box on last.
// Drawing also corrects state: the sidebar cursor and the scroll positions are brought into range
// here.
Canvas TerminalUI::render(int width, int height) {
    // Only drawCompose sets the cursor again, so without this reset it would linger after the
    // message is closed.
    cursor = std::nullopt;
    Canvas canvas(width, height);
    // The widths and heights below subtract fixed margins, so a smaller window gets only the hint.
    if (width < 40 || height < 12) {
        canvas.write("Make the window larger (at least 40×12).", 0, 0);
        return canvas;
    }
    const AppModel& model = *model_;

    canvas.write("tolvex", 1, 0, std::nullopt, boldColored(Style::Color::cyan));
    const std::string title = model.isSearching() ? "Search: " + model.searchText.get()
                                                  : model.folderTitle(model.selectedFolder.get());
    // The title starts at 9 and gets width - 30 columns, so at 80 columns it ends at 58 and leaves
    // the right end to the unread count.
    canvas.write(title, 9, 0, width - 30, bold());
    const auto& unread = model.unread.get();
    if (const auto all = unread.find(FolderRef::allInboxes()); all != unread.end() && all->second >= 1) {
        const std::string count = std::to_string(all->second) + " unread";
        canvas.write(count, width - TextWidth::width(count) - 1, 0, std::nullopt, dim());
    }
    canvas.horizontalLine(0, 1, width, dim());

    // Four rows are not the panes': the title and the line under it, and the footer and the line
    // above it.
    const int paneHeight = height - 4;
    int sidebar = 0;
    // Up to 109 columns the sidebar shows only while it has the focus. Up to 119 it has 20
    // columns, and from 120 on a sixth of the width: 20 at 120, and 28 from 168 on, where it stops
    // growing.
    if (width <= 109) {
        sidebar = focus == Focus::sidebar ? 20 : 0;
    } else if (width <= 119) {
        sidebar = 20;
    } else {
        sidebar = std::min(width / 6, 28);
    }
    const int rest = width - sidebar;
    int list = 0;
    // List and reader stand side by side from 80 columns on. The fixed 36 equals two fifths of 90,
    // so the list does not jump in width there; at 100 it gets 40.
    if (rest >= 80) {
        list = rest < 90 ? 36 : 2 * rest / 5;
    } else {
        // Below 80 columns there is room for one of the two. A message being written takes it
        // whatever has the focus.
        list = focus == Focus::reader || composing ? 0 : rest;
    }

    if (sidebar > 0) {
        drawSidebar(canvas, 0, 2, sidebar - 1, paneHeight);
        canvas.verticalLine(sidebar - 1, 2, paneHeight, dim());
    }
    const bool readerShown = rest - list > 0;
    if (list > 0) {
        // When the reader is shown, the list gives up its last column to the dividing line.
        drawList(canvas, sidebar, 2, readerShown ? list - 1 : list, paneHeight);
        if (readerShown) {
            canvas.verticalLine(sidebar + list - 1, 2, paneHeight, dim());
        }
    }
    if (readerShown) {
        if (composing) {
            // Leaves one blank column on each side. With 100 columns, no sidebar and a list of 40,
            // the line stands at 39 and the text runs from 41 to 98.
            drawCompose(canvas, sidebar + list + 1, 2, rest - list - 2, paneHeight);
        } else {
            drawReader(canvas, sidebar + list + 1, 2, rest - list - 2, paneHeight);
        }
    }

    canvas.horizontalLine(0, height - 2, width, dim());
    drawFooter(canvas, height - 1, width);
    // Drawn after everything else, because the box covers part of the panes.
    if (mode.kind == Mode::Kind::help) {
        drawHelp(canvas, width, height);
    }
    return canvas;
}

void TerminalUI::drawSidebar(Canvas& canvas, int x, int y, int width, int height) {
    const std::vector<SidebarItem> items = sidebarItems();
    const int count = int(items.size());
    // The items are fetched anew for each frame, so the kept index may point past the end or at a
    // header. It then goes to the selected item, failing that to the first that is no header, and
    // else to 0; with no items the loop below draws nothing.
    if (sidebarIndex < 0 || sidebarIndex >= count || items[std::size_t(sidebarIndex)].isHeader()) {
        const auto selected = std::find_if(items.begin(), items.end(),
                                           [&](const SidebarItem& item) { return isSelectedItem(item); });
        const auto selectable = std::find_if(items.begin(), items.end(),
                                             [](const SidebarItem& item) { return !item.isHeader(); });
        sidebarIndex = selected != items.end()     ? int(selected - items.begin())
                       : selectable != items.end() ? int(selectable - items.begin())
                                                   : 0;
    }

    // Rows past the pane scroll into view with the cursor, so that no folder is chosen unseen.
    const int first = std::max(0, sidebarIndex - height + 1);
    // With 20 rows and the cursor at item 25, `first` is 6 and items 6 to 25 are drawn, the cursor
    // on the last row.
    for (int k = first; k < std::min(first + height, count); ++k) {
        const SidebarItem& item = items[std::size_t(k)];
        const int line = y + k - first;
        if (item.isHeader()) {
            // A header without a title still takes its row and so leaves a gap between groups.
            if (!item.title.empty()) {
                canvas.write(item.title, x + 1, line, width - 1, dim());
            }
            continue;
        }
        const bool selected = isSelectedItem(item);
        const std::string countText = item.count >= 1 ? std::to_string(item.count) : std::string();
        // With width 19, indent 1 and the count 12, the title gets 19 - 2 - 1 - 3 = 13 columns, 1
        // to 13, and the count stands at 16 and 17.
        int titleWidth = width - 2 - item.indent;
        if (!countText.empty()) {
            titleWidth -= TextWidth::width(countText) + 1;
        }
        canvas.write(item.title, x + item.indent, line, titleWidth, selected ? bold() : Style::plain());
        if (!countText.empty()) {
            canvas.write(countText, x + width - TextWidth::width(countText) - 1, line, std::nullopt,
                         colored(Style::Color::cyan));
        }
        // The keyboard cursor can stand on another item than the open folder. Its mark wins where
        // both fall together, and it is drawn only while the sidebar has the focus.
        if (k == sidebarIndex && focus == Focus::sidebar) {
            canvas.highlight(x, line, width, UIStyle::reverse());
        } else if (selected) {
            canvas.highlight(x, line, width, UIStyle::onBackground(Style::Color::gray));
        }
    }
}

// Draws the tabs if there are any, then the messages, three rows to each: sender and date, subject
// and snippet, and a blank. `listTop` is the first message shown and is kept between frames.
void TerminalUI::drawList(Canvas& canvas, int x, int y, int width, int height) {
    const AppModel& model = *model_;
    int top = y;
    if (model.showsInboxTabs()) {
        const auto& counts = model.tabCounts.get();
        int column = x + 1;
        for (const MailCategory tab : model.shownTabs.get()) {
            std::string label(title(tab));
            if (const auto count = counts.find(tab); count != counts.end() && count->second >= 1) {
                label += " " + std::to_string(count->second);
            }
            const bool current = model.inboxTab.get() == std::optional<MailCategory>(tab);
            canvas.write(label, column, y, std::nullopt, current ? selectedTab() : dim());
            column += TextWidth::width(label) + 2;
        }
        // The tabs take one row and a blank one below it.
        top = y + 2;
    }

    const ListedMessages& messages = model.messages.get();
    if (messages.empty()) {
        // A failed search is told only when the list is empty, wrapped to the pane and cut off at
        // its bottom.
        if (const std::optional<std::string>& failure = model.searchFailure.get()) {
            const std::vector<std::string> lines = TextWidth::wrap(*failure, width - 2);
            for (int k = 0; k < int(lines.size()) && top + k < y + height; ++k) {
                canvas.write(lines[std::size_t(k)], x + 1, top + k, width - 2, colored(Style::Color::yellow));
            }
            return;
        }
        canvas.write(model.isSearching() ? "No matches." : "No messages.", x + 1, top, std::nullopt, dim());
        return;
    }
    // With 20 rows and tabs, 18 remain and hold 6 messages. At least one is assumed, so that the
    // scrolling below still works in a very low pane.
    const int page = std::max(1, (y + height - top) / 3);
    // Without a selection the first message counts as current, both for scrolling and for the
    // highlight.
    const int current = selectedListIndex().value_or(0);
    // Scrolls no further than needed to show the current message. With 6 to a page and `listTop`
    // at 0, moving to message 8 sets it to 3, so that 3 to 8 are shown.
    if (current < listTop) {
        listTop = current;
    } else if (current >= listTop + page) {
        listTop = current - page + 1;
    }
    // The list may have become shorter since the last frame. The inner max keeps the upper bound
    // from going below 0 when all messages fit, which clamp does not allow.
    listTop = std::clamp(listTop, 0, std::max(int(messages.size()) - page, 0));

    const auto& summaries = model.conversationInfo.get();
    const auto& foundOnServer = model.foundOnServer.get();
    // Read once, so that all rows of a frame are dated against the same moment. A set `clock`
    // replaces the real time.
    const Timestamp now = clock ? clock() : currentTimestamp();
    for (int k = 0; k < page && listTop + k < int(messages.size()); ++k) {
        const StoredMessage& message = messages[std::size_t(listTop + k)];
        const int line = top + 3 * k;
        // Points into the model's map and stays null for a message with no id or no entry. The
        // message's own flags are then used; otherwise those of its conversation.
        const Conversation* summary = nullptr;
        if (message.id) {
            if (const auto entry = summaries.find(*message.id); entry != summaries.end()) {
                summary = &entry->second;
            }
        }
        const bool unread = summary ? summary->hasUnread : !message.seen;
        const bool flagged = summary ? summary->isFlagged : message.flagged;

        // There is one column for the mark and the flag takes it before the dot. An unread flagged
        // message can still be told by its bold text.
        if (flagged) {
            canvas.write("⚑", x + 1, line, std::nullopt, colored(Style::Color::yellow));
        } else if (unread) {
            canvas.write("●", x + 1, line, std::nullopt, colored(Style::Color::cyan));
        }
        const std::string countText =
            summary && summary->count >= 2 ? " " + std::to_string(summary->count) : std::string();
        std::string dateText = listDateText(message.date, now);
        if (message.hasAttachment.value_or(false)) {
            dateText += " +";
        }
        const int dateWidth = TextWidth::width(dateText);
        // With width 40, a date of 5 columns and the count " 3", the sender gets 28 columns, 3 to
        // 30. The count follows at 31, and the date stands from 34 to 38.
        const int used =
            canvas.write(senderOf(message), x + 3, line, width - 5 - dateWidth - TextWidth::width(countText),
                         unread ? bold() : Style::plain());
        if (!countText.empty()) {
            canvas.write(countText, x + 3 + used, line, std::nullopt, dim());
        }
        canvas.write(dateText, x + width - dateWidth - 1, line, std::nullopt,
                     unread ? colored(Style::Color::cyan) : dim());

        // The subject and snippet end a blank before the "on server" mark.
        const bool onServer = message.id && foundOnServer.contains(*message.id);
        // At width 40 the room is 26 columns, 3 to 28, and the mark runs from 30 to 38.
        const int room = onServer ? width - 14 : width - 4;
        const int subjectWidth =
            canvas.write(subjectOf(message), x + 3, line + 1, room, unread ? bold() : Style::plain());
        // The snippet is left out unless at least four columns remain for it after the subject and
        // the gap of two blanks.
        if (subjectWidth + 6 < room && !message.snippet.empty()) {
            canvas.write(message.snippet, x + 5 + subjectWidth, line + 1, room - 3 - subjectWidth, dim());
        }
        if (onServer) {
            canvas.write("on server", x + width - 10, line + 1, std::nullopt, dim());
        }

        // Marks the two rows of text and leaves the blank third row plain. It comes after the
        // writing, since it restyles what is there.
        if (listTop + k == current) {
            const Style mark =
                focus == Focus::list ? UIStyle::reverse() : UIStyle::onBackground(Style::Color::gray);
            canvas.highlight(x, line, width, mark);
            canvas.highlight(x, line + 1, width, mark);
        }
    }
}

// Keeps the last date formatted, so that redrawing the same message does not format it again. The
// returned reference holds until a call with another moment.
const std::string& TerminalUI::readerDate(std::chrono::sys_seconds moment) {
    if (!readerDate_ || readerDate_->first != moment) {
        readerDate_.emplace(moment, LocalDateText::longDate(moment));
    }
    return readerDate_->second;
}

// Draws the key hints on the first row, then collects the lines of the message or of its whole
// conversation, and at the end draws the part that `readerScroll` chooses.
void TerminalUI::drawReader(Canvas& canvas, int x, int y, int width, int height) {
    const AppModel& model = *model_;
    const std::optional<StoredMessage> selected = model.selectedMessage();
    if (!selected) {
        // Also reached with one message in the selection when the model has no message to give for
        // it, hence the test for fewer than two.
        const std::size_t count = model.selection->size();
        canvas.write(count < 2 ? std::string("No message selected")
                               : std::to_string(count) + " messages selected",
                     x, y, std::nullopt, dim());
        return;
    }
    // What the last frame converted is looked up; what this one uses is kept for the next.
    plainTexts_ = std::move(plainTextsShown_);
    // A moved-from map need not be empty. Clearing it also means that a text this frame does not
    // use is gone after the next one, so the maps grow no larger than what is shown.
    plainTextsShown_.clear();

    struct Hint {
        std::string key;
        std::string label;
    };
    std::vector<Hint> hints;
    const std::optional<AccountConfig> account = model.findAccount(selected->accountID);
    // The reply and forward hints appear only for an account with SMTP settings, as those keys
    // lead to a message to be sent.
    if (account && account->smtp) {
        hints.push_back({"r", "Reply"});
        hints.push_back({"a", "Reply all"});
        hints.push_back({"f", "Forward"});
    }
    hints.push_back({"e", "Archive"});
    hints.push_back({"#", "Trash"});
    hints.push_back({"s", selected->flagged ? "Unflag" : "Flag"});
    int column = x;
    for (const Hint& hint : hints) {
        const std::string keyText = " " + hint.key + " ";
        const int keyWidth = canvas.write(keyText, column, y, std::nullopt, UIStyle::reverse());
        const int labelColumn = column + keyWidth + 1;
        const int labelWidth = canvas.write(hint.label, labelColumn, y, std::nullopt, dim());
        column = labelColumn + labelWidth + 2;
        // Stops once fewer than ten columns are left, so in a narrow pane the last hints are
        // missing.
        if (column > x + width - 10) {
            break;
        }
    }

    std::vector<ReaderLine> lines;
    lines.push_back({"", Style::plain()});
    lines.push_back({subjectOf(*selected), bold()});
    lines.push_back({"", Style::plain()});

    // A conversation of one message is shown like a single message, with its full header lines and
    // its quotes left in.
    const bool isConversation = model.conversation->size() >= 2;
    const std::vector<StoredMessage> shown =
        isConversation ? sortByDate(model.conversation.get()) : std::vector<StoredMessage>{*selected};
    const auto& bodies = model.conversationBodies.get();
    const auto& attachments = model.attachments.get();
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const StoredMessage& message = shown[k];
        if (!isConversation) {
            lines.push_back({message.fromName.empty()
                                 ? "From  " + message.fromAddress
                                 : "From  " + message.fromName + " <" + message.fromAddress + ">",
                             dim()});
            if (message.date) {
                lines.push_back({"Date  " + readerDate(seconds(*message.date)), dim()});
            }
            // This names the account the message belongs to, not its recipients, and is left out
            // when there is only one account.
            if (model.accounts->size() >= 2) {
                lines.push_back({"To    " + model.accountLabel(message.accountID), dim()});
            }
        } else {
            if (k > 0) {
                std::string separator;
                // Appended piece by piece, because the character takes several bytes and the
                // string constructor repeats only a single one.
                for (int i = 0; i < std::min(width, 40); ++i) {
                    separator += "─";
                }
                lines.push_back({separator, dim()});
            }
            std::string heading = model.isFromMe(message) ? std::string("You") : senderOf(message);
            heading += " · ";
            if (message.date) {
                heading += LocalDateText::abbreviated(seconds(*message.date));
            }
            lines.push_back({heading, bold()});
        }
        lines.push_back({"", Style::plain()});

        const StoredBody* body = nullptr;
        if (message.id) {
            if (const auto entry = bodies.find(*message.id); entry != bodies.end()) {
                body = &entry->second;
            }
        }
        // `body` is set only for a message with an id, so everything below may dereference
        // `message.id`. The `continue` also skips the attachments and notes until the body is
        // there.
        if (!body) {
            lines.push_back({"Loading…", dim()});
            continue;
        }
        std::string text = readerText(*message.id, *body);
        bool cutQuote = false;
        // Quotes are cut only in a conversation; a single message keeps its text whole.
        if (isConversation) {
            QuotedText::Split split = QuotedText::split(text);
            cutQuote = split.quoted.has_value();
            text = std::move(split.body);
        }
        // Tabs become blanks before wrapping, since the wrapping has to count their real width.
        for (std::string& wrapped : TextWidth::wrap(TextWidth::expandTabs(trimmedASCII(text)), width)) {
            // Looked at before the move on the next line, which would leave `wrapped` without its
            // text.
            const bool quoted = wrapped.starts_with(">");
            lines.push_back({std::move(wrapped), quoted ? dim() : Style::plain()});
        }
        if (cutQuote) {
            lines.push_back({"[quoted text hidden]", dim()});
        }
        if (const auto files = attachments.find(*message.id);
            files != attachments.end() && !files->second.empty()) {
            lines.push_back({"", Style::plain()});
            for (const MailAttachment& file : files->second) {
                lines.push_back(
                    {"+ " + file.filename + "  " + ByteCountText::file(std::int64_t(file.data.size())),
                     colored(Style::Color::cyan)});
            }
            lines.push_back({"Open or save attachments in the app.", dim()});
        }
        // Collected first and then joined on one line, such as "1 tracker removed · images not
        // loaded". With no notes even the blank line is left out.
        std::vector<std::string> notes;
        if (body->trackersRemoved >= 1) {
            notes.push_back(std::to_string(body->trackersRemoved) + " tracker" +
                            (body->trackersRemoved == 1 ? "" : "s") + " removed");
        }
        if (body->remoteBlocked >= 1) {
            notes.push_back("images not loaded");
        }
        if (!notes.empty()) {
            lines.push_back({"", Style::plain()});
            std::string joined = notes.front();
            for (std::size_t n = 1; n < notes.size(); ++n) {
                joined += " · " + notes[n];
            }
            lines.push_back({joined, dim()});
        }
        lines.push_back({"", Style::plain()});
    }

    // One row less than the pane, for the key hints at the top.
    const int visible = height - 1;
    const int total = int(lines.size());
    // The total is known only after wrapping, so a position that has gone too far, or is left from
    // a longer text, is brought back here. A text that fits gives an upper bound of 0.
    readerScroll = std::clamp(readerScroll, 0, std::max(total - visible, 0));
    for (int j = 0; j < visible && readerScroll + j < total; ++j) {
        const ReaderLine& line = lines[std::size_t(readerScroll + j)];
        canvas.write(line.text, x, y + 1 + j, width, line.style);
    }
    if (total > visible) {
        // Tells how much of the text lies above the lower edge: 20 visible rows, scrolled by 10 in
        // 60 lines, give 50%. At the end of the text it is 100.
        const int position = std::min(100, int(double(visible + readerScroll) / double(total) * 100.0));
        // Written over the right end of the last text row. Six columns are just enough for " 100%
        // ".
        canvas.write(" " + std::to_string(position) + "% ", x + width - 6, y + height - 1, std::nullopt,
                     dim());
    }
}

// Shows one thing at a time. A question or the search field takes the whole row; otherwise the
// first that applies is drawn, from the model's error down to the general key hints.
void TerminalUI::drawFooter(Canvas& canvas, int row, int width) const {
    const AppModel& model = *model_;
    const int room = width - 2;
    switch (mode.kind) {
    case Mode::Kind::confirm:
        canvas.write(mode.text, 1, row, room, boldColored(Style::Color::yellow));
        return;
    case Mode::Kind::search: {
        canvas.write("/" + mode.text + "▏", 1, row, room, colored(Style::Color::cyan));
        const int typed = TextWidth::width(mode.text);
        // The hint stays at column 24 while up to 18 columns are typed and then moves right ahead
        // of the text: 30 typed columns put it at 36.
        canvas.write("Enter to browse results · Esc to clear · filters: from: is:unread has:attachment",
                     std::max(typed + 6, 24), row, width - typed - 8, dim());
        return;
    }
    case Mode::Kind::normal:
    case Mode::Kind::help:
        // The help box leaves the footer as in normal mode.
        break;
    }
    if (const std::optional<std::string>& error = model.lastError.get()) {
        canvas.write(oneLine(*error), 1, row, room, colored(Style::Color::red));
    } else if (const std::optional<std::string>& damage = model.storeDamage.get()) {
        canvas.write(oneLine(*damage), 1, row, room, colored(Style::Color::red));
    } else if (notice) {
        // Placed before the compose hints, so that a notice such as the one about a missing
        // recipient is seen while writing.
        canvas.write(*notice, 1, row, room, colored(Style::Color::cyan));
    } else if (composing) {
        // Comes before the undo offer, because z is a letter to type while a message is being
        // written.
        canvas.write("Ctrl-S send · Esc close · Tab next field · plain text", 1, row, room, dim());
    } else if (const std::optional<AppModel::UndoOffer>& offer = model.undoOffer.get()) {
        canvas.write(offer->label + " · z to undo", 1, row, room, colored(Style::Color::cyan));
    } else if (model.loadingOlder.get()) {
        canvas.write("Loading older mail…", 1, row, room, dim());
    } else if (!model.status->empty() && model.status.get() != dismissedStatus_) {
        // Reached only for a status that differs from `dismissedStatus_`, so a dismissed text
        // stays away until the model reports another.
        canvas.write(oneLine(model.status.get()), 1, row, room, dim());
    } else {
        canvas.write("j/k move · Tab panes · / search · e archive · # trash · r reply · c new · z undo · ? "
                     "help · q quit",
                     1, row, room, dim());
    }
}

// Centres a box of at most 72 by 19. At 80 by 24 it starts at column 4 and row 2; at 12 rows it is
// 10 high and shows only the first 8 lines.
void TerminalUI::drawHelp(Canvas& canvas, int width, int height) const {
    const int boxWidth = std::min(width - 4, 72);
    const int boxHeight = std::min(height - 2, 19);
    const int left = (width - boxWidth) / 2;
    const int top = (height - boxHeight) / 2;
    // Filled before the text is written, so that the panes do not show through between the lines.
    canvas.fill(left, top, boxWidth, boxHeight, UIStyle::onBackground(Style::Color::black));
    const std::vector<std::string>& lines = helpLines();
    for (int i = 0; i < boxHeight - 2 && i < int(lines.size()); ++i) {
        const Style style = i == 0 ? helpTitle() : UIStyle::onBackground(Style::Color::black);
        canvas.write(lines[std::size_t(i)], left + 2, top + 1 + i, boxWidth - 4, style);
    }
}

} // namespace tolvex
