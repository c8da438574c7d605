// The saved reply templates.
#include "app/app_model.h"
#include "store/mail_store.h"

#include <exception>

namespace tolvex {

namespace {

// White space other than line breaks.
bool isBlankCharacter(char character) {
    return character == ' ' || character == '\t' || character == '\v' || character == '\f';
}

// Cuts blanks from both ends and leaves inner ones: a tab, "Out of office" and two spaces become
// "Out of office". Text of blanks alone becomes empty, as the second loop stops where the first
// ended.
std::string trimmedBlanks(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlankCharacter(text[first])) {
        ++first;
    }
    while (last > first && isBlankCharacter(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// A failed read gives an empty list, so an error here does not turn a finished save or delete into
// a failure.
std::vector<MailTemplate> storedTemplates(MailStore& store) {
    try {
        return store.fetchTemplates();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// A name of blanks alone is ignored without a message. Just the name is trimmed; subject and body
// are stored as given.
void AppModel::saveTemplate(const std::string& name, const std::string& subject, const std::string& body) {
    const std::string trimmed = trimmedBlanks(name);
    const std::shared_ptr<MailStore> handle = store.get();
    if (trimmed.empty() || !handle) {
        return;
    }
    try {
        MailTemplate saved;
        saved.name = trimmed;
        saved.subject = subject;
        saved.body = body;
        handle->saveTemplate(saved);
    } catch (const std::exception& error) {
        lastError = std::string(error.what());
        status = "Error";
        return;
    }
    // Read back from the store so that the list shows what was stored.
    templates = storedTemplates(*handle);
    status = "Saved template \"" + trimmed + "\"";
}

// Deletes by id, so a template without one is ignored.
void AppModel::deleteTemplate(const MailTemplate& mailTemplate) {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!mailTemplate.id || !handle) {
        return;
    }
    try {
        handle->deleteTemplate(*mailTemplate.id);
    } catch (const std::exception& error) {
        lastError = std::string(error.what());
        status = "Error";
        return;
    }
    templates = storedTemplates(*handle);
}

} // namespace tolvex
