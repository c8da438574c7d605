// Previewing, opening and saving the attachments of the open message.
#include "app/app_model.h"
#include "app/ports/desktop.h"
#include "app/temporary_attachments.h"
#include "content/attachments.h"
#include "platform/random_uuid.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolvex {

namespace {

// Programs and web pages are only ever saved: sets `lastError` and says so.
bool refusesToOpen(AppModel& model, const MailAttachment& attachment) {
    switch (Attachments::handling(attachment.filename)) {
    case Attachments::Handling::ordinary:
        return false;
    case Attachments::Handling::runs:
        model.lastError = attachment.filename +
                          " is a program, script or installer. Tolvex Mail does not open those. Use Save As "
                          "if you trust the sender.";
        return true;
    case Attachments::Handling::web:
        model.lastError = attachment.filename +
                          " is a web page or a link file. Opening it here would contact whatever it points "
                          "to, outside the network ledger. Use Save As if you trust the sender.";
        return true;
    }
    // A value that matches none of the cases is refused as well.
    return true;
}

// Reads errno, so it must be called right after the failed call, before anything else can change
// it.
[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& file) {
    throw std::system_error(errno, std::generic_category(), what + " " + file.string());
}

// A new file in `folder` holding `data`, with a name no one else uses; the caller moves it into place.
std::filesystem::path writePartial(const std::filesystem::path& folder,
                                   const std::vector<std::uint8_t>& data) {
    // The partial file lies in the destination folder because a rename or a hard link works only
    // within one file system.
    const std::filesystem::path partial = folder / (".tolvex-" + randomUUID() + ".partial");
    // O_EXCL makes the call fail if the name exists, so no other file is ever written over. The
    // mode 0666 is narrowed by the process's umask, which gives the saved file the usual
    // permissions.
    const int descriptor =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        throwErrno("Could not write into", folder);
    }
    std::size_t written = 0;
    // One write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at
    // offset 4 with 6 left. Empty data skips the loop and leaves an empty file.
    while (written < data.size()) {
        const ssize_t step = ::write(descriptor, data.data() + written, data.size() - written);
        // Interrupted by a signal before anything was written: the same bytes are tried again.
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step < 0) {
            // Saved first, because close and unlink may overwrite errno.
            const int failure = errno;
            ::close(descriptor);
            ::unlink(partial.c_str());
            throw std::system_error(failure, std::generic_category(),
                                    "Could not write into " + folder.string());
        }
        written += static_cast<std::size_t>(step);
    }
    // Some file systems report a failed write only on close, so its result decides whether the
    // file counts as written.
    if (::close(descriptor) != 0) {
        const int failure = errno;
        ::unlink(partial.c_str());
        throw std::system_error(failure, std::generic_category(), "Could not write into " + folder.string());
    }
    return partial;
}

// Moves `partial` to `target` unless something is there already; false on EEXIST.
bool placeWithoutReplacing(const std::filesystem::path& partial, const std::filesystem::path& target) {
    // The kernel checks and renames in one step, so no other program can create the target in
    // between, as it could with a separate test for existence.
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // These three can mean that the flag is not supported, and the hard link below is tried. Other
    // errors end the attempt.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        throwErrno("Could not save", target);
    }
    // File systems without the flag: a hard link fails the same way on an existing name.
    if (::link(partial.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        throwErrno("Could not save", target);
    }
    ::unlink(partial.c_str());
    // After the link both names lead to the same file, so dropping the partial name leaves the
    // target whole.
    return true;
}

// "report.pdf" → "report 2.pdf"; "notes" → "notes 2".
std::string numberedName(const std::string& filename, int number) {
    // Only the last extension is split off: "archive.tar.gz" becomes "archive.tar 2.gz". A leading
    // dot starts no extension, so ".profile" becomes ".profile 2".
    const std::filesystem::path name(filename);
    const std::string extension = name.extension().string();
    const std::string base = name.stem().string();
    return base + " " + std::to_string(number) + extension;
}

} // namespace

void AppModel::quickLookAttachment(const MailAttachment& attachment) {
    if (refusesToOpen(*this, attachment)) {
        return;
    }
    try {
        // The preview shows a temporary copy. If writing it throws, previewURL keeps its old
        // value.
        previewURL = TemporaryAttachments::writeTemporaryAttachment(attachment);
    } catch (const std::exception& error) {
        lastError = std::string(error.what());
        status = std::string("Error");
    }
}

void AppModel::openAttachment(const MailAttachment& attachment) {
    if (refusesToOpen(*this, attachment)) {
        return;
    }
    std::filesystem::path copy;
    try {
        copy = TemporaryAttachments::writeTemporaryAttachment(attachment);
    } catch (const std::exception& error) {
        lastError = std::string(error.what());
        status = std::string("Error");
        return;
    }
    if (environment().desktop) {
        TemporaryAttachments::openTemporaryAttachment(*environment().desktop, copy);
    }
}

void AppModel::saveAttachment(const MailAttachment& attachment) {
    if (!environment().desktop) {
        return;
    }
    const std::optional<std::filesystem::path> target =
        environment().desktop->chooseSaveLocation(attachment.filename);
    // No location means no save, and neither the status nor the last error changes.
    if (!target) {
        return;
    }
    try {
        // The data is written in full before the target is touched, so a failed write leaves an
        // existing file as it was. The rename then replaces that file, unlike
        // saveWithoutReplacing, which picks another name.
        const std::filesystem::path partial = writePartial(target->parent_path(), attachment.data);
        if (::rename(partial.c_str(), target->c_str()) != 0) {
            const int failure = errno;
            ::unlink(partial.c_str());
            throw std::system_error(failure, std::generic_category(), "Could not save " + target->string());
        }
        status = "Saved " + target->filename().string();
    } catch (const std::exception& error) {
        lastError = std::string(error.what());
        status = std::string("Error");
    }
}

std::filesystem::path AppModel::saveWithoutReplacing(const std::filesystem::path& folder,
                                                     const MailAttachment& attachment) {
    const std::string& filename = attachment.filename;
    // The name must be a single path component: a slash or ".." would lead out of the folder, and
    // a null character would cut the name short in the system calls. Checking before writePartial
    // means a refused name leaves no partial file behind.
    if (filename.empty() || filename == "." || filename == ".." || filename.find('/') != std::string::npos ||
        filename.find('\0') != std::string::npos) {
        throw TemporaryAttachments::InvalidName(filename);
    }
    const std::filesystem::path partial = writePartial(folder, attachment.data);
    try {
        std::string name = attachment.filename;
        // Tries "report.pdf", "report 2.pdf", "report 3.pdf" and so on until one is free. Each
        // name is built from the original, so the numbers do not pile up. The loop ends only by
        // placing the file or by an exception.
        for (int number = 2;; ++number) {
            const std::filesystem::path target = folder / name;
            if (placeWithoutReplacing(partial, target)) {
                return target;
            }
            name = numberedName(attachment.filename, number);
        }
    } catch (...) {
        ::unlink(partial.c_str());
        // The partial file is removed and the caller still gets the original exception.
        throw;
    }
}

void AppModel::saveAllAttachments(const std::vector<MailAttachment>& list) {
    if (!environment().desktop) {
        return;
    }
    const std::optional<std::filesystem::path> folder = environment().desktop->chooseFolder("Save Here");
    if (!folder) {
        return;
    }
    int saved = 0;
    for (const MailAttachment& attachment : list) {
        // The try block is inside the loop so that one failed attachment does not stop the rest.
        // With several failures lastError holds the latest.
        try {
            saveWithoutReplacing(*folder, attachment);
            ++saved;
        } catch (const std::exception& error) {
            lastError = std::string(error.what());
            status = std::string("Error");
        }
    }
    // Only successful saves are counted: two out of three gives "Saved 2 attachments", one gives
    // the singular, and none gives "Saved 0 attachments".
    status = "Saved " + std::to_string(saved) + " attachment" + (saved == 1 ? "" : "s");
}

} // namespace tolvex
