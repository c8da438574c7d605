/*
 * Converts between plain text, blocks of styled runs, HTML and JSON. Plain text is read line by
 * line into blocks and normalized, while JSON is read back with its runs exactly as stored. HTML
 * output escapes run texts and link targets, and makes a link only from a target that `safeLink`
 * accepts. List numbers are not stored: both outputs derive them from the numbered blocks that
 * stand next to each other.
 */
#include "content/rich_text.h"

#include "content/link_target.h"
#include "content/text_replacement.h"
#include "content/white_space.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tolvex {
namespace {

// Compares everything in a run but its text. A new style field must be added here too, or runs
// that differ only in it would merge and one style would be lost.
bool sameStyle(const RichText::Run& a, const RichText::Run& b) {
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           a.strikethrough == b.strikethrough && a.link == b.link;
}

std::vector<RichText::Run> normalizedRuns(std::vector<RichText::Run> runs) {
    std::vector<RichText::Run> kept;
    for (RichText::Run& run : runs) {
        // Skipped before the comparison, so an empty run does not keep its neighbours apart: bold
        // "a", plain "" and bold "b" become one bold "ab".
        if (run.text.empty()) {
            continue;
        }
        if (!kept.empty() && sameStyle(kept.back(), run)) {
            kept.back().text += run.text;
        } else {
            kept.push_back(std::move(run));
        }
    }
    return kept;
}

RichText::Block blockWithText(RichText::Kind kind, std::string_view text) {
    RichText::Run run;
    run.text = std::string(text);
    return RichText::Block{kind, {std::move(run)}};
}

// Plain text has no links, so the target follows the text in angle brackets. It is left out when
// the text already shows it, either in full or as the address after "mailto:".
std::string plainRun(const RichText::Run& run) {
    if (!run.link || *run.link == run.text || *run.link == "mailto:" + run.text) {
        return run.text;
    }
    return run.text + " <" + *run.link + ">";
}

std::string runsHTML(const RichText::Block& block) {
    std::string html;
    for (const RichText::Run& run : block.runs) {
        // Escaping comes before the tags are added, otherwise the tags themselves would be
        // escaped. The tags then wrap from the inside out in a fixed order: strikethrough,
        // underline, italic, bold, and the link outermost.
        std::string styled = RichText::escapeHTML(run.text);
        if (run.strikethrough) {
            styled = "<s>" + styled + "</s>";
        }
        if (run.underline) {
            styled = "<u>" + styled + "</u>";
        }
        if (run.italic) {
            styled = "<i>" + styled + "</i>";
        }
        if (run.bold) {
            styled = "<b>" + styled + "</b>";
        }
        if (run.link) {
            // A refused target loses only the link; the styled text is still written.
            if (const std::optional<std::string> target = RichText::safeLink(*run.link)) {
                styled = "<a href=\"" + RichText::escapeHTML(*target) + "\">" + styled + "</a>";
            }
        }
        html += styled;
    }
    return html;
}

} // namespace

std::string RichText::Block::text() const {
    std::string joined;
    for (const Run& run : runs) {
        joined += run.text;
    }
    return joined;
}

// These words are the stored JSON form and must stay in step with `kindFromRaw`; after a change on
// one side, `from_json` would refuse the blocks written here.
std::string RichText::toRaw(Kind kind) {
    switch (kind) {
    case Kind::paragraph:
        return "paragraph";
    case Kind::bullet:
        return "bullet";
    case Kind::numbered:
        return "numbered";
    case Kind::quote:
        return "quote";
    }
    return "paragraph";
}

std::optional<RichText::Kind> RichText::kindFromRaw(std::string_view raw) {
    if (raw == "paragraph") {
        return Kind::paragraph;
    }
    if (raw == "bullet") {
        return Kind::bullet;
    }
    if (raw == "numbered") {
        return Kind::numbered;
    }
    if (raw == "quote") {
        return Kind::quote;
    }
    return std::nullopt;
}

RichText RichText::normalized(std::vector<Block> blocks) {
    // A block whose runs are all dropped stays in the list, because it stands for an empty line.
    for (Block& block : blocks) {
        block.runs = normalizedRuns(std::move(block.runs));
    }
    return RichText{std::move(blocks)};
}

RichText RichText::fromPlainText(std::string_view text) {
    const std::string unified = replaceAll(text, "\r\n", "\n");
    std::vector<Block> blocks;
    std::size_t start = 0;
    // The text after the last line feed is a line as well, even when empty: "a" plus a line feed
    // gives a paragraph and an empty paragraph, which `plainText` turns back into the same text.
    while (true) {
        const std::size_t end = unified.find('\n', start);
        // A view into `unified`, which has to outlive it; `blockWithText` copies the characters
        // into the block.
        const std::string_view line = std::string_view(unified).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        if (line == ">") {
            blocks.push_back(Block{Kind::quote, {}});
        } else if (line.starts_with("> ")) {
            // Drops the two marker characters, so "> hi" becomes a quote block with "hi". A line
            // such as ">hi", with no space, falls through to the paragraph case and keeps its ">".
            blocks.push_back(blockWithText(Kind::quote, line.substr(2)));
        } else if (!line.empty()) {
            blocks.push_back(blockWithText(Kind::paragraph, line));
        } else {
            blocks.push_back(Block{Kind::paragraph, {}});
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return normalized(std::move(blocks));
}

std::string RichText::plainText() const {
    std::string out;
    int counter = 0;
    bool first = true;
    for (const Block& block : blocks) {
        // Any other kind restarts the numbering: two numbered blocks, a paragraph and another
        // numbered block get 1, 2, no number, and 1 again.
        if (block.kind == Kind::numbered) {
            ++counter;
        } else {
            counter = 0;
        }
        std::string line;
        for (const Run& run : block.runs) {
            line += plainRun(run);
        }
        std::string prefix;
        switch (block.kind) {
        case Kind::paragraph:
            break;
        case Kind::bullet:
            prefix = "\u2022 ";
            break;
        case Kind::numbered:
            prefix = std::to_string(counter) + ". ";
            break;
        case Kind::quote:
            prefix = line.empty() ? ">" : "> ";
            break;
        }
        // The separator goes before each block but the first, so none trails at the end. Testing
        // `out` for emptiness would not do: after an empty first paragraph it is still empty, and
        // that line would vanish.
        if (!first) {
            out += '\n';
        }
        first = false;
        out += prefix + line;
    }
    return out;
}

std::string RichText::html() const {
    std::string body;
    std::size_t i = 0;
    while (i < blocks.size()) {
        const Kind kind = blocks[i].kind;
        if (kind == Kind::paragraph) {
            const std::string inner = runsHTML(blocks[i]);
            // The line break gives an empty paragraph the height of a line; an empty div would
            // collapse in display.
            body += inner.empty() ? "<div><br></div>\n" : "<div>" + inner + "</div>\n";
            ++i;
            continue;
        }
        // Neighbouring blocks of one kind share a single list or quote element, covering `i` up to
        // but not including `end`. Block `i` itself always matches, so `end` moves at least one
        // step and the outer loop advances. A later numbered group opens a new list and starts at
        // 1 again, as in `plainText`.
        std::size_t end = i;
        while (end < blocks.size() && blocks[end].kind == kind) {
            ++end;
        }
        if (kind == Kind::quote) {
            body += "<blockquote style=\"margin:0 0 0 .8ex;border-left:2px solid #ccc;padding-left:1ex\">";
            for (std::size_t k = i; k < end; ++k) {
                if (k > i) {
                    body += "<br>\n";
                }
                const std::string inner = runsHTML(blocks[k]);
                body += inner.empty() ? "<br>" : inner;
            }
            body += "</blockquote>\n";
        } else {
            const std::string tag = kind == Kind::bullet ? "ul" : "ol";
            body += "<" + tag + ">";
            for (std::size_t k = i; k < end; ++k) {
                body += "<li>" + runsHTML(blocks[k]) + "</li>";
            }
            body += "</" + tag + ">\n";
        }
        i = end;
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n" + body + "</body></html>";
}

// Quote blocks count as plain, since the "> " prefix carries them fully in the text.
bool RichText::isPlain() const {
    for (const Block& block : blocks) {
        if (block.kind == Kind::bullet || block.kind == Kind::numbered) {
            return false;
        }
        for (const Run& run : block.runs) {
            if (run.bold || run.italic || run.underline || run.strikethrough || run.link) {
                return false;
            }
        }
    }
    return true;
}

// The result is the trimmed input, not a rebuilt or escaped one, so a caller that puts it into
// HTML has to escape it, as `runsHTML` does. A web address without a host is refused, and so is
// any scheme other than the three named here.
std::optional<std::string> RichText::safeLink(std::string_view target) {
    const std::string_view trimmed = WhiteSpace::trim(target);
    const std::optional<LinkTarget> parsed = LinkTarget::parse(trimmed);
    if (!parsed) {
        return std::nullopt;
    }
    if (parsed->scheme == "mailto") {
        return std::string(trimmed);
    }
    if ((parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty()) {
        return std::string(trimmed);
    }
    return std::nullopt;
}

// Both kinds of quote are replaced, so the result fits inside an attribute value as well as
// between tags. Going byte by byte is correct for UTF-8, because the bytes of a multi-byte
// character are never equal to these ASCII characters.
std::string RichText::escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void to_json(nlohmann::json& json, const RichText& value) {
    nlohmann::json blocks = nlohmann::json::array();
    for (const RichText::Block& block : value.blocks) {
        nlohmann::json runs = nlohmann::json::array();
        for (const RichText::Run& run : block.runs) {
            nlohmann::json object = {{"text", run.text},
                                     {"bold", run.bold},
                                     {"italic", run.italic},
                                     {"underline", run.underline},
                                     {"strikethrough", run.strikethrough}};
            // The key is left out when there is no link; `from_json` treats a missing key and a
            // null alike.
            if (run.link) {
                object["link"] = *run.link;
            }
            runs.push_back(std::move(object));
        }
        blocks.push_back({{"kind", RichText::toRaw(block.kind)}, {"runs", std::move(runs)}});
    }
    json = nlohmann::json{{"blocks", std::move(blocks)}};
}

void from_json(const nlohmann::json& json, RichText& value) {
    // Everything is read into a local value first, so an exception leaves `value` as it was.
    RichText result;
    const nlohmann::json& blocks = json.at("blocks");
    // Checked by hand because the loop below would accept other types: the JSON library iterates
    // an object over its values, and a null as if it were an empty list.
    if (!blocks.is_array()) {
        throw std::invalid_argument("rich text blocks are not an array");
    }
    for (const nlohmann::json& blockJson : blocks) {
        RichText::Block block;
        const std::optional<RichText::Kind> kind =
            RichText::kindFromRaw(blockJson.at("kind").get<std::string>());
        if (!kind) {
            throw std::invalid_argument("unknown rich text block kind");
        }
        block.kind = *kind;
        const nlohmann::json& runs = blockJson.at("runs");
        if (!runs.is_array()) {
            throw std::invalid_argument("rich text runs are not an array");
        }
        for (const nlohmann::json& runJson : runs) {
            RichText::Run run;
            run.text = runJson.at("text").get<std::string>();
            run.bold = runJson.at("bold").get<bool>();
            run.italic = runJson.at("italic").get<bool>();
            run.underline = runJson.at("underline").get<bool>();
            run.strikethrough = runJson.at("strikethrough").get<bool>();
            const auto link = runJson.find("link");
            if (link != runJson.end() && !link->is_null()) {
                run.link = link->get<std::string>();
            }
            block.runs.push_back(std::move(run));
        }
        result.blocks.push_back(std::move(block));
    }
    value = std::move(result);
}

} // namespace tolvex
