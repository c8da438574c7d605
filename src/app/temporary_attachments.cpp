#include "app/temporary_attachments.h"

#include <system_error>

namespace tolvex {

std::filesystem::path TemporaryAttachments::root() {
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        temporary = "/tmp";
    }
    return temporary / "Attachments";
}

void TemporaryAttachments::remove(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::weakly_canonical(root(), error);
    if (error) {
        return;
    }
    const std::filesystem::path folder = std::filesystem::weakly_canonical(file, error).parent_path();
    if (error || folder == base) {
        return;
    }
    const auto [baseEnd, folderAt] = std::mismatch(base.begin(), base.end(), folder.begin(), folder.end());
    if (baseEnd != base.end() || folderAt == folder.end()) {
        return;
    }
    std::filesystem::remove_all(folder, error);
}

} // namespace tolvex
