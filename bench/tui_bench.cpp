// Times TerminalUI::render and Canvas::ansiText of a 200 × 60 frame: a list of 500 conversations and an
// open conversation of 15 messages with 20,000-character bodies. Prints the median and the worst of 200
// frames and the frame's size in bytes. The aim is under 16 ms (one frame at 60 Hz) at worst. Drawing
// reads only the model's properties, never the store, so the list is put into the model directly.
#include "app/app_model.h"
#include "bench_model.h"
#include "platform/async/manual_run_loop.h"
#include "platform/user_defaults.h"
#include "tui/terminal_ui.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace tolvex;

namespace {

// Builds one list row whose id is also its UID and part of its Message-ID, so rows with different
// ids never share either.
StoredMessage row(std::int64_t id, const std::string& thread) {
    StoredMessage message;
    message.id = id;
    message.accountID = "ann@example.com";
    message.mailbox = "INBOX";
    message.uid = id;
    message.messageID = "<" + std::to_string(id) + "@example.com>";
    message.subject = "Quarterly report number " + std::to_string(id);
    message.fromName = "Bob Sender";
    message.fromAddress = "bob@example.org";
    message.snippet = std::string(200, 'x');
    message.threadID = thread;
    // A higher id means an older message: row 1 is one hour old, row 500 is 500 hours, nearly 21
    // days.
    message.date = currentTimestamp() - std::chrono::hours(id);
    return message;
}

// Adds whole sentences until the length is reached, so the result may run a little over
// `characters`; zero or less gives an empty text.
std::string paragraphs(int characters) {
    std::string text;
    while (int(text.size()) < characters) {
        text += "The numbers for the third quarter are in, and they look better than we hoped. ";
        // A sentence adds 78 characters, so the length cannot jump over the 80 wide window after a
        // multiple of 700. That puts in a blank line about every 700 characters, the first right
        // after the opening sentence (78 % 700 is below 80).
        if (text.size() % 700 < 80) {
            text += "\n\n";
        }
    }
    return text;
}

struct Timing {
    double median = 0;
    double worst = 0;
};

// Times 200 calls one by one; after sorting, index 100 is the upper middle value and back() the
// slowest frame.
template <class Work> Timing measure(Work work) {
    std::vector<double> times;
    for (int frame = 0; frame < 200; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

} // namespace

int main() {
    bench::BenchModel bench("tui-bench");
    const std::shared_ptr<AppModel>& model = bench.model;
    AccountConfig account;
    account.email = "ann@example.com";
    account.smtp = ServerEndpoint{};
    model->accounts = {account};

    std::vector<StoredMessage> list;
    std::map<std::int64_t, Conversation> summaries;
    for (std::int64_t id = 1; id <= 500; ++id) {
        // A thread of its own for each row makes the list 500 separate conversations.
        list.push_back(row(id, "t" + std::to_string(id)));
        // The two conditions vary the rows: 166 ids are multiples of 3, 71 are multiples of 7, and
        // some, such as 21, are both.
        summaries[id] = Conversation{list.back(), 200, id % 3 == 0, id % 7 == 0};
    }
    model->messages = list;
    model->conversationInfo = summaries;
    model->selection = std::set<std::int64_t>{1};

    std::vector<StoredMessage> thread;
    std::map<std::int64_t, StoredBody> bodies;
    const std::string text = paragraphs(20'000);
    for (std::int64_t n = 0; n < 15; ++n) {
        // The first message takes id 1, the row selected in the list. The others get 1001 to 1014,
        // clear of the list's ids 1 to 500, because bodies are keyed by id and a shared id would
        // overwrite one.
        StoredMessage message = row(n == 0 ? 1 : 1000 + n, "t1");
        thread.push_back(message);
        StoredBody body;
        body.messageRowID = *message.id;
        // The reply line and the 2,000 repeated characters bring each body to a little over 22,000
        // characters, with a quotation for the reader to handle.
        body.text = text + "\n\nOn Monday Bob wrote:\n> " + text.substr(0, 2000);
        bodies[*message.id] = body;
    }
    model->conversation = thread;
    model->conversationBodies = bodies;

    const auto ui = TerminalUI::make(model);
    ui->focus = TerminalUI::Focus::reader;
    // This first frame is drawn outside the measurement, so any work done only on a first draw
    // does not count towards the worst time.
    Canvas frame = ui->render(200, 60);
    const Timing render = measure([&] { frame = ui->render(200, 60); });
    std::string output;
    // Encodes the last frame left by the render timing, over and over; the final output stays in
    // `output` for the size printed below.
    const Timing ansi = measure([&] { output = frame.ansiText(); });
    std::printf("render    median %.2f ms  worst %.2f ms\n", render.median, render.worst);
    std::printf("ansiText  median %.2f ms  worst %.2f ms\n", ansi.median, ansi.worst);
    std::printf("frame     %zu bytes\n", output.size());

    // One message whose body is a newsletter of about 1 MB of HTML only.
    std::string html = "<html><body><table>";
    for (int n = 0; n < 6000; ++n) {
        html += "<tr><td><a href='https://example.org/" + std::to_string(n) +
                "'>Item</a></td><td><p>Some <b>bold" + "</b> text and <i>more</i> words " +
                std::to_string(n) + "</p></td></tr>\n";
    }
    html += "</table></body></html>";
    StoredBody newsletter;
    // Row 2 is already in the list. Its body has HTML and no plain text, so the reader has to get
    // its text from the HTML.
    newsletter.messageRowID = 2;
    newsletter.html = html;
    model->selection = std::set<std::int64_t>{2};
    model->conversation = {};
    model->conversationBodies = {{2, newsletter}};
    frame = ui->render(200, 60);
    // No list row contains "Item", so finding it shows that the newsletter was drawn. Without this
    // check, a reader that stayed empty would give a fast but meaningless time.
    if (frame.plainText().find("Item") == std::string::npos) {
        std::fprintf(stderr, "the newsletter is not shown\n");
        return 1;
    }
    const Timing htmlRender = measure([&] { frame = ui->render(200, 60); });
    std::printf("html      median %.2f ms  worst %.2f ms  (%zu bytes of HTML)\n", htmlRender.median,
                htmlRender.worst, html.size());
    return 0;
}
