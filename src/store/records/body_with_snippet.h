// A fetched body with what its message row takes from it: the input of MailStore::saveBodies, never
// stored as such.
#pragma once

#include "store/records/stored_body.h"

#include <string>

namespace tolvex {

struct BodyWithSnippet {
    StoredBody body;
    std::string snippet;
    bool senderVerified = false;
};

} // namespace tolvex
