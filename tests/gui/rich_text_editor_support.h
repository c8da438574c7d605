// Small helpers of the editor tests: rich texts written compactly and shown readably when a check fails.
#pragma once

#include "content/rich_text.h"

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>

#include <QString>

// Makes failed checks readable and lets expected rich texts be written in a line. GoogleTest finds
// a PrintTo through the namespace of the argument's type, so the QString overload stands in the
// global namespace and the RichText one in tolvex. The builders in test stack up: bold and linked
// start from plain, and blocks take the finished runs.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tolvex {

inline void PrintTo(const RichText& rich, std::ostream* out) {
    for (const RichText::Block& block : rich.blocks) {
        *out << "\n  " << RichText::toRaw(block.kind) << ":";
        // Style letters and the target follow the text inside the brackets: a bold "cd" prints as
        // [cd b].
        for (const RichText::Run& run : block.runs) {
            *out << " [" << run.text << (run.bold ? " b" : "") << (run.italic ? " i" : "")
                 << (run.underline ? " u" : "") << (run.strikethrough ? " s" : "")
                 << (run.link ? " <" + *run.link + ">" : "") << "]";
        }
    }
    if (rich.blocks.empty()) {
        *out << "(no blocks)";
    }
}

namespace test {

inline RichText::Run plain(std::string text) {
    RichText::Run run;
    run.text = std::move(text);
    return run;
}
inline RichText::Run bold(std::string text) {
    RichText::Run run = plain(std::move(text));
    run.bold = true;
    return run;
}
inline RichText::Run linked(std::string text, std::string target) {
    RichText::Run run = plain(std::move(text));
    run.link = std::move(target);
    return run;
}
inline RichText::Block block(RichText::Kind kind, std::initializer_list<RichText::Run> runs) {
    return {kind, runs};
}
inline RichText::Block paragraph(std::string text) {
    // Empty text gives a block with no runs, not one run holding an empty string.
    if (text.empty()) {
        return {RichText::Kind::paragraph, {}};
    }
    return {RichText::Kind::paragraph, {plain(std::move(text))}};
}
inline RichText::Block item(RichText::Kind kind, std::string text) {
    if (text.empty()) {
        return {kind, {}};
    }
    return {kind, {plain(std::move(text))}};
}

} // namespace test
} // namespace tolvex
