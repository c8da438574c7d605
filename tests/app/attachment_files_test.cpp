/*
 * Follows attachments from the message to disk: previewed, opened in another program, or saved
 * where the user chose. The model writes a private copy in a folder of its own under the runtime
 * folder, or under the cache when there is none, and a fake desktop records what would be opened
 * and answers the file panels. Results are read from the model's status, lastError and previewURL
 * and from the files themselves. The fixture has to redirect XDG_RUNTIME_DIR before a copy is
 * made, because the root is found through the environment.
 */
#include "app/model_fixture.h"
#include "app/spy_desktop.h"
#include "app/temporary_attachments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace tolvex::test {
namespace {

// The type is the same for every attachment, so where a test expects different treatment, only the
// name can be the cause.
MailAttachment attachment(const std::string& filename, const std::string& content = "%PDF-1.4") {
    MailAttachment made;
    made.filename = filename;
    made.mimeType = "application/octet-stream";
    made.data.assign(content.begin(), content.end());
    return made;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Uses lstat so that a link is reported as itself and not as its target. The mask drops the file
// type and keeps the set-id and sticky bits, so comparing with 0700 also rules those out.
mode_t permissions(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

class AttachmentFiles : public ::testing::Test, public ModelFixture {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Copied into a string at once, because the pointer from getenv may not outlive the setenv
        // below. The optional keeps a variable that was unset apart from one that was empty.
        oldRuntime = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.path().c_str(), 1);
        AppModel::Environment environment;
        // The loop and the settings are passed by address. They live in the ModelFixture base,
        // which is destroyed after this class's own members, so they outlast the model held here.
        environment.loop = &loop;
        environment.defaults = &defaults;
        environment.dataFolder = folder.path();
        environment.secrets = secrets;
        environment.desktop = desktop;
        model = AppModel::make(std::move(environment));
    }
    // The environment is shared by the whole process, so the variable is set back, or removed if
    // it did not exist before.
    void TearDown() override {
        if (oldRuntime) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    TempDir runtimeDir;
    std::optional<std::string> oldRuntime;
    std::shared_ptr<SpyDesktop> desktop = std::make_shared<SpyDesktop>();
    std::shared_ptr<AppModel> model;
};

TEST_F(AttachmentFiles, ProgramsAndWebPagesAreRefusedOtherFilesPreviewed) {
    struct Case {
        std::string name;
        std::optional<std::string> refusal;
    };
    const std::string program = " is a program, script or installer. Tolvex Mail does not open those. Use "
                                "Save As if you trust the sender.";
    const std::string page = " is a web page or a link file. Opening it here would contact whatever it "
                             "points to, outside the network ledger. Use Save As if you trust the sender.";
    // Only the last extension counts, in any letter case, and trailing dots and blanks do not hide
    // it: a.PDF.EXE is a program, and so is x.sh. with its final dot. A name without an extension
    // is previewed.
    const std::vector<Case> cases = {
        {"a.PDF.EXE", program},     {"x.sh.", program},          {"p.HTML ", page},
        {"Tool.AppImage", program}, {"launch.desktop", program}, {"lib.so", program},
        {"a.jpeg", std::nullopt},   {"notes", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Reset for each case, so that an error or preview left by the one before cannot pass for
        // this one's result.
        model->status = std::string("Ready");
        model->lastError = std::nullopt;
        model->previewURL = std::nullopt;
        model->quickLookAttachment(attachment(item.name));
        if (item.refusal) {
            EXPECT_EQ(model->lastError.get(), item.name + *item.refusal);
            // A refusal sets the error but leaves the status alone, unlike a copy that fails,
            // which sets it to Error.
            EXPECT_EQ(model->status.get(), "Ready");
            EXPECT_FALSE(model->previewURL->has_value());
        } else {
            ASSERT_TRUE(model->previewURL->has_value());
            EXPECT_EQ(model->previewURL.get()->filename(), item.name);
            EXPECT_EQ(contents(**model->previewURL), "%PDF-1.4");
            EXPECT_FALSE(model->lastError->has_value());
        }
    }
    // Refused for opening, a program can still be saved.
    desktop->folder = folder / "saved";
    std::filesystem::create_directory(*desktop->folder);
    model->saveAllAttachments({attachment("a.PDF.EXE")});
    EXPECT_TRUE(std::filesystem::exists(folder / "saved" / "a.PDF.EXE"));
}

TEST_F(AttachmentFiles, CopiesArePrivateToTheUserAndNeverExecutable) {
    model->openAttachment(attachment("report.pdf"));
    ASSERT_EQ(desktop->openedFiles.size(), 1u);
    const std::filesystem::path copy = desktop->openedFiles.front();
    const std::filesystem::path root = runtimeDir / "TolvexMail" / "Attachments";
    // The copy sits two levels below the root: root, a folder for this copy, then the file under
    // its own name.
    EXPECT_EQ(copy.parent_path().parent_path(), root);
    EXPECT_EQ(permissions(runtimeDir / "TolvexMail"), 0700u);
    EXPECT_EQ(permissions(root), 0700u);
    EXPECT_EQ(permissions(copy.parent_path()), 0700u);
    EXPECT_EQ(permissions(copy), 0600u);
    EXPECT_EQ(contents(copy), "%PDF-1.4");

    // Every open makes a new copy folder.
    model->openAttachment(attachment("report.pdf"));
    ASSERT_EQ(desktop->openedFiles.size(), 2u);
    EXPECT_NE(desktop->openedFiles[0].parent_path(), desktop->openedFiles[1].parent_path());

    // Only the Attachments folder goes; the application's folder above it stays.
    TemporaryAttachments::removeTemporaryAttachments();
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_TRUE(std::filesystem::exists(runtimeDir / "TolvexMail"));
}

TEST_F(AttachmentFiles, WithoutARuntimeFolderTheCopiesLiveInTheCache) {
    ::unsetenv("XDG_RUNTIME_DIR");
    TempDir cache;
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    const std::optional<std::string> keptCache =
        oldCache ? std::optional<std::string>(oldCache) : std::nullopt;
    ::setenv("XDG_CACHE_HOME", (cache / "nested").c_str(), 1);
    model->quickLookAttachment(attachment("a.jpeg"));
    // Restored before the first assertion, since a failing ASSERT leaves the test at once and
    // would skip it. The nested folder did not exist, so the copy also shows that missing parents
    // are created.
    keptCache ? ::setenv("XDG_CACHE_HOME", keptCache->c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(model->previewURL->has_value());
    EXPECT_EQ(model->previewURL.get()->parent_path().parent_path(),
              cache / "nested" / "TolvexMail" / "Attachments");
    EXPECT_EQ(permissions(cache / "nested" / "TolvexMail" / "Attachments"), 0700u);
}

TEST_F(AttachmentFiles, UnsafeNamesAndPlantedLinksStopTheCopy) {
    // The length 3 is needed because a plain literal would end at the null character. In the
    // message that character is left out, so the name appears as ab.
    for (const std::string& name : std::vector<std::string>{"..", ".", std::string("a\0b", 3)}) {
        model->status = std::string("Ready");
        model->lastError = std::nullopt;
        model->quickLookAttachment(attachment(name));
        const std::string shown = name.size() == 3 ? "ab" : name;
        EXPECT_EQ(model->lastError.get(),
                  "The file \"" + shown + "\" could not be saved because its name is invalid.");
        EXPECT_EQ(model->status.get(), "Error");
        EXPECT_FALSE(model->previewURL->has_value());
    }

    // Someone else's folder (here: a link) in place of the private one is never used or emptied.
    TempDir elsewhere;
    std::filesystem::create_directories(runtimeDir / "TolvexMail");
    std::filesystem::create_directory_symlink(elsewhere.path(), runtimeDir / "TolvexMail" / "Attachments");
    std::ofstream(elsewhere / "keep.txt") << "mine";
    model->lastError = std::nullopt;
    model->openAttachment(attachment("a.pdf"));
    EXPECT_TRUE(model->lastError->has_value());
    EXPECT_EQ(model->status.get(), "Error");
    EXPECT_TRUE(desktop->openedFiles.empty());
    // Still one entry, keep.txt, so nothing was written through the link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
    TemporaryAttachments::removeTemporaryAttachments();
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "keep.txt"));
}

TEST_F(AttachmentFiles, OnlyCopiesInsideTheFolderAreEverOpened) {
    model->quickLookAttachment(attachment("a.pdf"));
    ASSERT_TRUE(model->previewURL->has_value());
    const std::filesystem::path copy = **model->previewURL;

    const std::filesystem::path outside = folder / "outside.pdf";
    std::ofstream(outside) << "x";
    std::filesystem::create_symlink(outside, copy.parent_path() / "link.pdf");
    // In turn: a file elsewhere, a link inside the folder that leads out, a path that climbs out
    // through its parents to the application's folder, the root itself, and a relative path.
    for (const std::filesystem::path& file :
         {outside, copy.parent_path() / "link.pdf", copy.parent_path() / ".." / ".." / "x.pdf",
          TemporaryAttachments::root(), std::filesystem::path("a.pdf")}) {
        TemporaryAttachments::openTemporaryAttachment(*desktop, file);
    }
    EXPECT_TRUE(desktop->openedFiles.empty());
    // The real copy does open, which shows that the calls above were refused for their paths.
    TemporaryAttachments::openTemporaryAttachment(*desktop, copy);
    EXPECT_EQ(desktop->openedFiles, std::vector<std::filesystem::path>{copy});

    // Moving the preview to another copy removes the first one's folder.
    model->quickLookAttachment(attachment("a.pdf"));
    // The link in the removed folder goes with it, but its target must stay.
    EXPECT_FALSE(std::filesystem::exists(copy.parent_path()));
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(AttachmentFiles, SaveAllNumbersTakenNamesAndNeverReplacesAFile) {
    const std::filesystem::path target = folder / "Downloads";
    std::filesystem::create_directory(target);
    std::ofstream(target / "a.pdf") << "old";
    // A name taken by a dangling link counts as taken: nothing is written through it.
    std::filesystem::create_symlink(folder / "victim", target / "notes");
    desktop->folder = target;

    // The old a.pdf is taken, so the first becomes a 2.pdf and the second a 3.pdf, with the number
    // before the extension. With the link and notes 2 that makes the five entries counted below.
    model->saveAllAttachments({attachment("a.pdf", "one"), attachment("a.pdf", "two"), attachment("notes")});
    EXPECT_EQ(desktop->folderPrompts, std::vector<std::string>{"Save Here"});
    EXPECT_EQ(contents(target / "a.pdf"), "old");
    EXPECT_EQ(contents(target / "a 2.pdf"), "one");
    EXPECT_EQ(contents(target / "a 3.pdf"), "two");
    EXPECT_TRUE(std::filesystem::exists(target / "notes 2"));
    EXPECT_FALSE(std::filesystem::exists(folder / "victim"));
    EXPECT_EQ(model->status.get(), "Saved 3 attachments");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 5);

    model->saveAllAttachments({});
    EXPECT_EQ(model->status.get(), "Saved 0 attachments");

    // A failed write is reported, the others are still written, and the count replaces the status.
    model->saveAllAttachments({attachment(".."), attachment("b.pdf")});
    EXPECT_TRUE(model->lastError->has_value());
    EXPECT_EQ(model->status.get(), "Saved 1 attachment");
    EXPECT_TRUE(std::filesystem::exists(target / "b.pdf"));

    // A dismissed panel changes nothing.
    desktop->folder = std::nullopt;
    model->status = std::string("Ready");
    model->saveAllAttachments({attachment("c.pdf")});
    EXPECT_EQ(model->status.get(), "Ready");
}

TEST_F(AttachmentFiles, SaveAsWritesWhereTheUserChose) {
    desktop->saveLocation = folder / "chosen name.pdf";
    model->saveAttachment(attachment("a.pdf", "data"));
    EXPECT_EQ(desktop->suggestedNames, std::vector<std::string>{"a.pdf"});
    EXPECT_EQ(contents(folder / "chosen name.pdf"), "data");
    EXPECT_EQ(model->status.get(), "Saved chosen name.pdf");

    // The parent folder does not exist. Saving reports an error and does not create it.
    desktop->saveLocation = folder / "missing" / "x.pdf";
    model->saveAttachment(attachment("a.pdf"));
    EXPECT_EQ(model->status.get(), "Error");
    EXPECT_TRUE(model->lastError->has_value());
}

} // namespace
} // namespace tolvex::test
