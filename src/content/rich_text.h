#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// Formatted text as the compose window writes it: one block per line, each block a list of styled runs.
// A pure value: every operation is a function of its arguments.
struct RichText {
    enum class Kind { paragraph, bullet, numbered, quote };

    struct Run {
        std::string text;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strikethrough = false;
        // The target as entered; passed through `safeLink` wherever it becomes a real link.
        std::optional<std::string> link;

        bool operator==(const Run&) const = default;
    };

    struct Block {
        Kind kind = Kind::paragraph;
        std::vector<Run> runs;

        bool operator==(const Block&) const = default;

        // The texts of the runs joined without separator.
        std::string text() const;
    };

    std::vector<Block> blocks;

    bool operator==(const RichText&) const = default;

    static std::string toRaw(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);

    // Blocks keep kind and order; in each, empty runs are dropped and neighbours with the same flags and
    // link are merged.
    static RichText normalized(std::vector<Block> blocks);
    // One block per line: "> " lines and ">" alone become quote blocks, the rest paragraphs.
    static RichText fromPlainText(std::string_view text);

    std::string plainText() const;
    // A complete UTF-8 HTML document.
    std::string html() const;
    // True when nothing needs an HTML alternative: no list block and no styled or linked run.
    bool isPlain() const;

    // The trimmed target when it is an http(s) URL with a host or a mailto URL; otherwise absent.
    static std::optional<std::string> safeLink(std::string_view target);
    static std::string escapeHTML(std::string_view text);
};

// JSON form inside the outgoing payload: {"blocks":[{"kind":..,"runs":[{"text":..,"bold":..,...}]}]}.
// Reading throws nlohmann::json::exception (or std::invalid_argument for an unknown kind) on a missing
// key, a wrong type or an unknown kind.
void to_json(nlohmann::json& json, const RichText& value);
void from_json(const nlohmann::json& json, RichText& value);

} // namespace tolvex
