/*
 * Checks how attachments are named, classed and listed, first by the rules for single file names,
 * then on whole messages given to Attachments::extract as raw bytes. One oracle test also hands a
 * fixture to munpack and ripmime: ScratchFolder supplies an output folder, run starts the program
 * and waits for it, and filesIn reads back what it wrote. Neither program's output matches ours in
 * both names and contents, so munpack is compared by contents and ripmime mainly by names. Each
 * scratch folder must outlive the reading of its files, since its destructor deletes them.
 */
#include "content/attachments.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this variable; run passes it on so that the child gets
// the same environment.
extern char** environ;

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path fixturePath(const std::string& name) {
    return fs::path(TOLVEX_SOURCE_DIR) / "tests/content/fixtures" / name;
}

Bytes readFile(const fs::path& path) {
    // The stream-buffer iterators copy every byte, white space included. A file that cannot be
    // opened gives an empty vector rather than an error, so a missing fixture shows up as a failed
    // count further on.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Bytes bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string text(const Bytes& data) {
    return {data.begin(), data.end()};
}

std::string repeated(std::string_view piece, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += piece;
    }
    return result;
}

// Separators inside a name become hyphens, while dots, hyphens and blanks at the front go:
// "../secret:plan.pdf" ends as "secret-plan.pdf". Control and invisible characters are dropped
// without a replacement, so "re\x01port" closes up to "report". A name with nothing left gives an
// empty string, which is what lets safeFileName move on to its next choice.
TEST(AttachmentsCleanFileName, MakesNamesSafe) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"../secret:plan.pdf", "secret-plan.pdf"},
        {"a\\b/c:d.txt", "a-b-c-d.txt"},
        {"...", ""},
        {"   ", ""},
        {"---", ""},
        {"\t\xe2\x80\x8b\r\n", ""},
        {" .-.hidden ", "hidden"},
        {"re\x01port\x7f\xe2\x80\x8e.pdf", "report.pdf"},
        {"\xc2\xa0 caf\xc3\xa9 menu.pdf \xe2\x80\xa8", "caf\xc3\xa9 menu.pdf"},
        {"notes.txt", "notes.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Attachments::cleanFileName(c.name), c.expected) << c.name;
    }
}

TEST(AttachmentsCleanFileName, CutsLongNamesKeepingShortExtensions) {
    // 200 characters at most: a short extension survives.
    EXPECT_EQ(Attachments::cleanFileName(std::string(246, 'a') + ".pdf"), std::string(196, 'a') + ".pdf");
    // The extension counts towards the limit: 246 + 4 characters come in, and 196 + 4 = 200 go
    // out.
    EXPECT_EQ(Attachments::cleanFileName(std::string(246, 'a') + ".pdf").size(), 200u);
    // An extension of 11 characters is lost.
    EXPECT_EQ(Attachments::cleanFileName(std::string(240, 'b') + ".abcdefghijk"), std::string(200, 'b'));
    EXPECT_EQ(Attachments::cleanFileName(std::string(201, 'c')), std::string(200, 'c'));
    EXPECT_EQ(Attachments::cleanFileName(std::string(200, 'd')), std::string(200, 'd'));

    // And 255 bytes at most, cut at whole characters, the extension kept.
    const std::string e = "\xc3\xa9";
    // Here the byte limit decides: 150 two-byte letters and ".pdf" are only 154 characters but 304
    // bytes. The extension leaves 255 - 4 = 251 bytes, room for 125 whole letters, so the result
    // has 254 bytes.
    EXPECT_EQ(Attachments::cleanFileName(repeated(e, 150) + ".pdf"), repeated(e, 125) + ".pdf");
    EXPECT_EQ(Attachments::cleanFileName(repeated(e, 250) + ".pdf"), repeated(e, 125) + ".pdf");
    // 128 letters take 256 bytes, one too many; dropping a whole letter gives 254, as 255 would
    // split one.
    EXPECT_EQ(Attachments::cleanFileName(repeated(e, 128)), repeated(e, 127));
    // A flag is one character of two scalars and 8 bytes: never cut inside it.
    const std::string flag = "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa";
    // Of the 255 bytes ".jpeg" takes 5, and the other 250 hold 31 flags of 8 bytes (248). Half a
    // flag would still be valid UTF-8, so a cut that respects only scalars would fail here.
    const std::string cut = Attachments::cleanFileName(repeated(flag, 40) + ".jpeg");
    EXPECT_EQ(cut, repeated(flag, 31) + ".jpeg");
    EXPECT_LE(cut.size(), 255u);
    // A long extension is no reason to keep a name over 255 bytes.
    EXPECT_EQ(Attachments::cleanFileName(repeated(e, 150) + ".abcdefghijkl"), repeated(e, 127));
}

// The second argument is cleaned like the first: "..." comes to nothing as a fallback too, and the
// fixed word "attachment" is the last resort, so the result is not empty even when both are.
TEST(AttachmentsSafeFileName, FallsBackInOrder) {
    EXPECT_EQ(Attachments::safeFileName("../a.pdf", "part_2.pdf"), "a.pdf");
    EXPECT_EQ(Attachments::safeFileName(" . ", "part_2.pdf"), "part_2.pdf");
    EXPECT_EQ(Attachments::safeFileName("", "..."), "attachment");
    EXPECT_EQ(Attachments::safeFileName("", ""), "attachment");
}

// The last extension decides, whatever its case, so "invoice.pdf.exe" counts as a program. Dots
// and blanks at the end do not hide it, as "run.sh." and "page.html " show, but a leading dot or a
// bare trailing one makes no extension: ".bashrc" and "shell." are ordinary.
TEST(AttachmentsHandling, ClassifiesByExtension) {
    using H = Attachments::Handling;
    const struct {
        const char* name;
        H expected;
    } cases[] = {
        {"invoice.pdf.exe", H::runs},
        {"Setup.PKG", H::runs},
        {"run.sh.", H::runs},
        {"page.html ", H::web},
        {"logo.SVG", H::web},
        {"Report.docm", H::runs},
        {"pkg.deb", H::runs},
        {"Tool.AppImage", H::runs},
        {"launch.desktop", H::runs},
        {"app.flatpakref", H::runs},
        {"repo.flatpakrepo", H::runs},
        {"tool.snap", H::runs},
        {"libx.so", H::runs},
        {"firmware.bin", H::runs},
        {"installer.run", H::runs},
        {"prog.x86_64", H::runs},
        {"app.pyz", H::runs},
        {"gui.pyw", H::runs},
        {"link.webloc", H::web},
        {"notes.txt", H::ordinary},
        {"README", H::ordinary},
        {"archive.tar.gz", H::ordinary},
        {"...", H::ordinary},
        {"", H::ordinary},
        {".bashrc", H::ordinary},
        {"shell.", H::ordinary},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Attachments::handling(c.name), c.expected) << c.name;
    }
}

TEST(AttachmentsExtract, ListsTheAttachmentParts) {
    const auto attachments = Attachments::extract(readFile(fixturePath("attachments.eml")));

    // One string for each attachment lets a single comparison cover count, order, id, name, type
    // and size, and a failure prints the whole list.
    std::vector<std::string> listed;
    for (const auto& attachment : attachments) {
        listed.push_back(std::to_string(attachment.id) + " " + attachment.filename + " " +
                         attachment.mimeType + " " + std::to_string(attachment.size()));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{
                          // The calendar part of the alternative: always listed, named by its section.
                          "0 part_1_3.ics text/calendar 75",
                          "1 secret-plan.pdf application/pdf 272",
                          // Disposition attachment lists an image even with a Content-ID.
                          "2 logo copy.png image/png 17",
                          "3 notes.txt text/plain 23",
                          "4 r\xc3\xa9sum\xc3\xa9.thing application/x-thing 5",
                          "5 part_6.dat application/octet-stream 14",
                      }));
    // The comparison above does not stop the test when it fails, so the count is asserted before
    // indexing.
    ASSERT_EQ(attachments.size(), 6u);
    // Text comes out as UTF-8 with its transfer encoding undone. The size listed above counts
    // these bytes, not characters: the accented letter takes two of the 23.
    EXPECT_EQ(text(attachments[3].data), "Caf\xc3\xa9 notes\nsecond line");
    EXPECT_EQ(text(attachments[5].data), "nameless bytes");
}

TEST(AttachmentsExtract, NamesAttachedMessages) {
    const Bytes raw = readFile(fixturePath("attached_messages.eml"));
    const auto attachments = Attachments::extract(raw);
    std::vector<std::string> names;
    for (const auto& attachment : attachments) {
        names.push_back(attachment.filename);
        EXPECT_EQ(attachment.mimeType, "message/rfc822");
    }
    // Parts inside the attached messages stay inside them; the message without disposition or name is
    // shown inline, not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"part_2.eml", "Fwd.EML", "note.eml"}));

    // The attached message comes out as written.
    const std::string source = text(raw);
    // The expected source is cut from the fixture itself, from the first inner header through the
    // closing boundary line; the 10 is the length of "--inner--" and its line feed. All three
    // listed messages carry this same text.
    const auto from = source.find("From: Inner");
    const std::string inner = source.substr(from, source.find("--inner--\n", from) + 10 - from);
    for (const auto& attachment : attachments) {
        EXPECT_EQ(text(attachment.data), inner);
    }

    // A name at the length limit still ends in .eml and stays within it.
    const std::string longName = std::string(240, 'n');
    const auto limited =
        Attachments::extract(bytes("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                   "Content-Type: message/rfc822\r\n"
                                   "Content-Disposition: attachment; filename=\"" +
                                   longName + "\"\r\n\r\nSubject: x\r\n\r\nbody\r\n--b--\r\n"));
    ASSERT_EQ(limited.size(), 1u);
    EXPECT_EQ(limited[0].filename, std::string(196, 'n') + ".eml");
}

TEST(AttachmentsExtract, NotAMessageGivesNothing) {
    EXPECT_TRUE(Attachments::extract(bytes("")).empty());
    EXPECT_TRUE(Attachments::extract(bytes("plain words without any header")).empty());
    // This one is a valid message, but a plain text body is not an attachment.
    EXPECT_TRUE(Attachments::extract(bytes("Subject: hi\r\n\r\nJust text.\r\n")).empty());
}

// A folder of its own for one oracle run, removed on every exit path.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp writes the real name over the X characters, so it needs a string of its own that
        // it may change. On failure path_ stays empty, which callers must check before using the
        // folder.
        std::string pattern = (fs::temp_directory_path() / "tolvex-attachments-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        // The overload with an error code does not throw on file system errors, as a throw out of
        // a destructor would end the whole test program.
        std::error_code ignored;
        if (!path_.empty()) {
            fs::remove_all(path_, ignored);
        }
    }
    // A copy would delete the folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs the program quietly and gives its exit status; nothing when it cannot be started.
std::optional<int> run(std::vector<std::string> arguments) {
    // These pointers lead into the strings of the by-value parameter, so arguments must not change
    // until the program has been started. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The program is looked up in PATH. Failure comes back as the return value, not through errno,
    // and then there is no child to wait for.
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return std::nullopt;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status of its own; as in shells it gives 128 plus the
    // signal number, for example 137 for signal 9, so it cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The files the oracle wrote, by name; munpack's descriptions of the text around a part are not parts.
std::map<std::string, Bytes> filesIn(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    // The directory gives its entries in no particular order; the map puts them in order of name.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".desc")) {
            files[name] = readFile(entry.path());
        }
    }
    return files;
}

// Leaves the names out and sorts by bytes, so that two sets of files can be compared when their
// names differ. Equal contents stay as separate entries, so the number of files is compared as
// well.
std::vector<Bytes> sortedContents(const std::map<std::string, Bytes>& files) {
    std::vector<Bytes> contents;
    for (const auto& [name, data] : files) {
        contents.push_back(data);
    }
    std::sort(contents.begin(), contents.end());
    return contents;
}

TEST(AttachmentsOracle, MatchesMunpackAndRipmime) {
    const fs::path message = fixturePath("oracle_encodings.eml");
    const auto attachments = Attachments::extract(readFile(message));
    // Two views of the same list: contents alone for munpack, contents by name for ripmime.
    std::vector<Bytes> ours;
    std::map<std::string, Bytes> ourFiles;
    for (const auto& attachment : attachments) {
        ours.push_back(attachment.data);
        ourFiles[attachment.filename] = attachment.data;
    }
    std::sort(ours.begin(), ours.end());
    ASSERT_EQ(ours.size(), 4u);

    // munpack undoes every transfer encoding exactly, but keeps file names undecoded.
    ScratchFolder unpacked;
    ASSERT_FALSE(unpacked.path().empty());
    // An empty result means the program could not be started, and a nonzero status that it ran and
    // failed. The first has to be ruled out before the status is read.
    const auto unpackedStatus = run({"munpack", "-q", "-C", unpacked.path().string(), message.string()});
    if (!unpackedStatus) {
        TOLVEX_PEER_MISSING("munpack (Debian package mpack) is not installed");
    }
    ASSERT_EQ(*unpackedStatus, 0) << "munpack failed";
    EXPECT_EQ(sortedContents(filesIn(unpacked.path())), ours);

    // ripmime decodes the file names; its text parts keep the line break before the boundary.
    ScratchFolder ripped;
    ASSERT_FALSE(ripped.path().empty());
    const auto rippedStatus =
        run({"ripmime", "-i", message.string(), "-d", ripped.path().string(), "--no-nameless"});
    if (!rippedStatus) {
        TOLVEX_PEER_MISSING("ripmime is not installed");
    }
    ASSERT_EQ(*rippedStatus, 0) << "ripmime failed";
    const auto rippedFiles = filesIn(ripped.path());
    std::vector<std::string> rippedNames;
    for (const auto& [name, data] : rippedFiles) {
        rippedNames.push_back(name);
    }
    std::vector<std::string> ourNames;
    for (const auto& [name, data] : ourFiles) {
        ourNames.push_back(name);
    }
    // Both lists come from maps and are already in order of name, so they need no sorting.
    EXPECT_EQ(ourNames, rippedNames);
    // Contents are compared for this file alone, because the extra line break in ripmime's text
    // parts would make those differ.
    EXPECT_EQ(ourFiles.at("table.bin"), rippedFiles.at("table.bin"));
}

// The two fixtures must hold the same parts in the same order, as they are compared index by
// index.
TEST(AttachmentsOracle, KeepsLineBreaksAsTheyStand) {
    const auto lf = Attachments::extract(readFile(fixturePath("oracle_encodings.eml")));
    const auto crlf = Attachments::extract(readFile(fixturePath("oracle_encodings_crlf.eml")));
    ASSERT_EQ(lf.size(), crlf.size());
    for (std::size_t i = 0; i < lf.size(); ++i) {
        EXPECT_EQ(lf[i].filename, crlf[i].filename);
        std::string expected = text(lf[i].data);
        if (lf[i].filename != "table.bin") {
            // Text parts taken as they stand keep the message's CR LF; base64 content does not change.
            std::string withCR;
            for (const char c : expected) {
                // Each line feed gets a carriage return before it: "a\nb" becomes "a\r\nb".
                withCR += c == '\n' ? std::string("\r\n") : std::string(1, c);
            }
            expected = withCR;
        }
        EXPECT_EQ(text(crlf[i].data), expected) << lf[i].filename;
    }
}

} // namespace
} // namespace tolvex
