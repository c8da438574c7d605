// Times the compose editor on large texts: Return at the top of a 2,000-item numbered list (aim: at most
// 50 ms, and one undo step), bold over 100 KB (aim: at most 50 ms) and reading a 100 KB document back as a
// rich text (aim: at most 20 ms). A command's time includes the layout it causes, not the painting
// that follows. Prints the median and the worst of 20 rounds. Runs offscreen.
#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/rich_text_controller.h"
#include "gui/compose/editor/rich_text_conversion.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace tolvex;

namespace {

void report(const char* what, const std::function<void()>& prepare, const std::function<void()>& round) {
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        round();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Painting follows on the event loop, outside the command's time.
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: median %.3f ms, worst %.3f ms\n", what, times[times.size() / 2], times.back());
}

// About 100 KB in 770 paragraphs, every fifth word bold and every seventh a link.
RichText largeText() {
    RichText rich;
    for (int line = 0; line < 770; ++line) {
        RichText::Block block;
        for (int word = 0; word < 14; ++word) {
            RichText::Run run;
            run.text = "wording" + std::to_string(word) + " ";
            run.bold = word % 5 == 0;
            if (word % 7 == 3) {
                run.link = "https://example.org/" + std::to_string(line);
            }
            block.runs.push_back(run);
        }
        rich.blocks.push_back(block);
    }
    return rich;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ComposeTextView view;
    view.resize(700, 800);
    view.show();
    RichTextController controller;
    controller.setTextView(&view);

    RichText list;
    for (int i = 0; i < 2000; ++i) {
        RichText::Run run;
        run.text = "item number " + std::to_string(i);
        list.blocks.push_back({RichText::Kind::numbered, {run}});
    }
    QString before;
    bool oneUndoStep = true;
    report(
        "Return at the top of a 2,000-item numbered list",
        [&] {
            view.setContent(RichText{});
            view.setContent(list);
            before = view.toPlainText();
            QTextCursor caret(view.document()->begin());
            caret.movePosition(QTextCursor::EndOfBlock);
            view.setTextCursor(caret);
        },
        [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(&view, &press);
        });
    view.undo();
    oneUndoStep = view.toPlainText() == before;
    std::printf("  one undo step restores the list: %s\n", oneUndoStep ? "yes" : "NO");

    const RichText large = largeText();
    view.setContent(large);
    std::printf("large text: %d characters\n", view.document()->characterCount());
    report(
        "bold over 100 KB",
        [&] {
            view.setContent(RichText{});
            view.setContent(large);
            QTextCursor all(view.document());
            all.select(QTextCursor::Document);
            view.setTextCursor(all);
        },
        [&] { controller.toggleTrait(RichTextController::Trait::bold); });
    view.setContent(large);
    std::size_t sink = 0;
    report(
        "reading 100 KB back as rich text", [] {},
        [&] { sink += RichTextConversion::richText(*view.document()).blocks.size(); });
    return sink == 0 || !oneUndoStep ? 1 : 0;
}
