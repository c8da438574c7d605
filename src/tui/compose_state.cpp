/*
 * Moves the focus round the five compose fields as a closed ring, builds the message to send from
 * the editors, and flattens pasted text. The two switches mirror each other, so a new field needs
 * a matching place in both. Header text passes through headerText, which keeps a missing editor
 * from being an error.
 */
#include "tui/compose_state.h"

namespace tolvex {

ComposeState::Field ComposeState::next(Field field) {
    switch (field) {
    case Field::to:
        return Field::cc;
    case Field::cc:
        return Field::bcc;
    case Field::bcc:
        return Field::subject;
    case Field::subject:
        return Field::body;
    case Field::body:
        return Field::to;
    }
    return Field::to;
}

ComposeState::Field ComposeState::previous(Field field) {
    switch (field) {
    case Field::to:
        return Field::body;
    case Field::cc:
        return Field::to;
    case Field::bcc:
        return Field::cc;
    case Field::subject:
        return Field::bcc;
    case Field::body:
        return Field::subject;
    }
    return Field::to;
}

std::string ComposeState::headerText(Field header) const {
    const auto editor = headers.find(header);
    return editor == headers.end() ? std::string() : editor->second.text();
}

OutgoingMessage ComposeState::outgoingMessage() const {
    OutgoingMessage sent = message;
    sent.to = MailAddress::parseList(headerText(Field::to));
    sent.cc = MailAddress::parseList(headerText(Field::cc));
    sent.bcc = MailAddress::parseList(headerText(Field::bcc));
    sent.subject = headerText(Field::subject);
    sent.text = body.text();
    // A rich version carried by the prefilled message would not hold what was typed since.
    sent.rich = std::nullopt;
    return sent;
}

std::string ComposeState::oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        // The CR of a CR LF pair is skipped and its LF gives the blank: "a\r\nb" becomes "a b",
        // with one blank.
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
            continue;
        }
        line += text[k] == '\n' || text[k] == '\r' || text[k] == '\t' ? ' ' : text[k];
    }
    return line;
}

} // namespace tolvex
