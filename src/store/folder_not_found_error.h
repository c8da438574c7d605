// Thrown by MailStore::updateFolder when the record has no id or no folder row has it.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvex {

class FolderNotFoundError : public std::runtime_error {
public:
    explicit FolderNotFoundError(const std::string& name)
        : std::runtime_error("The folder \"" + name + "\" is no longer in the database") {}
};

} // namespace tolvex
