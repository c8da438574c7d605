/*
 * Returns the text part even when it is empty, converts the HTML only without one, and turns a
 * std::exception from that conversion into empty text.
 */
#include "privacy/stored_body_text.h"

#include "privacy/mail_html_pipeline.h"

#include <exception>

namespace tolvex {

std::string storedBodyText(const StoredBody& body) {
    if (body.text) {
        return *body.text;
    }
    if (body.html) {
        try {
            return MailHTMLPipeline::plainText(*body.html);
        } catch (const std::exception&) {
            return {};
        }
    }
    return {};
}

} // namespace tolvex
