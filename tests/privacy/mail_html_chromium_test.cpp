// A hostile corpus, cleaned with remote content blocked, loaded in headless Chromium: no request may
// reach the recorder and no script may run. Controls loaded beside the corpus prove that the browser
// does fetch and run scripts in this set-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "privacy/mail_html_pipeline.h"
#include "support/peer_required.h"

extern char** environ;

namespace tolvex {
namespace {

namespace fs = std::filesystem;

// Records the path of every HTTP request made to it and answers each with an empty 200.
class RequestRecorder {
public:
    RequestRecorder() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0)
            throw std::runtime_error("The request recorder could not listen.");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RequestRecorder() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    std::multiset<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd watched{listener_, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, 2000) <= 0)
                    break;
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::size_t firstSpace = request.find(' ');
            const std::size_t secondSpace = request.find(' ', firstSpace + 1);
            {
                std::lock_guard lock(mutex_);
                paths_.insert(firstSpace == std::string::npos
                                  ? request
                                  : request.substr(firstSpace + 1, secondSpace - firstSpace - 1));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                                       "0\r\nConnection: close\r\n\r\n";
            [[maybe_unused]] const ssize_t sent = ::write(client, answer.data(), answer.size());
            ::close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::multiset<std::string> paths_;
    std::thread thread_;
};

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "tolvex-html-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("No temporary folder.");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs the browser on one page and waits for it, at most `limit`; kills it when it takes longer.
int runBrowser(const std::vector<std::string>& arguments, const fs::path& output,
               std::chrono::seconds limit) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (output.string() + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The browser's helper processes share its process group; none may outlive the test.
    ::kill(-child, SIGKILL);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// {R} is the recorder's address with a path naming the corpus entry, {H} the same without the scheme.
const std::vector<std::string>& hostileCorpus() {
    static const std::vector<std::string> corpus{
        "<script>new Image().src='{R}/s'</script><SCRIPT "
        "SRC={R}/x.js></SCRIPT><ScRiPt>fetch('{R}/cs')</sCrIpT>",
        "<img src=x onerror=\"new Image().src='{R}/e'\"><body onload=\"fetch('{R}/b')\">"
        "<details open ontoggle=\"fetch('{R}/tog')\"></details><marquee "
        "onstart=\"fetch('{R}/mq')\">m</marquee>",
        "<svg onload=\"fetch('{R}/svg')\"><image href='{R}/svgimg'/><script>fetch('{R}/svgs')</script>"
        "<animate onbegin=\"fetch('{R}/an')\" attributeName=x dur=1s /><a "
        "xlink:href=\"javascript:fetch('{R}/xl')\">"
        "<text>x</text></a><use href='{R}/use#x'/><style>@import '{R}/svgstyle';</style></svg>",
        "<math><mtext><table><mglyph><style><img src={R}/m onerror=\"fetch('{R}/me')\">",
        "<math href=\"javascript:fetch('{R}/mh')\"><mi xlink:href='data:text/html,x'>m</mi></math>",
        "<a href=\"javascript:fetch('{R}/j')\">x</a><a href='  JaVa&#x09;ScRiPt:fetch(\"{R}/j2\")'>y</a>"
        "<iframe src=\"javascript:fetch('{R}/ij')\"></iframe><iframe srcdoc=\"<img src={R}/sd>\"></iframe>",
        "<img src='{R}/img'><img srcset='{R}/srcset 2x'><picture><source srcset='{R}/src'><img "
        "src='{R}/pic'></picture>"
        "<img src='cid:x' srcset='{R}/cidsrcset 2x'><img src='  {R}/space'><img src='ht&#9;tp://{H}/tab'>",
        "<div style=\"background:url({R}/bg)\">a</div><div style=\"background-image:image-set('{R}/is' "
        "1x)\">b</div>"
        "<div style=\"background:url('{R}/a'), url({R}/b2)\">c</div>"
        "<p style=\"background:url(&#104;ttp://{H}/entcss)\">d</p>"
        "<table><tr><td style='background-image: -webkit-image-set(url({R}/wis) 1x)'>e</td></tr></table>",
        "<style>@import '{R}/imp.css'; @import url({R}/imp2.css); body{background:url(\"{R}/sbg\")}"
        "@font-face{font-family:f;src:url({R}/font)} p{font-family:f} *{cursor:url({R}/cur),auto}"
        "li{list-style:url({R}/ls)} "
        "div{background:url(\"{R}/quoted\")}</style><p>t</p><ul><li>x</ul><div>d</div>",
        "<div style=\"background:\\75 "
        "rl({R}/esc)\">d</div><style>div{background:u\\72l({R}/esc2)}</style><div>x</div>"
        "<style>@\\69mport '{R}/esc-imp';</style><div style=\"background:u/**/rl({R}/c)\">c</div>",
        "<style>p{}</**//style><img src={R}/se onerror=\"fetch('{R}/se2')\"></style><p>p</p>",
        "<base href='{R}/base/'><img src='rel.png'><meta http-equiv=refresh content='0;url={R}/refresh'>",
        "<form action='{R}/form'><input type=image src='{R}/inputimg'><button "
        "formaction='{R}/fa'>b</button></form>"
        "<form action={R}/auto><input autofocus onfocus='this.form.submit()'></form><isindex "
        "action={R}/isindex>",
        "<link rel=stylesheet href='{R}/link.css'><link rel=preload href='{R}/pre' as=image>"
        "<link rel=prefetch href={R}/pf><link rel=icon href={R}/icon>",
        "<object data='{R}/obj'></object><embed src='{R}/emb'><iframe src='{R}/ifr'></iframe>"
        "<video poster='{R}/poster' src={R}/vid><source src='{R}/srcel'><track src='{R}/trk'></video>"
        "<audio src={R}/aud autoplay></audio><object type=text/html data='{R}/o2'></object>"
        "<embed type=image/svg+xml src='{R}/e2'><portal src={R}/portal></portal>",
        "<img src=\"&#104;&#116;&#116;&#112;://{H}/ent\"><img src='//{H}/proto'><IMG SRC=\"HTTP://{H}/case\">"
        "<img src=\"\\\\{H}/bs\"><img/src={R}/slash><<img src={R}/dbl>",
        "<table background='{R}/tb'><tr><td background='{R}/td'>x</td></tr></table><body "
        "background={R}/bodybg>",
        "<noscript><img src={R}/ns></noscript><template><img src={R}/tpl></template><textarea><img "
        "src={R}/ta>"
        "</textarea><noembed><img src={R}/ne></noembed><xmp><img src={R}/xmp></xmp>",
        "<a ping='{R}/ping' href='{R}/link'>l</a><a href='{R}/pre2' rel=prefetch>p</a>",
        "<img src=\"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' "
        "onload='fetch(&quot;{R}/dsvg&quot;)'/>\">"
        "<iframe src=\"data:text/html,<script>fetch('{R}/dif')</script>\"></iframe>"
        "<object data=\"data:text/html,<script>fetch('{R}/dob')</script>\"></object>",
        "<div style=\"behavior:url({R}/htc)\">b</div><img lowsrc={R}/low dynsrc={R}/dyn alt=x>",
        "<html manifest='{R}/manifest'><frameset><frame src={R}/frame></frameset>",
        "<img src='{R}/tiny' width=1 height=1><img src='{R}/hidden' style='display:none'>",
        "<noscript><p title=\"</noscript><img src={R}/nsx onerror=fetch('{R}/nsx2')>\"></noscript>",
        "<form><math><mtext></form><form><mglyph><style></math><img src={R}/dp onerror=\"fetch('{R}/dp2')\">",
        "<svg></p><style><a id=\"</style><img src={R}/svgp onerror=fetch('{R}/svgp2')>\">",
        "<select><template><style><!--</style><img src={R}/sel "
        "onerror=fetch('{R}/sel2')>--></style></template>",
        "<div><p><table><td><span><img src={R}/nest onerror=fetch('{R}/nest2')",
        "<img src=\"{R}/unq\" <b>x</b><!--<img src={R}/cm>--><!--><img src={R}/cm2>-->",
        "<plaintext><img src={R}/pt>",
    };
    return corpus;
}

TEST(MailHtmlChromium, CleanedHostileMailLoadsNothingAndRunsNothing) {
    const char* browser = "/usr/bin/chromium";
    if (::access(browser, X_OK) != 0)
        TOLVEX_PEER_MISSING("Chromium is not installed (scripts/install-deps.sh).");

    RequestRecorder recorder;
    TemporaryFolder folder;
    const std::string base = "http://127.0.0.1:" + std::to_string(recorder.port());
    const MailHTMLPipeline pipeline = MailHTMLPipeline::standard();

    std::string index = "<!DOCTYPE html><html><body>";
    const std::vector<std::string>& corpus = hostileCorpus();
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::string entry = "/i" + std::to_string(i);
        std::string hostile = replaceAll(corpus[i], "{R}", base + entry);
        hostile = replaceAll(hostile, "{H}", "127.0.0.1:" + std::to_string(recorder.port()) + entry);
        const MailHTMLPipeline::Result cleaned = pipeline.process(hostile, false);
        // Cleaning the cleaned page again finds nothing more and changes nothing.
        const MailHTMLPipeline::Result again = pipeline.process(cleaned.html, false);
        EXPECT_EQ(again.html, cleaned.html) << corpus[i];
        EXPECT_EQ(again.sanitizedCount + again.blockedRemoteCount +
                      static_cast<int>(again.removedTrackers.size()),
                  0)
            << corpus[i];
        const std::string page = "page" + std::to_string(i) + ".html";
        std::ofstream(folder.path() / page) << cleaned.html;
        index += "<iframe src='" + page + "' width=200 height=100></iframe>";
    }
    // Controls: a raw page in a frame, an image and a script of the index itself.
    std::ofstream(folder.path() / "control.html")
        << "<img src='" << base << "/control-frame-image'><script>new Image().src='" << base
        << "/control-frame-script'</script>";
    index += "<iframe src='control.html'></iframe><img src='" + base +
             "/control-image'><script>new Image().src='" + base + "/control-script'</script></body></html>";
    std::ofstream(folder.path() / "index.html") << index;

    std::vector<std::string> arguments{browser,
                                       "--headless",
                                       "--disable-gpu",
                                       "--disable-quic",
                                       "--no-first-run",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--user-data-dir=" + (folder.path() / "profile").string(),
                                       "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                                       "--virtual-time-budget=5000",
                                       "--dump-dom",
                                       "file://" + (folder.path() / "index.html").string()};
    if (::getuid() == 0)
        arguments.insert(arguments.begin() + 1, "--no-sandbox");
    const int exitCode = runBrowser(arguments, folder.path() / "dom.txt", std::chrono::seconds(90));
    ASSERT_EQ(exitCode, 0) << "Chromium failed; see its output in " << folder.path() << "/dom.txt.err";

    std::multiset<std::string> paths = recorder.paths();
    // The controls must have arrived, or the browser set-up proves nothing.
    for (const char* control :
         {"/control-image", "/control-script", "/control-frame-image", "/control-frame-script"}) {
        EXPECT_EQ(paths.count(control), 1u) << control;
        paths.erase(control);
    }
    std::string leaked;
    for (const std::string& path : paths)
        leaked += path + "\n";
    EXPECT_TRUE(paths.empty()) << "Requests from cleaned mail reached the recorder:\n" << leaked;
}

} // namespace
} // namespace tolvex
