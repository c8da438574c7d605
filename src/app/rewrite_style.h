// The four ways the compose window's AI rewrite can change a text, in the order the menus offer them.
// A plain value; the AI library maps it onto its own style of the same order.
#pragma once

#include <array>
#include <string_view>

namespace tolvex {

enum class RewriteStyle { shorter, friendlier, moreFormal, fixSpelling };

inline constexpr std::array<RewriteStyle, 4> allRewriteStyles = {
    RewriteStyle::shorter, RewriteStyle::friendlier, RewriteStyle::moreFormal, RewriteStyle::fixSpelling};

// The menu label.
constexpr std::string_view rewriteStyleTitle(RewriteStyle style) {
    switch (style) {
    case RewriteStyle::shorter:
        return "Shorter";
    case RewriteStyle::friendlier:
        return "Friendlier";
    case RewriteStyle::moreFormal:
        return "More Formal";
    case RewriteStyle::fixSpelling:
        return "Fix Spelling and Grammar";
    }
    return "";
}

} // namespace tolvex
