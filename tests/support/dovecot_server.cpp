/*
 * Builds and runs a private Dovecot instance under one temporary folder, which holds the mail, the
 * keys, the user list, the configuration and the logs. The constructor writes all of these first
 * and calls start() last, because the daemon reads them when it comes up. start() and stop() share
 * running_ and leave the folder and ports alone, so a stopped server can come back with the same
 * mail on the same ports. Outside programs run through runCommand(), with paths passed through
 * shellQuote(). The doveadm calls name the same configuration file as the daemon, which is how
 * they reach this instance and no other on the machine.
 */
#include "support/dovecot_server.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace tolvex::test {

namespace {

// A file that cannot be opened gives an empty string instead of an exception. descendantsOf()
// relies on this for processes that end between the directory listing and the read, and stop() for
// a missing pid file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// With auto = create the folders exist without a client having to create them. The raw string
// keeps the backslashes of the special-use flags as they stand.
const char* kMailboxes = R"(namespace inbox {
  inbox = yes
  separator = /
  mailbox Sent {
    special_use = \Sent
    auto = create
  }
  mailbox Drafts {
    special_use = \Drafts
    auto = create
  }
  mailbox Trash {
    special_use = \Trash
    auto = create
  }
  mailbox Archive {
    special_use = \Archive
    auto = create
  }
  mailbox Junk {
    special_use = \Junk
    auto = create
  }
}
)";

// The processes below `root` (its children, theirs, ...), from /proc.
std::set<pid_t> descendantsOf(pid_t root) {
    // Maps each process to its parent, collected completely before the search below begins.
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (command) state ppid ...": the command may hold spaces and parentheses.
        const std::string stat = readFile(entry.path() / "stat");
        // Searching from the end finds the parenthesis that closes the command even if the command
        // contains one: "12 (a) b) S 7" leaves " S 7", so the state is S and the parent is 7.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[static_cast<pid_t>(std::stol(name))] = parent;
    }
    std::set<pid_t> found{root};
    // One pass is not enough, because the map is ordered by pid and a child may have a lower pid
    // than its parent. With root 10, 30 below 10 and 20 below 30, the first pass adds 30, the
    // second adds 20, and the third adds nothing and ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (found.contains(parent) && found.insert(pid).second) {
                grew = true;
            }
        }
    }
    // The root was only the seed of the search; the result holds what lies below it.
    found.erase(root);
    return found;
}

} // namespace

DovecotServer::DovecotServer(DovecotOptions options) : root_(std::make_unique<TempDir>()) {
    const auto& dir = root_->path();
    for (const char* sub : {"base", "state", "mail", "home"}) {
        std::filesystem::create_directories(dir / sub);
    }
    // The key is written without a passphrase (-nodes), so the daemon can load it unattended. The
    // alternative names cover both the host name and the address, so a client may verify either.
    const auto cert = runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                 " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                                 shellQuote((dir / "key.pem").string()) + " -out " +
                                 shellQuote((dir / "cert.pem").string()));
    // runCommand() reports a failing command through its exit code and does not throw for it, so
    // the check has to be made here.
    if (cert.exitCode != 0) {
        throw std::runtime_error("openssl could not make a certificate: " + cert.output);
    }

    // As root, Dovecot's own users run the login and mail processes; otherwise everything runs as us.
    const bool asRoot = geteuid() == 0;
    std::string uid = std::to_string(geteuid());
    std::string gid = std::to_string(getegid());
    if (asRoot) {
        uid = runCommand("id -u dovecot").output;
        gid = runCommand("id -g dovecot").output;
        // The output of id ends in a newline, which would split the user's line in the passwd
        // file: "97\n" becomes "97".
        uid.erase(uid.find_last_not_of("\n") + 1);
        gid.erase(gid.find_last_not_of("\n") + 1);
    }
    {
        // The inner scope closes the stream, so the entries are on disk before the daemon looks
        // for them.
        std::ofstream passwd(dir / "passwd");
        for (const auto& [user, password] : options.users) {
            // The fields are name, password, uid, gid, an empty comment field and home, for
            // example alice:{PLAIN}secret:1000:1000::/tmp/x/home/alice. The {PLAIN} prefix tells
            // Dovecot that the password is stored unhashed.
            passwd << user << ":{PLAIN}" << password << ":" << uid << ":" << gid
                   << "::" << (dir / "home" / user).string() << "\n";
        }
    }
    if (asRoot) {
        runCommand("chown -R dovecot:dovecot " + shellQuote((dir / "mail").string()) + " " +
                   shellQuote((dir / "home").string()));
        // The login process must be able to reach the folder.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                              std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_exec);
    }

    imapPort_ = freeLoopbackPort();
    // A port chosen here stays reserved for the life of the process, which lets start() use it
    // again after stop(). A port given in the options is taken as it is, without a reservation.
    imapsPort_ = options.imapsPort != 0 ? options.imapsPort : freeLoopbackPort();
    std::ofstream config(configPath());
    config << "base_dir = " << (dir / "base").string() << "\n"
           << "state_dir = " << (dir / "state").string() << "\n"
           << "listen = 127.0.0.1\n"
           << "protocols = imap\n";
    if (asRoot) {
        config << "default_login_user = dovenull\n"
               << "default_internal_user = dovecot\n"
               << "default_internal_group = dovecot\n";
    } else {
        const std::string me = runCommand("id -un").output;
        config << "default_login_user = " << me.substr(0, me.find('\n')) << "\n"
               << "default_internal_user = " << me.substr(0, me.find('\n')) << "\n";
    }
    // Dovecot refuses users below first_valid_uid, and a system account's uid may lie under its
    // default. The "<" before the certificate and key paths makes Dovecot read the contents of
    // those files. Plaintext authentication is enabled so that a test can log in on the plain port
    // without STARTTLS.
    config << "first_valid_uid = 1\n"
           << "log_path = " << (dir / "dovecot.log").string() << "\n"
           << "ssl = yes\n"
           << "ssl_cert = <" << (dir / "cert.pem").string() << "\n"
           << "ssl_key = <" << (dir / "key.pem").string() << "\n"
           << "ssl_min_protocol = TLSv1.2\n"
           << "disable_plaintext_auth = no\n"
           << "auth_mechanisms = plain login\n"
           << "mail_location = maildir:" << (dir / "mail").string() << "/%u\n"
           << "passdb {\n  driver = passwd-file\n  args = " << (dir / "passwd").string() << "\n}\n"
           << "userdb {\n  driver = passwd-file\n  args = " << (dir / "passwd").string() << "\n}\n"
           << "service imap-login {\n"
           << "  chroot =\n"
           << "  inet_listener imap {\n    address = 127.0.0.1\n    port = " << imapPort_ << "\n  }\n"
           << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << imapsPort_
           << "\n    ssl = yes\n  }\n"
           << "}\n"
           << "service anvil {\n  chroot =\n}\n"
           << "service stats {\n  unix_listener stats-writer {\n    mode = 0666\n  }\n}\n"
           << kMailboxes;
    // Setting imap_capability without a leading plus replaces the whole advertised list, so
    // everything that should still be offered has to be named here.
    if (options.withoutMoveAndUIDPlus) {
        config << "imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT SORT=DISPLAY "
                  "THREAD=REFERENCES THREAD=REFS THREAD=ORDEREDSUBJECT MULTIAPPEND URL-PARTIAL CATENATE "
                  "UNSELECT "
                  "CHILDREN NAMESPACE LIST-EXTENDED I18NLEVEL=1 CONDSTORE QRESYNC ESEARCH ESORT SEARCHRES "
                  "WITHIN "
                  "CONTEXT=SEARCH LIST-STATUS BINARY SPECIAL-USE LITERAL+\n";
    }
    // The extra lines come last, so they can override a setting written above.
    config << options.extraConfig << "\n";
    // start() launches a separate process that reads this file, so buffered text must be flushed
    // first.
    config.close();

    start();
}

void DovecotServer::start() {
    if (running_) {
        return;
    }
    const std::filesystem::path dir = root_->path();
    // The daemon keeps the descriptors it was started with: give it a file, not our pipe.
    const auto started = runCommand("dovecot -c " + shellQuote(configPath().string()) + " > " +
                                    shellQuote((dir / "start.log").string()) + " 2>&1");
    if (started.exitCode != 0) {
        throw std::runtime_error("dovecot did not start: " + readFile(dir / "start.log") + log());
    }
    // Set before the wait, because stop() does nothing while it is false. If the constructor fails
    // here the destructor never runs, so the stop() below is what ends the daemon.
    running_ = true;
    // The ports are awaited one after the other, so a start that fails may take up to two minutes.
    if (!waitForPort(imapPort_, std::chrono::seconds(60)) ||
        !waitForPort(imapsPort_, std::chrono::seconds(60))) {
        // Read before stop(), so the message shows the log as it was when the wait failed.
        const std::string text = log();
        stop();
        throw std::runtime_error("dovecot does not listen: " + text);
    }
}

DovecotServer::~DovecotServer() {
    // root_ is destroyed only after this body, so the configuration and pid file can still be
    // found.
    stop();
}

void DovecotServer::stop() {
    if (!running_) {
        return;
    }
    // A second call, such as the destructor's after an explicit stop(), returns at the check
    // above.
    running_ = false;
    const auto pidFile = root_->path() / "base" / "master.pid";
    std::set<pid_t> serving;
    try {
        // The list must be taken while the master lives: once it exits, its children get another
        // parent and can no longer be found through it. If the pid file is missing or holds no
        // number, std::stol throws, the set stays empty and the ordinary stop still goes ahead.
        serving = descendantsOf(static_cast<pid_t>(std::stol(readFile(pidFile))));
    } catch (const std::exception&) {
    }
    runCommand("doveadm -c " + shellQuote(configPath().string()) + " stop");
    // doveadm stop returns before the master has gone; wait for its pid file to disappear.
    for (int i = 0; i < 3000 && std::filesystem::exists(pidFile); ++i) {
        usleep(10'000);
    }
    // Mail processes outlive their master and go on serving their connections: a stopped server
    // ends them, as a machine that goes away would.
    for (const pid_t pid : serving) {
        kill(pid, SIGKILL);
    }
}

std::filesystem::path DovecotServer::certificatePath() const {
    return root_->path() / "cert.pem";
}

std::filesystem::path DovecotServer::configPath() const {
    return root_->path() / "dovecot.conf";
}

std::filesystem::path DovecotServer::maildir(const std::string& user) const {
    // Must match the mail_location setting, which puts each user's mail under mail/%u.
    return root_->path() / "mail" / user;
}

std::string DovecotServer::log() const {
    return readFile(root_->path() / "dovecot.log");
}

// The arguments go to the shell as they are, so the caller quotes what needs it, as save() does.
// The returned text may also hold error output, since runCommand() merges both streams.
std::string DovecotServer::doveadm(const std::string& arguments, const std::string& standardInput) const {
    const auto result =
        runCommand("doveadm -c " + shellQuote(configPath().string()) + " " + arguments, standardInput);
    if (result.exitCode != 0) {
        throw std::runtime_error("doveadm " + arguments + " failed: " + result.output);
    }
    return result.output;
}

void DovecotServer::save(const std::string& user, const std::string& mailbox,
                         const std::string& rawMessage) const {
    // The message travels on standard input, so its bytes need no quoting and its CRLFs are kept.
    doveadm("save -u " + shellQuote(user) + " -m " + shellQuote(mailbox), rawMessage);
}

} // namespace tolvex::test
