/*
 * Turns the given records into a dnsmasq configuration, starts dnsmasq as a child process and
 * returns from the constructor only once its port accepts connections. The process id kept there
 * lets the destructor stop and reap the child.
 */
#include "net/dnsmasq_server.h"

#include "support/peer_process.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <pwd.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvex::test {

DnsmasqServer::DnsmasqServer(const std::vector<TxtRecord>& records,
                             const std::vector<AddressRecord>& addresses) {
    const std::string config = (root_ / "dnsmasq.conf").string();
    {
        // The inner block closes the stream, so the file is complete on disk before dnsmasq reads
        // it.
        std::ofstream out(config);
        for (const auto& [name, strings] : records) {
            out << "txt-record=" << name;
            for (const std::string& text : strings) {
                // The quotes keep a comma inside a text from starting a new string.
                out << ",\"" << text << "\"";
            }
            out << "\n";
        }
        for (const auto& [name, values] : addresses) {
            out << "host-record=" << name;
            for (const std::string& address : values) {
                out << "," << address;
            }
            out << "\n";
        }
    }
    port_ = freeLoopbackPort();
    const std::string portOption = "--port=" + std::to_string(port_);
    const std::string configOption = "--conf-file=" + config;
    const std::string pidOption = "--pid-file=" + (root_ / "dnsmasq.pid").string();
    const passwd* const user = getpwuid(getuid());
    // Run as the current user: dnsmasq started by root would otherwise switch to "nobody".
    const std::string userOption = std::string("--user=") + (user != nullptr ? user->pw_name : "root");
    process_ = fork();
    if (process_ < 0) {
        throw std::runtime_error("could not start dnsmasq");
    }
    if (process_ == 0) {
        // Staying in the foreground makes the forked process dnsmasq itself, so its id is the
        // right one to signal.
        execl("/usr/sbin/dnsmasq", "dnsmasq", "--no-daemon", "--keep-in-foreground", portOption.c_str(),
              "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts", "--no-poll",
              configOption.c_str(), pidOption.c_str(), userOption.c_str(), "--log-facility=/dev/null",
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffers copied from the
        // test process.
        _exit(127);
    }
    // dnsmasq answers over TCP on the same port, so a connect shows it is up.
    if (!waitForPort(port_, std::chrono::seconds(60))) {
        // A constructor that throws gets no destructor call, so the child must be ended here.
        kill(process_, SIGKILL);
        waitpid(process_, nullptr, 0);
        throw std::runtime_error("dnsmasq did not come up");
    }
}

DnsmasqServer::~DnsmasqServer() {
    // kill() with zero or a negative id would signal whole groups of processes.
    if (process_ > 0) {
        kill(process_, SIGTERM);
        // Waiting here means dnsmasq has ended before root_ is destroyed and its folder removed.
        waitpid(process_, nullptr, 0);
    }
}

} // namespace tolvex::test
