// The temporary copies of attachments shown in the preview panel or opened in other programs: each in a
// random folder of its own under a private "Attachments" folder of the user,
// "$XDG_RUNTIME_DIR/TolvexMail/Attachments" (else the same under "$XDG_CACHE_HOME", "~/.cache").
//
// Every folder on that path from "TolvexMail" down is made 0700 and checked with lstat (a directory of
// this user, not a link) before anything is written into it or removed from it; copies are 0600. Main
// thread, like the model that uses them.
#pragma once

#include "content/mail_attachment.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tolvex {

class Desktop;

struct TemporaryAttachments {
    // The attachment's name would leave its copy folder ("", ".", "..", "/" or NUL in it).
    class InvalidName : public std::runtime_error {
    public:
        explicit InvalidName(const std::string& filename);
    };
    // A folder on the way is not a private folder of this user, or cannot be made.
    class UnsafeFolder : public std::runtime_error {
    public:
        explicit UnsafeFolder(const std::string& description);
    };

    // The "Attachments" folder; not made here.
    static std::filesystem::path root();

    // Writes a new copy in a fresh random folder and gives its path. Throws InvalidName, UnsafeFolder,
    // or std::system_error when writing fails (what was made so far stays until the folder is removed).
    static std::filesystem::path writeTemporaryAttachment(const MailAttachment& attachment);
    // The file is a copy made by writeTemporaryAttachment: a regular file, not a link, in a copy folder
    // right below root().
    static bool isTemporaryCopy(const std::filesystem::path& file);
    // Opens the file with its default program when it is a temporary copy; otherwise does nothing.
    static void openTemporaryAttachment(Desktop& desktop, const std::filesystem::path& file);
    // Removes the copy folder holding `file` when it lies right below root(); errors are ignored.
    static void removeTemporaryAttachment(const std::filesystem::path& file);
    // Removes root() with everything in it; errors are ignored.
    static void removeTemporaryAttachments();
};

} // namespace tolvex
