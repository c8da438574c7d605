/*
 * Takes tracking images and tracker addresses out of a parsed mail body and records them in
 * result.removedTrackers. A single walk sorts elements into three lists, on which an element may
 * appear more than once. Images are judged first, by host and then by look; srcset and background
 * are judged by host alone, and on elements still in the tree. An image that stays can therefore
 * still lose entries of its srcset.
 */
#include "platform/ascii_text.h"
#include "platform/url.h"
#include "privacy/html/html_document.h"
#include "privacy/mail_html_pipeline.h"

namespace tolvex {

namespace {

// Cuts text at the separator and leaves out empty pieces: "a,,b" gives "a" and "b". The pieces are
// views, so the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t at = text.find(separator, start);
        const std::size_t end = at == std::string_view::npos ? text.size() : at;
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        // After the last piece end equals text.size(), so start passes it and the loop ends.
        start = end + 1;
    }
    return pieces;
}

// The first piece of a srcset candidate: its address.
std::string candidateAddress(std::string_view candidate) {
    const std::vector<std::string_view> pieces = split(trimmedASCII(candidate), ' ');
    return pieces.empty() ? std::string() : std::string(trimmedASCII(pieces.front()));
}

// Climbs the parents until it meets root or runs out; a node below a removed image ends at null
// and is reported as detached.
bool isAttached(const HtmlNode* node, const HtmlNode* root) {
    while (node && node != root)
        node = node->parent();
    return node == root;
}

} // namespace

void MailHTMLPipeline::removeTrackers(HtmlDocument& document, RunningResult& result,
                                      const std::vector<std::string>& hosts) {
    // One walk finds the images and the elements with srcset or background; the latter two steps then
    // pass over those that left the tree with a removed image.
    std::vector<HtmlNode*> images, sourceSets, backgrounds;
    HtmlNode* const root = document.root();
    for (HtmlNode* node = root->firstChild(); node; node = node->nextInTree(root)) {
        if (!node->isElement())
            continue;
        const std::string_view tag = node->tagName();
        // The default "-" makes an input without a type fail the comparison. These tests are
        // independent, so an img with a srcset lands in two lists.
        if (tag == "img" ||
            (tag == "input" && equalsIgnoringASCIICase(node->attributeValue("type").value_or("-"), "image")))
            images.push_back(node);
        if (node->hasAttribute("srcset"))
            sourceSets.push_back(node);
        if (node->hasAttribute("background"))
            backgrounds.push_back(node);
    }
    for (HtmlNode* image : images) {
        // Cleaned first, so that the kind, the host match and the recorded address rest on the
        // same text.
        const std::string src = cleanURLText(image->attributeValue("src").value_or(""));
        if (urlKind(src) != URLKind::web)
            continue;
        // A host match takes precedence; width, height and style are consulted just when no entry
        // was found.
        std::optional<std::string> entry = matchingTrackerHost(src, result, hosts);
        const std::optional<TrackerRules::Reason> reason =
            entry ? TrackerRules::Reason::knownTracker
                  : TrackerRules::classifyByLook(image->attribute("width"), image->attribute("height"),
                                                 image->attribute("style"));
        if (!reason)
            continue;
        // The reason is settled before entry is moved from.
        result.removedTrackers.push_back({src, *reason, std::move(entry)});
        image->remove();
    }

    for (HtmlNode* element : sourceSets) {
        if (!isAttached(element, root))
            continue;
        const std::string_view srcset = element->attributeValue("srcset").value_or("");
        // These are views into the attribute's value, so the element must stay unchanged until the
        // new value has been joined.
        std::vector<std::string_view> kept;
        bool dropped = false;
        for (std::string_view candidate : split(srcset, ',')) {
            const std::string address = candidateAddress(candidate);
            const std::optional<std::string> entry = matchingTrackerHost(address, result, hosts);
            if (entry) {
                result.removedTrackers.push_back({address, TrackerRules::Reason::knownTracker, entry});
                dropped = true;
            } else {
                kept.push_back(candidate);
            }
        }
        // With nothing dropped the attribute keeps its original text, spacing included.
        if (!dropped)
            continue;
        if (kept.empty()) {
            element->removeAttribute("srcset");
            continue;
        }
        // The kept candidates retain their descriptors: "a 1x,b 2x,c 3x" without b becomes "a 1x,c
        // 3x".
        std::string joined;
        for (std::string_view candidate : kept)
            joined += (joined.empty() ? "" : ",") + std::string(candidate);
        element->setAttribute("srcset", joined);
    }

    for (HtmlNode* element : backgrounds) {
        if (!isAttached(element, root))
            continue;
        const std::string_view background = element->attributeValue("background").value_or("");
        const std::optional<std::string> entry = matchingTrackerHost(background, result, hosts);
        if (!entry)
            continue;
        // The address is copied into the record before the attribute goes, because background is a
        // view of its value.
        result.removedTrackers.push_back(
            {std::string(background), TrackerRules::Reason::knownTracker, entry});
        element->removeAttribute("background");
    }
}

} // namespace tolvex
