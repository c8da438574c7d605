// The temporary copies of attachments shown in the preview panel or opened in other programs: each in a
// random folder of its own under "Attachments" in the system's temporary folder.
#pragma once

#include <filesystem>

namespace tolvex {

struct TemporaryAttachments {
    // The "Attachments" folder in the system's temporary folder.
    static std::filesystem::path root();
    // Removes the folder holding `file` when it lies inside root(); errors are ignored.
    static void remove(const std::filesystem::path& file);
};

} // namespace tolvex
