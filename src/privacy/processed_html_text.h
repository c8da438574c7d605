// Cleaning an HTML body and reading its plain text from the one parse, for storing a body.
#pragma once

#include <string>
#include <string_view>

#include "privacy/mail_html_pipeline.h"

namespace tolvex {

struct ProcessedHTMLWithText {
    MailHTMLPipeline::Result result;
    // What MailHTMLPipeline::plainText gives for result.html.
    std::string plainText;
};

// pipeline.process(html, allowRemote), with the plain text of the cleaned HTML read from the same parse.
// Throws as process does.
ProcessedHTMLWithText processWithPlainText(const MailHTMLPipeline& pipeline, std::string_view html,
                                           bool allowRemote);

} // namespace tolvex
