/*
 * Keeps copies of attachments on disk and recognises them later by their place alone: root, then a
 * random folder, then the file. No list of copies is held in memory. Each function works out
 * root() afresh from the environment, so a copy is recognised only while the variables still lead
 * to the same folder. Writing builds the folders from the outside in, while opening and removing
 * first test the path and the folders on disk and do nothing when a test fails.
 */
#include "app/temporary_attachments.h"

#include "app/ports/desktop.h"
#include "platform/random_uuid.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolvex {

namespace {

// Gives an empty path for an unset, empty or relative value, which root() takes as the sign to try
// its next choice. A relative value would make the folder depend on the working directory.
std::filesystem::path absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || value[0] != '/') {
        return {};
    }
    return std::filesystem::path(value);
}

// A directory of this user that is not a link.
bool isOwnDirectory(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat looks at a link itself and not at its target, so a link to a directory fails S_ISDIR.
    // A missing folder gives false too.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// Makes the folder 0700 when it is missing, then insists that it is a private folder of this user.
void makePrivateFolder(const std::filesystem::path& folder) {
    // An existing entry is let through here and judged by the next check, which turns down a file
    // or a link of that name. mkdir makes just the last folder of the path, so the parent must be
    // there already.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "Could not create " + folder.string());
    }
    if (!isOwnDirectory(folder)) {
        throw TemporaryAttachments::UnsafeFolder("The folder " + folder.string() +
                                                 " is not a private folder of this user.");
    }
    // Narrows a folder that was already there with wider rights, such as 0755. The check above has
    // to come first, because chmod follows links.
    if (::chmod(folder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not protect " + folder.string());
    }
}

// Accepts a name that adds exactly one component to a path: "report.pdf" passes, "a/b.pdf" and
// ".." do not. A NUL would cut the name short in the system calls, which take C strings.
bool isUsableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// write may take just part of the data: if it takes 4 of 10 bytes, the next call starts at byte 4
// and asks for 6. A call interrupted by a signal is repeated. Empty data leaves an empty file;
// `file` serves the error message alone.
void writeAll(int descriptor, const std::vector<std::uint8_t>& data, const std::filesystem::path& file) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t step = ::write(descriptor, data.data() + written, data.size() - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step < 0) {
            throw std::system_error(errno, std::generic_category(), "Could not write " + file.string());
        }
        written += static_cast<std::size_t>(step);
    }
}

} // namespace

namespace {

// NULs are dropped because what() gives a C string, which would end at the first of them and lose
// the rest of the message.
std::string shownName(std::string filename) {
    std::erase(filename, '\0');
    return filename;
}

} // namespace

TemporaryAttachments::InvalidName::InvalidName(const std::string& filename)
    : std::runtime_error("The file \"" + shownName(filename) +
                         "\" could not be saved because its name is invalid.") {}

TemporaryAttachments::UnsafeFolder::UnsafeFolder(const std::string& description)
    : std::runtime_error(description) {}

std::filesystem::path TemporaryAttachments::root() {
    std::filesystem::path base = absoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (base.empty()) {
        base = absoluteEnvironmentPath("XDG_CACHE_HOME");
    }
    if (base.empty()) {
        const std::filesystem::path home = absoluteEnvironmentPath("HOME");
        base = home.empty() ? std::filesystem::path("/nonexistent") : home / ".cache";
    }
    // The normal form matters because the other functions compare this path with parents of
    // normalised paths; a "/../" left in from a variable would make equal folders look different.
    return (base / "TolvexMail" / "Attachments").lexically_normal();
}

std::filesystem::path TemporaryAttachments::writeTemporaryAttachment(const MailAttachment& attachment) {
    if (!isUsableName(attachment.filename)) {
        throw InvalidName(attachment.filename);
    }
    const std::filesystem::path folder = root();
    std::error_code ignored;
    // Makes the base folder, two levels above "Attachments". An error is ignored here because a
    // base that is still missing makes the mkdir in the next step fail, and that is reported.
    std::filesystem::create_directories(folder.parent_path().parent_path(), ignored);
    makePrivateFolder(folder.parent_path());
    makePrivateFolder(folder);
    const std::filesystem::path copyFolder = folder / randomUUID();
    // Unlike in makePrivateFolder, an existing folder is an error here, so two copies never share
    // one and equal file names do not collide.
    if (::mkdir(copyFolder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not create " + copyFolder.string());
    }
    const std::filesystem::path file = copyFolder / attachment.filename;
    if (file.parent_path() != copyFolder) {
        throw InvalidName(attachment.filename);
    }

    // Written beside the final name first, then moved into place.
    const std::filesystem::path partial = copyFolder / ".partial";
    // O_EXCL makes the open fail if the entry exists, so nothing is overwritten.
    const int descriptor =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(), "Could not write " + file.string());
    }
    // The descriptor is closed here only on the way out of a failure; the normal close stands
    // outside the try block, so it is not closed twice.
    try {
        writeAll(descriptor, attachment.data, file);
        // The umask can take bits away from the mode given to open; this sets exactly 0600.
        if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0) {
            throw std::system_error(errno, std::generic_category(), "Could not protect " + file.string());
        }
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    // Some file systems report a failed write only at close, so its result decides whether the
    // copy is complete.
    if (::close(descriptor) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not write " + file.string());
    }
    // Both names are in the same folder, so the rename is a single step, and the final name
    // appears only once the data is written.
    if (::rename(partial.c_str(), file.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not write " + file.string());
    }
    return file;
}

bool TemporaryAttachments::isTemporaryCopy(const std::filesystem::path& file) {
    if (!file.is_absolute()) {
        return false;
    }
    const std::filesystem::path normal = file.lexically_normal();
    const std::filesystem::path folder = root();
    // The path must lie exactly two levels below root: "x/a.pdf" under it passes, "x/y/a.pdf" does
    // not. Normalising first means that ".." parts are worked out before the levels are compared.
    if (normal.parent_path().parent_path() != folder || !isOwnDirectory(folder) ||
        !isOwnDirectory(folder.parent_path()) || !isOwnDirectory(normal.parent_path())) {
        return false;
    }
    struct stat info {};
    return ::lstat(normal.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void TemporaryAttachments::openTemporaryAttachment(Desktop& desktop, const std::filesystem::path& file) {
    if (isTemporaryCopy(file)) {
        // Passes on the normalised path, the same one that isTemporaryCopy tested.
        desktop.openFile(file.lexically_normal());
    }
}

void TemporaryAttachments::removeTemporaryAttachment(const std::filesystem::path& file) {
    if (!file.is_absolute()) {
        return;
    }
    // The file itself need not exist: its path only names the copy folder, which goes with all it
    // holds.
    const std::filesystem::path copyFolder = file.lexically_normal().parent_path();
    const std::filesystem::path folder = root();
    if (copyFolder.parent_path() != folder || !isOwnDirectory(folder) || !isOwnDirectory(copyFolder)) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(copyFolder, ignored);
}

void TemporaryAttachments::removeTemporaryAttachments() {
    const std::filesystem::path folder = root();
    // A missing root also ends here, so calling this with nothing written yet, or twice, does no
    // harm.
    if (!isOwnDirectory(folder) || !isOwnDirectory(folder.parent_path())) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace tolvex
