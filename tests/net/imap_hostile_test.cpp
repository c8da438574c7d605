// The session against a scripted hostile server: each row is what the server sends in answer to one
// operation, and what the operation must end with. Every row runs in a child process of its own, so
// that a crash fails only its row and the peak memory of the row can be measured.
#include "net/imap/live_imap_session.h"
#include "net/imap_test_peers.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/imap_proxy.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "sync/account_syncer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using test::PeerLink;

constexpr std::uint64_t MiB = 1024 * 1024;

// Everything before the first space. A line without a space comes back whole, because find then
// gives npos, and an empty line gives an empty tag.
std::string tagOf(const std::string& line) {
    return line.substr(0, line.find(' '));
}

// Sends `bytes` with every "$T" replaced by the tag of `command`.
void answer(PeerLink& link, const std::string& command, std::string bytes) {
    // Each search resumes where the tag was just inserted, not behind it, so the loop relies on
    // the client's tags not containing "$T" themselves. Text without "$T" goes out unchanged.
    for (auto at = bytes.find("$T"); at != std::string::npos; at = bytes.find("$T", at))
        bytes.replace(at, 2, tagOf(command));
    link.send(bytes);
}

// Sends what `next` makes, piece after piece, until the client stops reading or `total` bytes went.
void flood(PeerLink& link, const std::function<std::string(std::uint64_t)>& next, std::uint64_t total) {
    // The total is compared only between pieces, so the last piece goes out whole and may
    // overshoot it. A total of 0 sends nothing, which slowLiteral relies on when it has no fast
    // start. Since just one piece is held at a time, a flood of 1 GiB costs this function no more
    // memory than its largest piece. A piece must not be empty, or the sum would stop growing.
    std::uint64_t sent = 0;
    // Counts from 1, so that the makers of pieces can use the index directly as a message number
    // or UID, neither of which may be 0 in IMAP.
    for (std::uint64_t index = 1; sent < total; ++index) {
        const std::string piece = next(index);
        for (std::size_t done = 0; done < piece.size();) {
            // The client is expected to hang up in the middle of a flood. With MSG_NOSIGNAL that
            // shows as a failed send; without it SIGPIPE would kill the process and the row would
            // be reported as a crash.
            const ssize_t wrote = ::send(link.fd(), piece.data() + done, piece.size() - done, MSG_NOSIGNAL);
            if (wrote <= 0)
                return;
            // send may take only part of a piece when the socket buffer is full; the rest goes out
            // in the next round, so the stream has no gaps that would spoil a literal's byte
            // count.
            done += static_cast<std::size_t>(wrote);
        }
        sent += piece.size();
    }
}

// The ordinary folder of the rows: three messages, UIDVALIDITY 7, next UID 4, hence UIDs 1 to 3.
// Expected texts such as "selected 7 3" and "1 messages of the 3 the folder holds" depend on these
// numbers.
const std::string selected =
    "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 4] ok\r\n$T OK selected\r\n";

// The server's part after the greeting and sign-in: reads the client's commands and answers them.
using Script = std::function<void(PeerLink&)>;
// The client's part; returns what it got, in words.
using Operation = std::function<std::string(LiveIMAPSession&)>;

// Answers SELECT with `selectAnswer`, then the next command with `then`.
Script afterSelect(std::string selectAnswer, std::function<void(PeerLink&, const std::string&)> then) {
    // Both arguments are captured by value, because the script is kept in the table long after
    // this call has returned.
    return [selectAnswer, then](PeerLink& link) {
        answer(link, link.readLine(), selectAnswer);
        // A client that gives up on the SELECT answer sends no second command. The empty line then
        // ends the script without calling the second step, which would otherwise have no tag to
        // answer with.
        const std::string command = link.readLine();
        if (!command.empty())
            then(link, command);
    };
}

// For rows whose SELECT goes well and whose hostile part comes with the command after it.
Script afterSelect(std::function<void(PeerLink&, const std::string&)> then) {
    return afterSelect(selected, std::move(then));
}

// With empty bytes the command is read and left unanswered. Rows that are decided by SELECT alone
// pass that as their second step.
std::function<void(PeerLink&, const std::string&)> reply(std::string bytes) {
    return [bytes](PeerLink& link, const std::string& command) { answer(link, command, bytes); };
}

// Keeps the order of the headers and repeats duplicates, so an expected text also checks order and
// that a message is returned once.
std::string uids(const std::vector<RemoteHeader>& headers) {
    std::string text = "uids";
    for (const RemoteHeader& header : headers)
        text += " " + std::to_string(header.uid);
    return text;
}

std::string selecting(LiveIMAPSession& session) {
    const FolderStatus status = session.select("INBOX");
    return "selected " + std::to_string(status.uidValidity) + " " + std::to_string(status.messageCount);
}

// The SELECT made here is the one afterSelect answers first; an operation that skipped it would
// receive the folder's answer for its own command. An exception from it passes through to runRow
// like one from the operation.
Operation thenDo(Operation operation) {
    return [operation](LiveIMAPSession& session) {
        session.select("INBOX");
        return operation(session);
    };
}

// The rows fill this by position, so the order of the fields is part of the table. A row that sets
// a late field has to write out the ones before it: to raise the memory limit, it also repeats the
// timeout and the sign-in answer.
struct Hostile {
    const char* name;
    Script script;
    Operation operation;
    // A part of the outcome: the result in words, or "error: " and the error's text.
    std::string expected;
    std::chrono::milliseconds ioTimeout = 10s;
    // Sent for the first command after the greeting. The capabilities in it decide what the client
    // does next: without a list it sends one more command before SELECT, and with CONDSTORE it
    // tries CHANGEDSINCE.
    std::string loginAnswer = "$T OK [CAPABILITY IMAP4rev1 UIDPLUS] signed in\r\n";
    // Compared with the growth during the row, not with the size of the process. The default of 64
    // MiB lies far below what the floods offer, so a client that buffered them would exceed it.
    std::uint64_t memoryLimit = 64 * MiB;
    // The command deadline: the transfer rate that extends it, and its cap.
    std::uint64_t minimumBytesPerSecond = 32 * 1024;
    std::chrono::milliseconds commandTimeCap = 30min;
};

// The text comes first so that an early end can be returned as text alone. Growth and time then
// stay 0 and pass their checks, and the row fails on its text only.
struct Outcome {
    std::string text;
    std::uint64_t peakGrowth = 0;
    std::chrono::milliseconds took{0};
};

// Plays both sides of one row inside the child. The peer is declared outside the try block, so the
// session and the client are destroyed before it, on success as well as after an exception.
std::string runRow(const Hostile& row) {
    test::ScriptedIMAPPeer peer([&](PeerLink& link) {
        link.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
        // The first command is taken to be the sign-in, whatever it says. The row's script
        // therefore starts at the second command of the connection.
        answer(link, link.readLine(), row.loginAnswer);
        row.script(link);
    });
    try {
        // The client is built by hand here, unlike in the later tests, because the row's time
        // limits have to be in the settings before the client is constructed from them.
        IMAPConnectionSettings settings =
            LiveIMAPSession::connectionSettings({"127.0.0.1", peer.port(), TransportSecurity::plainText}, {});
        settings.ioTimeout = row.ioTimeout;
        settings.minimumBytesPerSecond = row.minimumBytesPerSecond;
        settings.commandTimeCap = row.commandTimeCap;
        auto client = std::make_shared<IMAPClient>(settings, "alice");
        client->connectWithPassword("secret");
        LiveIMAPSession session(client, settings.endpoint, nullptr, "alice@example.org");
        std::string result = row.operation(session);
        // Still inside the try block: an exception from closing would replace the result and show
        // up as the row's error.
        session.close();
        return result;
    } catch (const std::exception& error) {
        // The prefix keeps a failure apart from a result in words, so an expected error text
        // cannot be met by an operation that succeeded.
        return std::string("error: ") + error.what();
    }
}

// Forks, runs the row in the child and brings its outcome back through a pipe. The parent takes
// the time and looks at how the child ended; the child measures its own memory, so nothing that
// earlier rows allocated counts against this one.
Outcome runInChild(const Hostile& row) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {"no pipe"};
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::string text;
        // The table was built before the fork and the measuring starts here, so the long strings
        // of the rows are not part of the growth.
        const std::size_t growth = test::peakGrowthDuring([&] { text = runRow(row); });
        // The number stands alone on the first line and the text follows. The parent splits at the
        // first newline only, so an error text may contain newlines of its own.
        const std::string report = std::to_string(growth) + "\n" + text;
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t wrote = write(pipeEnds[1], report.data() + done, report.size() - done);
            if (wrote <= 0)
                break;
            done += static_cast<std::size_t>(wrote);
        }
        // Ends the child without exit handlers and without flushing stdio buffers copied from the
        // parent. Returning instead would let the child run on as a second copy of the whole test
        // program.
        _exit(0);
    }
    // The parent has to give up its own write end before it reads. As long as any write end is
    // open, read waits for more instead of reporting the end, and the loop below would hang.
    close(pipeEnds[1]);
    std::string report;
    char chunk[4096];
    // Reads to the end before waiting for the child. The other way round, a report larger than the
    // pipe's buffer would block the child in write while the parent blocked in waitpid. A crash
    // also ends this loop, since the system closes the child's descriptors.
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    outcome.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Looked at before the report, so that a child that died after writing some of it still counts
    // as crashed. A segmentation fault on Linux reads "crashed by signal 11".
    if (WIFSIGNALED(status))
        return {"crashed by signal " + std::to_string(WTERMSIG(status))};
    // Without a newline the child ended before its report got through, and there is no number for
    // stoull to parse.
    const auto newline = report.find('\n');
    if (newline == std::string::npos)
        return {"no report"};
    outcome.peakGrowth = std::stoull(report.substr(0, newline));
    outcome.text = report.substr(newline + 1);
    return outcome;
}

// A header answer for `uid` whose structure is `levels` multiparts, one inside the other, around an
// attachment.
std::string nested(int levels, int uid = 1) {
    // One level gives ((attachment) "MIXED") and two give (((attachment) "MIXED") "MIXED"); 0
    // levels leave the bare attachment. The parentheses balance for any count, so a reader that
    // skips the structure correctly finds the end of the response. The lists inside the attachment
    // add a few levels of their own, which the 20-level row leaves ample room for.
    std::string body = "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 4 NIL "
                       "(\"ATTACHMENT\" (\"FILENAME\" \"a.pdf\")) NIL)";
    std::string closing;
    for (int level = 0; level < levels; ++level)
        closing += " \"MIXED\")";
    return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODYSTRUCTURE " +
           std::string(levels, '(') + body + closing + ")\r\n";
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int time = 0; time < times; ++time)
        text += piece;
    return text;
}

// A message whose structure was cut has no attachment mark; here an unset value and false read the
// same.
std::string withAttachments(const std::vector<RemoteHeader>& headers) {
    std::string text = uids(headers) + ", with attachment:";
    for (const RemoteHeader& header : headers)
        text += header.hasAttachment.value_or(false) ? " " + std::to_string(header.uid) : "";
    // The full stop closes the list. Since rows are compared by substring, "attachment: 2." would
    // otherwise also accept a list that goes on after 2, and "attachment:." states that there is
    // none.
    return text + ".";
}

// A header answer for message `number` as UID `uid`, with its subject.
std::string headerOf(int number, int uid, const std::string& subject) {
    // The size and the Message-ID follow from the subject, so the same arguments give identical
    // bytes, as the row with a repeated answer needs. The subjects n1 and n2 both give size 102
    // and differ only in subject and Message-ID, which is what makes them two contents for one
    // UID.
    return "* " + std::to_string(number) + " FETCH (UID " + std::to_string(uid) + " RFC822.SIZE " +
           std::to_string(100 + subject.size()) + " ENVELOPE (NIL \"" + subject +
           "\" ((NIL NIL \"dee\" \"example.org\")) NIL NIL NIL NIL NIL NIL \"<" + subject +
           "@example.org>\"))\r\n";
}

std::string subjects(const std::vector<RemoteHeader>& headers) {
    std::string text = "subjects";
    for (const RemoteHeader& header : headers)
        text += " " + std::to_string(header.uid) + "=" + header.subject;
    return text;
}

std::string flagCount(const std::vector<RemoteFlags>& flags) {
    return std::to_string(flags.size()) + " listed";
}

// Sends a literal of `announced` bytes, `piece` bytes every `pause`, until the client stops reading.
std::function<void(PeerLink&, const std::string&)> slowLiteral(std::uint64_t announced, std::size_t piece,
                                                               std::chrono::milliseconds pause,
                                                               std::uint64_t fastStart = 0) {
    // The command is ignored because no tagged answer ever follows, nor the parenthesis that would
    // end the FETCH. The client can leave this script only by its own limits.
    return [=](PeerLink& link, const std::string&) {
        link.send("* 1 FETCH (UID 1 BODY[] {" + std::to_string(announced) + "}\r\n");
        // The part sent at full speed, in pieces of 64 KiB: a fast start of 1 MiB is 16 of them,
        // and 0 sends none.
        flood(
            link, [](std::uint64_t) { return std::string(64 * 1024, 'f'); }, fastStart);
        flood(
            link,
            [&](std::uint64_t) {
                // The pause comes before every piece, so the rate is at most the piece divided by
                // the pause: 16 KiB every 20 ms is about 800 KiB a second. At that rate 127 MiB
                // takes over 160 s, far beyond the 3 s cap of its row, although the rate lies well
                // above the row's minimum of 32 KiB a second.
                std::this_thread::sleep_for(pause);
                return std::string(piece, 's');
            },
            announced - fastStart);
    };
}

// Built once, on the first call, which happens in the parent; every child gets it through the
// fork. The scripts and the reference held by runRow rely on the table staying alive until the
// program ends.
const std::vector<Hostile>& rows() {
    static const std::vector<Hostile> table = {
        // Past the depth limit the structure is cut, and only that message loses it.
        {"BODYSTRUCTURE nested 30,000 levels deep, then a plain message",
         afterSelect(reply(nested(30'000) + nested(1, 2) + "$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) {
             // Both messages must come back. Message 1 loses only its attachment mark, and message
             // 2 shows that the skipping stopped exactly where the first structure ends: one
             // parenthesis too far or too short and the second answer would be misread.
             return withAttachments(session.headersForUIDs({1, 2}));
         }),
         "uids 1 2, with attachment: 2."},
        {"BODYSTRUCTURE nested 70 levels deep", afterSelect(reply(nested(70) + "$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return withAttachments(session.headersForUIDs({1})); }),
         "uids 1, with attachment:."},
        {"BODYSTRUCTURE nested 20 levels deep", afterSelect(reply(nested(20) + "$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return withAttachments(session.headersForUIDs({1})); }),
         "uids 1, with attachment: 1."},
        {"a cut structure with a literal inside",
         afterSelect(reply("* 1 FETCH (UID 1 BODYSTRUCTURE " + std::string(80, '(') +
                           "\"TEXT\" \"PLAIN\" (\"NAME\" {7}\r\n)((\r\n(() NIL NIL \"7BIT\" 1 1)" +
                           repeated(" \"MIXED\")", 79) + ")\r\n" + nested(1, 2) + "$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) {
             // The seven bytes of the literal are one closing and two opening parentheses, CR LF
             // and two more opening ones. Code that counts parentheses while skipping has to step
             // over them by length, or it finds the end of the structure in the wrong place and
             // loses message 2.
             return withAttachments(session.headersForUIDs({1, 2}));
         }),
         "uids 1 2, with attachment: 2."},
        {"a response that ends inside a cut structure",
         afterSelect(reply("* 1 FETCH (UID 1 BODYSTRUCTURE " + std::string(100, '(') + "\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return uids(session.headersForUIDs({1})); }),
         "error: 127.0.0.1 sent a response nested more than 64 levels deep"},
        {"a brace in response text is no literal",
         afterSelect("* OK note {99999999999}\r\n" + std::string(2 * MiB, 'x') + "\r\n" + selected,
                     reply("")),
         selecting, "error: 127.0.0.1 sent a response of more than 1024 KiB"},
        {"a literal past 32 bits",
         afterSelect(reply("* 1 FETCH (UID 1 BODY[] {4294967299}\r\nabc)\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return std::to_string(session.rawMessage(1).size()); }),
         "error: 127.0.0.1 announced a literal larger than the protocol allows"},
        {"a literal of 11 digits",
         afterSelect(reply("* 1 FETCH (UID 1 BODY[] {00000000003}\r\nabc)\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return std::to_string(session.rawMessage(1).size()); }),
         "error: 127.0.0.1 announced a literal larger than the protocol allows"},
        {"a folder name of 1 GiB",
         [](PeerLink& link) {
             // Listing folders needs no SELECT, so LIST is the first command here and the row does
             // without afterSelect and thenDo.
             const std::string command = link.readLine();
             answer(link, command, "* LIST () \"/\" {1073741824}\r\n");
             // The announced 1073741824 bytes are 1024 MiB, and the server is ready to send them
             // all. The client is expected to leave after about 1 MiB, which makes the flood
             // return early.
             flood(
                 link, [](std::uint64_t) { return std::string(64 * 1024, 'n'); }, 1024 * MiB);
         },
         [](LiveIMAPSession& session) { return std::to_string(session.listFolders().size()); },
         "error: 127.0.0.1 sent a response of more than 1024 KiB"},
        {"SELECT answered by 10 million FETCH lines",
         [](PeerLink& link) {
             link.readLine();
             // The total is in bytes: 10 million lines of about 30 bytes. Each line is tiny and
             // valid, so a limit on the size of one response does not catch them; the number of
             // responses has to.
             flood(
                 link,
                 [](std::uint64_t n) { return "* " + std::to_string(n) + " FETCH (FLAGS (\\Seen))\r\n"; },
                 10'000'000ull * 30);
         },
         selecting, "error: 127.0.0.1 sent more than 50000 responses to one command"},
        {"UIDs 1-3 answered by 200,000 headers", afterSelect([](PeerLink& link, const std::string&) {
             flood(
                 link,
                 [](std::uint64_t n) {
                     // Number and UID run together from 1, so the first three answers are exactly
                     // what was asked for and the rest is surplus.
                     return "* " + std::to_string(n) + " FETCH (UID " + std::to_string(n) +
                            " FLAGS () RFC822.SIZE 100 ENVELOPE (NIL \"" + std::string(200, 's') +
                            "\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n";
                 },
                 200'000ull * 300);
         }),
         thenDo([](LiveIMAPSession& session) {
             // The limit follows the request: 1003 responses for three UIDs, against 50000 for the
             // SELECT in the row above.
             return uids(session.headersForUIDs({1, 2, 3}));
         }),
         "error: 127.0.0.1 sent more than 1003 responses to one command"},
        {"one raw fetch answered by 20 responses of 100 MiB",
         afterSelect([](PeerLink& link, const std::string&) {
             // Messages 2 to 21, so none is the UID 1 that was asked for. Dropping them one by one
             // would still mean reading 2000 MiB; the sum over the whole command has to end it.
             for (int n = 2; n < 22; ++n) {
                 // A single body of 100 MiB is below the limit of 132096 KiB, which is 129 MiB.
                 // The second one crosses it, at 29 MiB of its own.
                 link.send("* " + std::to_string(n) + " FETCH (UID " + std::to_string(n) + " BODY[] {" +
                           std::to_string(100 * MiB) + "}\r\n");
                 flood(
                     link, [](std::uint64_t) { return std::string(MiB, 'm'); }, 100 * MiB);
                 link.send(")\r\n");
             }
         }),
         thenDo([](LiveIMAPSession& session) { return std::to_string(session.rawMessage(1).size()); }),
         "error: 127.0.0.1 sent more than 132096 KiB in answer to one command", 10s,
         "$T OK [CAPABILITY IMAP4rev1 UIDPLUS] signed in\r\n",
         // The first response is a message the client may take whole.
         (128 + 64) * MiB},
        {"answers for UIDs not asked for, and UID 0, are dropped",
         afterSelect(reply("* 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 9 FLAGS ())\r\n"
                           "* 3 FETCH (UID 0 FLAGS ())\r\n* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n"
                           "* 4 FETCH (UID 3 FLAGS ())\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) {
             // UID 1 is answered twice with different flags and listed once, which is no conflict
             // because the message number is the same. UID 2 gets no answer, and its absence is
             // not an error.
             return uids(session.headersForUIDs({1, 2, 3}));
         }),
         "uids 1 3"},
        // One UID claimed for two messages: nothing of the answer is taken, whichever claim comes first.
        {"one UID under two message numbers",
         afterSelect(reply(headerOf(1, 1, "n1") + headerOf(2, 1, "n2") + headerOf(3, 3, "n3") + "$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return subjects(session.headersForUIDs({1, 2, 3})); }),
         "error: 127.0.0.1 answered for two different messages as UID 1; nothing of the answer was used."},
        {"one UID with two contents under one message number",
         afterSelect(reply(headerOf(1, 1, "n1") + headerOf(1, 1, "n2") + "$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return subjects(session.headersInUIDRange({1, 3})); }),
         "error: 127.0.0.1 answered for two different messages as UID 1"},
        {"a flag listing with one UID under two message numbers",
         afterSelect(reply("* 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 1 FLAGS (\\Seen))\r\n"
                           "* 3 FETCH (UID 3 FLAGS ())\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return flagCount(session.flagsInUIDRange({1, 3})); }),
         "error: 127.0.0.1 answered for two different messages as UID 1"},
        {"a raw fetch answered twice with two bodies",
         afterSelect(reply("* 1 FETCH (UID 1 BODY[] {3}\r\nabc)\r\n* 1 FETCH (UID 1 BODY[] {3}\r\nxyz)\r\n"
                           "$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return std::to_string(session.rawMessage(1).size()); }),
         "error: 127.0.0.1 answered for two different messages as UID 1"},
        // Answers out of order, repeated alike, or with a flag update after them are taken.
        {"answers out of order and one repeated",
         afterSelect(reply(headerOf(3, 3, "n3") + headerOf(1, 1, "n1") + headerOf(3, 3, "n3") +
                           "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return subjects(session.headersForUIDs({1, 3})); }),
         "subjects 3=n3 1=n1"},
        {"a raw fetch answered twice alike",
         afterSelect(reply("* 1 FETCH (UID 1 BODY[] {3}\r\nabc)\r\n* 1 FETCH (UID 1 BODY[] {3}\r\nabc)\r\n"
                           "$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return std::to_string(session.rawMessage(1).size()); }), "3"},
        {"a raw fetch answered for another message",
         afterSelect(reply("* 2 FETCH (UID 2 BODY[] {3}\r\nabc)\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return std::to_string(session.rawMessage(1).size()); }),
         "error: The message is no longer on 127.0.0.1"},
        {"a flag listing without UIDs deletes nothing",
         afterSelect(reply("* 1 FETCH (FLAGS ())\r\n* 2 FETCH (FLAGS (\\Seen))\r\n* 3 FETCH (FLAGS ())\r\n"
                           "$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) {
             // Three lines for three messages look complete, but none can be matched to a stored
             // message. Taken as an empty listing, they would make every stored message in the
             // range look deleted.
             return flagCount(session.flagsInUIDRange({1, 3}));
         }),
         "error: 127.0.0.1 listed messages without their UIDs; the listing was not used and nothing was "
         "deleted."},
        {"an unsolicited flag update without UID beside the listing",
         afterSelect(reply("* 1 FETCH (UID 1 FLAGS ())\r\n* 1 FETCH (FLAGS (\\Seen))\r\n"
                           "* 2 FETCH (UID 2 FLAGS ())\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) {
             // Differs from the row above in that message 1 also has a line with its UID. The line
             // without one is then a mere update, and the listing stays complete with two
             // messages.
             return flagCount(session.flagsInUIDRange({1, 2}));
         }),
         "2 listed"},
        {"a listing of the whole folder with fewer messages than it holds",
         afterSelect(reply("* 1 FETCH (UID 1 FLAGS ())\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) {
             // A range up to the highest possible UID covers the whole folder, so its length can
             // be held against the 3 from EXISTS. A narrower range, such as 1 to 2 in the row
             // above, may rightly list fewer.
             return flagCount(session.flagsInUIDRange({1, UINT32_MAX}));
         }),
         "error: 127.0.0.1 listed 1 messages of the 3 the folder holds; the listing was not used"},
        {"CHANGEDSINCE answered with BAD: full listings for the session",
         afterSelect([](PeerLink& link, const std::string& changedSince) {
             const std::string listing = "* 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS ())\r\n";
             answer(link, changedSince, "$T BAD no such modifier\r\n");
             // Two more commands are answered: the full listing that completes the first call, and
             // the one for the second call.
             for (int fetch = 0; fetch < 2; ++fetch) {
                 const std::string command = link.readLine();
                 // A client that forgot the refusal would spend the last round on CHANGEDSINCE
                 // again. Its full listing would then find no one to answer it, and the second "2
                 // listed" would be missing.
                 if (command.find("CHANGEDSINCE") != std::string::npos)
                     answer(link, command, "$T BAD again\r\n");
                 else
                     answer(link, command, listing + "$T OK done\r\n");
             }
         }),
         thenDo([](LiveIMAPSession& session) {
             // Both calls pass the same mod-sequence, so only the remembered BAD can make the
             // second one go straight to the full listing.
             const std::string first = flagCount(session.changedFlagsInUIDRange({1, 2}, 5));
             return first + ", then " + flagCount(session.changedFlagsInUIDRange({1, 2}, 5));
         }),
         "2 listed, then 2 listed", 10s, "$T OK [CAPABILITY IMAP4rev1 UIDPLUS CONDSTORE] signed in\r\n"},
        {"a tagged NO after some FETCH data",
         afterSelect(reply("* 1 FETCH (UID 1 FLAGS ())\r\n$T NO [SERVERBUG] half done\r\n")),
         thenDo([](LiveIMAPSession& session) {
             // The one message received before the NO must not come back as "1 listed", because a
             // short listing reads like deletions. The error shows the server's text without its
             // bracketed code.
             return std::to_string(session.flagsInUIDRange({1, 3}).size()) + " listed";
         }),
         "error: Reading flags failed on 127.0.0.1: half done"},
        {"a tagged BAD after some headers",
         afterSelect(reply("* 1 FETCH (UID 1 FLAGS ())\r\n$T BAD stop\r\n")),
         thenDo([](LiveIMAPSession& session) {
             // The same rule for headers, with BAD instead of NO: what arrived before the refusal
             // is not returned.
             return uids(session.headersInUIDRange({1, 3}));
         }),
         "error: Fetching messages failed on 127.0.0.1: stop"},
        {"EXISTS past the count a folder can hold",
         afterSelect("* 4294967295 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n$T OK selected\r\n", reply("")),
         selecting, "error: 127.0.0.1 reported a message count out of range for the folder INBOX"},
        {"UIDVALIDITY past 32 bits",
         afterSelect("* 3 EXISTS\r\n* OK [UIDVALIDITY 4294967297] ok\r\n$T OK selected\r\n", reply("")),
         selecting, "error: 127.0.0.1 sent a number larger than the protocol allows"},
        {"EXISTS past 32 bits",
         afterSelect("* 4294967297 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n$T OK selected\r\n", reply("")),
         selecting, "error: 127.0.0.1 sent a number larger than the protocol allows"},
        {"UIDVALIDITY 0",
         afterSelect("* 3 EXISTS\r\n* OK [UIDVALIDITY 0] ok\r\n$T OK selected\r\n", reply("")), selecting,
         "error: 127.0.0.1 reported no valid UIDVALIDITY for the folder INBOX"},
        {"a UID past 32 bits", afterSelect(reply("* 1 FETCH (UID 4294967297 FLAGS ())\r\n$T OK done\r\n")),
         thenDo([](LiveIMAPSession& session) { return uids(session.headersForUIDs({1})); }),
         "error: 127.0.0.1 sent a number larger than the protocol allows"},
        {"a 63-bit HIGHESTMODSEQ is fine",
         afterSelect(
             "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [HIGHESTMODSEQ 9223372036854775807] ok\r\n"
             "$T OK selected\r\n",
             reply("")),
         selecting, "selected 7 3"},
        {"a sign-in answered without capabilities",
         [](PeerLink& link) {
             // Without a capability list in the sign-in answer, one more command comes before
             // SELECT. It is answered with a plain OK that again names no capabilities, and the
             // session must go on regardless.
             answer(link, link.readLine(), "$T OK no list\r\n");
             answer(link, link.readLine(), selected);
         },
         selecting, "selected 7 3", 10s, "$T OK signed in\r\n"},
        {"a byte every 300 ms holds no command open",
         afterSelect([](PeerLink& link, const std::string& command) {
             // The answer is correct and complete, only slow. Without the tag it has 38 bytes,
             // which at 300 ms each takes more than 11 s, while the row allows 1500 ms.
             const std::string bytes = "* 1 FETCH (UID 1 FLAGS ())\r\n" + tagOf(command) + " OK done\r\n";
             for (const char c : bytes) {
                 if (::send(link.fd(), &c, 1, MSG_NOSIGNAL) != 1)
                     return;
                 // Each pause is far shorter than the timeout, so a limit that starts anew with
                 // every byte would not end the command. Only a deadline for the whole command
                 // does.
                 std::this_thread::sleep_for(300ms);
             }
         }),
         thenDo([](LiveIMAPSession& session) { return uids(session.headersForUIDs({1})); }),
         "error: 127.0.0.1 did not finish its answer in time.", 1500ms},
        // A large announced literal buys time only as its bytes arrive, and never past the cap.
        {"a 127 MiB literal that stalls after its first MiB",
         afterSelect(slowLiteral(127 * MiB, 1, 300ms, MiB)),
         thenDo([](LiveIMAPSession& session) { return std::to_string(session.rawMessage(1).size()); }),
         "error: 127.0.0.1 did not finish its answer in time.", 1500ms,
         "$T OK [CAPABILITY IMAP4rev1 UIDPLUS] signed in\r\n", 64 * MiB, MiB},
        {"a 127 MiB literal sent steadily but slowly", afterSelect(slowLiteral(127 * MiB, 16 * 1024, 20ms)),
         thenDo([](LiveIMAPSession& session) { return std::to_string(session.rawMessage(1).size()); }),
         "error: 127.0.0.1 did not finish its answer in time.", 1500ms,
         "$T OK [CAPABILITY IMAP4rev1 UIDPLUS] signed in\r\n", 64 * MiB, 32 * 1024, 3s},
    };
    return table;
}

// The sanitizer's allocator adds red zones and rounding to every live block.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t allocatorSlack = 4;
#else
// The limits apply as written. Under the sanitizer the factor 4 turns the usual 64 MiB into 256
// MiB.
constexpr std::uint64_t allocatorSlack = 1;
#endif

// The checks are EXPECTs, so a failing row does not keep the later ones from running; the trace
// puts the row's name into each failure.
TEST(ImapHostile, EveryRowEndsAsExpectedWithinItsMemory) {
    for (const Hostile& row : rows()) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = runInChild(row);
        // A substring is enough, so a row may give just the beginning of a longer error. On a
        // mismatch the whole text is printed, including a crash or a missing report.
        EXPECT_NE(outcome.text.find(row.expected), std::string::npos) << outcome.text;
        EXPECT_LT(outcome.peakGrowth, row.memoryLimit * allocatorSlack) << outcome.peakGrowth / MiB << " MiB";
        // The default timeout is 10 s, so a row that has to wait for it once still fits.
        EXPECT_LT(outcome.took, 30s);
    }
}

// The session shows a decoded and cleaned name but has to address the folder by the bytes the
// server listed. Encoding the shown name again would not do: "&AGE-" is shown as "a" and would be
// selected as "a", possibly another folder.
TEST(ImapHostile, KeepsTheServersNameOfEveryListedFolder) {
    // Not modified UTF-7, not canonical, a NUL, a CR and a direction override.
    const std::vector<std::pair<std::string, std::string>> names = {{"&Jjo!-", "&Jjo!-"},
                                                                    {"&AGE-", "a"},
                                                                    {"bad&AAA-name", "bad\uFFFDname"},
                                                                    {"cr&AA0-", "cr\uFFFD"},
                                                                    {"x&IC4-y", "x\uFFFDy"}};
    // Guards the list of selected names, which the peer's script fills while the test runs the
    // client.
    std::mutex mutex;
    std::vector<std::string> selects;
    test::ScriptedIMAPPeer peer([&](PeerLink& link) {
        link.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
        answer(link, link.readLine(), "$T OK [CAPABILITY IMAP4rev1] signed in\r\n");
        std::string list;
        for (const auto& [wire, shown] : names)
            list += "* LIST () \"/\" \"" + wire + "\"\r\n";
        answer(link, link.readLine(), list + "$T OK listed\r\n");
        for (std::string line = link.readLine(); !line.empty(); line = link.readLine()) {
            // The first command that is no SELECT is taken for the sign-out: it gets BYE and OK,
            // and the script ends.
            if (line.find(" SELECT ") == std::string::npos) {
                answer(link, line, "* BYE\r\n$T OK bye\r\n");
                break;
            }
            {
                std::lock_guard lock(mutex);
                // Skips the 8 characters of " SELECT " and leaves the mailbox as it was sent. The
                // quotes, if there are any, are taken off next, because the client may send a name
                // with or without them.
                std::string name = line.substr(line.find(" SELECT ") + 8);
                if (name.size() > 1 && name.front() == '"')
                    name = name.substr(1, name.size() - 2);
                // Recorded before the answer goes out, so a name is in the list by the time the
                // client's select returns.
                selects.push_back(name);
            }
            answer(link, line, selected);
        }
    });
    const auto session = LiveIMAPSession::connect({"127.0.0.1", peer.port(), TransportSecurity::plainText},
                                                  "alice", "secret", nullptr, "alice@example.org");
    std::vector<std::string> shown;
    // Has to run before the selects below: the listing is where the session learns which server
    // name belongs to a shown one.
    for (const RemoteFolder& folder : session->listFolders())
        shown.push_back(folder.name);
    std::vector<std::string> expectedShown;
    std::vector<std::string> expectedSelects;
    for (const auto& [wire, name] : names) {
        expectedShown.push_back(name);
        expectedSelects.push_back(wire);
    }
    EXPECT_EQ(shown, expectedShown);
    for (const std::string& name : shown)
        session->select(name);
    session->close();
    // The script may still be running after the close, so reading the list takes the lock too.
    std::lock_guard lock(mutex);
    EXPECT_EQ(selects, expectedSelects);
}

// A NUL is no character of a folder name; libetpan would end the name there and take `a\0b` for `a`.
TEST(ImapHostile, AFolderNameWithANulIsNotTakenForTheNameBeforeIt) {
    std::mutex mutex;
    std::vector<std::string> selects;
    test::ScriptedIMAPPeer peer([&](PeerLink& link) {
        link.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
        answer(link, link.readLine(), "$T OK [CAPABILITY IMAP4rev1] signed in\r\n");
        // The length is given because the text contains a NUL, at which a plain conversion from a
        // literal would stop. It is the sum of the four lines: 19 + 19 + 5 + 14 = 57.
        answer(link, link.readLine(),
               std::string("* LIST () \"/\" \"a\"\r\n* LIST () \"/\" {3}\r\na\0b\r\n$T OK listed\r\n", 57));
        for (std::string line = link.readLine(); !line.empty(); line = link.readLine()) {
            const auto select = line.find(" SELECT ");
            if (select == std::string::npos)
                break;
            const std::string name = line.substr(select + 8);
            {
                std::lock_guard lock(mutex);
                selects.push_back(name);
            }
            // Only the real folder "a" opens; the name is compared with and without quotes because
            // it was recorded as sent. A name cut at the NUL would be accepted here, which the
            // test would notice as a select that did not throw.
            answer(link, line, name == "a" || name == "\"a\"" ? selected : "$T NO no such folder\r\n");
        }
    });
    const auto session = LiveIMAPSession::connect({"127.0.0.1", peer.port(), TransportSecurity::plainText},
                                                  "alice", "secret", nullptr, "alice@example.org");
    std::vector<std::string> shown;
    for (const RemoteFolder& folder : session->listFolders())
        shown.push_back(folder.name);
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "a\uFFFDb"}));
    // The folder with the NUL is never opened, nor sent as another name.
    EXPECT_THROW(session->select("a\uFFFDb"), ConnectionError);
    EXPECT_EQ(session->select("a").messageCount, 3);
    session->close();
    std::lock_guard lock(mutex);
    // One entry for two calls shows that the refused select sent nothing at all. It is an ASSERT
    // because the next line reads the first entry.
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_TRUE(selects[0] == "a" || selects[0] == "\"a\"") << selects[0];
}

// A NUL arrives as the byte 0xFF: a name with a NUL is not taken for the same name with a real 0xFF,
// in either order of the listing.
TEST(ImapHostile, FolderNamesThatDifferByANulAndA0xFFAreNotOneFolder) {
    const std::string nul = "* LIST () \"/\" {3}\r\n" + std::string("a\0b", 3) + "\r\n";
    // The literal is split after the escape because b is a hexadecimal digit: written in one
    // piece, the escape would take it in as well.
    const std::string high = "* LIST () \"/\" {3}\r\na\xFF"
                             "b\r\n";
    // Each order gets its own peer and session, so nothing remembered from the first listing can
    // help or spoil the second.
    for (const std::string& listing : {nul + high, high + nul}) {
        test::ScriptedIMAPPeer peer([&](PeerLink& link) {
            link.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
            answer(link, link.readLine(), "$T OK [CAPABILITY IMAP4rev1] signed in\r\n");
            answer(link, link.readLine(), listing + "$T OK listed\r\n");
        });
        const auto session =
            LiveIMAPSession::connect({"127.0.0.1", peer.port(), TransportSecurity::plainText}, "alice",
                                     "secret", nullptr, "alice@example.org");
        std::vector<std::string> openable;
        for (const RemoteFolder& folder : session->listFolders()) {
            // Both folders can end up under the same shown name, so the name alone does not tell
            // them apart. What counts is that exactly one of the two can be opened.
            if (folder.selectable)
                openable.push_back(folder.name);
        }
        EXPECT_EQ(openable, (std::vector<std::string>{"a\uFFFDb"}));
        session->close();
    }
}

// A message nested past the limit, as any sender can mail it: only its structure is cut; it is stored,
// its text can be read, and the mail after it arrives.
TEST(ImapHostile, ADeeplyNestedMessageInDovecotStopsNeitherItsFolderNorLaterMail) {
    // The same depth limit as in the rows above, now through a real server, the syncer and the
    // store.
    const test::DovecotServer dovecot;
    std::string poison = "From: Mallory <mallory@example.org>\r\nTo: alice@example.org\r\n"
                         "Subject: Nested\r\nMessage-ID: <nested@example.org>\r\nMIME-Version: 1.0\r\n";
    std::string closing;
    // 70 multiparts, more than the 64 levels named in the limit's error text. Each one's header
    // opens the first part of the one before it.
    for (int level = 0; level < 70; ++level) {
        const std::string boundary = "b" + std::to_string(level);
        poison +=
            "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n";
        // Prepended, so the innermost boundary ends first: after two levels the closing part ends
        // b1 and then b0. Appended instead, the outer multipart would be closed before the inner
        // ones.
        closing = "\r\n--" + boundary + "--\r\n" + closing;
    }
    poison += "Content-Type: text/plain\r\n\r\nThe innermost text is still readable.\r\n" + closing;
    // The subject also becomes part of the Message-ID, so it should be a single word.
    const auto plain = [](const std::string& subject) {
        return "From: Ann <ann@example.org>\r\nTo: alice@example.org\r\nSubject: " + subject +
               "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\nPlain text.\r\n";
    };
    // The order of saving fixes the UIDs the checks use: the nested message is 1, "after" is 2,
    // and "later" becomes 3.
    dovecot.save("alice", "INBOX", poison);
    dovecot.save("alice", "INBOX", plain("after"));

    test::TempDir folder;
    const auto store = std::make_shared<MailStore>((folder / "mail.sqlite").string(), Bytes(32, 9));
    const std::string account = "alice@example.org";
    const std::shared_ptr<LiveIMAPSession> connected =
        LiveIMAPSession::connect({"127.0.0.1", dovecot.imapsPort(), TransportSecurity::implicitTLS}, "alice",
                                 "secret", nullptr, account, TLSSettings{dovecot.certificatePath()});
    // The syncer takes its session as a unique_ptr, so it gets a second one over the same server
    // connection and ledger. The test keeps the first to close the connection at the end.
    auto session = std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                     connected->ledger(), connected->accountID());
    AccountSyncer syncer(account, store, std::move(session), MailHTMLPipeline::standard(), 200, nullptr,
                         true);
    syncer.refreshFolders();
    // Two means that the nested message was stored too, and that the ordinary one behind it was
    // not lost with it.
    EXPECT_EQ(syncer.sync("INBOX").added, 2);
    const std::optional<StoredMessage> nested = store->fetchMessageByUID(account, "INBOX", 1);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->subject, "Nested");
    EXPECT_EQ(nested->fromAddress, "mallory@example.org");
    // Cutting the structure must not cost the text: the body is fetched and read separately,
    // through all 70 levels.
    const StoredBody body = syncer.fetchBody("INBOX", 1);
    EXPECT_NE(body.text.value_or("").find("The innermost text is still readable."), std::string::npos)
        << body.text.value_or("(no text)");

    dovecot.save("alice", "INBOX", plain("later"));
    // Syncs again with the same syncer. One new message means that the nested one neither blocks
    // the folder nor is counted as new a second time.
    EXPECT_EQ(syncer.sync("INBOX").added, 1);
    const std::optional<StoredMessage> later = store->fetchMessageByUID(account, "INBOX", 3);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->subject, "later");
    connected->close();
}

// Dovecot's answer rewritten on its way so that it claims one UID for two messages: nothing of it is
// stored, the stored rows stay as they were, and once the server behaves each message keeps its own.
TEST(ImapHostile, AFetchFromDovecotThatClaimsOneUIDTwiceStoresNothing) {
    const test::DovecotServer dovecot;
    const auto note = [](int n) {
        return "From: Dee <dee@example.org>\r\nTo: alice@example.org\r\nSubject: Note " + std::to_string(n) +
               "\r\nMessage-ID: <note" + std::to_string(n) + "@example.org>\r\n\r\nBody of note " +
               std::to_string(n) + ".\r\n";
    };
    for (int n = 1; n <= 3; ++n)
        dovecot.save("alice", "INBOX", note(n));
    // The proxy sits between client and Dovecot. The connection uses plain text because the proxy
    // has to read and change single lines of the answers.
    test::IMAPProxy proxy(dovecot.imapPort());
    test::TempDir folder;
    const auto store = std::make_shared<MailStore>((folder / "mail.sqlite").string(), Bytes(32, 9));
    const std::string account = "alice@example.org";
    const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
        {"127.0.0.1", proxy.port(), TransportSecurity::plainText}, "alice", "secret", nullptr, account);
    auto session = std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                     connected->ledger(), connected->accountID());
    AccountSyncer syncer(account, store, std::move(session), MailHTMLPipeline::standard(), 200, nullptr,
                         true);
    syncer.refreshFolders();
    ASSERT_EQ(syncer.sync("INBOX").added, 3);
    // The folder's rows as one line of UID and subject, so a single comparison shows added, lost
    // and swapped messages. Each UID comes from the store itself, so its message is read without a
    // check.
    const auto stored = [&] {
        std::string text;
        for (const std::int64_t uid : store->fetchUIDs(account, "INBOX"))
            text +=
                std::to_string(uid) + "=" + store->fetchMessageByUID(account, "INBOX", uid)->subject + " ";
        return text;
    };
    const std::string before = stored();
    EXPECT_EQ(before, "1=Note 1 2=Note 2 3=Note 3 ");

    dovecot.save("alice", "INBOX", note(4));
    dovecot.save("alice", "INBOX", note(5));
    // Atomic because the rewriting is called by the proxy while the test reads the count.
    std::atomic<int> rewritten = 0;
    // Changes the answer for message number 5 only and leaves its number alone. Messages 4 and 5
    // then both claim UID 4, as in "* 5 FETCH (UID 4 ...", while other lines pass unchanged.
    proxy.setRewrite([&](const std::string& line) {
        // The space at the end keeps longer UIDs such as 50 from matching, and the position found
        // is where the replacement goes.
        const auto at = line.find("UID 5 ");
        if (!line.starts_with("* 5 FETCH (") || at == std::string::npos)
            return line;
        ++rewritten;
        // Old and new text both have 6 characters, so the line keeps its length.
        return line.substr(0, at) + "UID 4 " + line.substr(at + 6);
    });
    // Written out instead of using EXPECT_THROW because the message has to name UID 4. Another
    // failure of the connection would raise the same type.
    try {
        syncer.sync("INBOX");
        ADD_FAILURE() << "the answer was taken";
    } catch (const ConnectionError& error) {
        EXPECT_NE(std::string(error.what()).find("answered for two different messages as UID 4"),
                  std::string::npos)
            << error.what();
    }
    // Ties the error to the rewriting: at least one line was really changed.
    EXPECT_GT(rewritten, 0);
    // Not even message 4 may be stored, although its own answer was true: the client cannot tell
    // which of the two claims is right.
    EXPECT_EQ(stored(), before);

    proxy.setRewrite(nullptr);
    // Both messages arrive now, so the failed sync did not mark them as seen. The same syncer is
    // used, so it also has to recover from the error.
    EXPECT_EQ(syncer.sync("INBOX").added, 2);
    EXPECT_EQ(stored(), "1=Note 1 2=Note 2 3=Note 3 4=Note 4 5=Note 5 ");
    // One message stored before the false answer and the one whose UID was changed: each must have
    // its own text, not its neighbour's.
    for (const std::uint32_t uid : {2u, 5u}) {
        const StoredBody body = syncer.fetchBody("INBOX", uid);
        EXPECT_NE(body.text.value_or("").find("Body of note " + std::to_string(uid) + "."), std::string::npos)
            << body.text.value_or("(no text)");
    }
    connected->close();
}

} // namespace
} // namespace tolvex
