// Turns the protocol library's log of one connection into trace lines of the process log, one per
// line sent or received, cut to a readable length. Nothing secret reaches a line: data the library
// marks private is dropped, every line sent while sign-in data is being sent is hidden, and the
// arguments of LOGIN and AUTHENTICATE are never shown. Used by the connection's I/O thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvex {

class ProtocolLog {
public:
    enum class Direction { sent, received };
    using Sink = std::function<void(const std::string& line)>;

    // `peer` names the connection in each line; `sink` gets the finished lines (the process log's
    // trace level when absent).
    explicit ProtocolLog(std::string peer, Sink sink = {});

    // While true, every line sent is written as hidden.
    void setSendingSecrets(bool secret) { sendingSecrets_ = secret; }

    // One piece of data as the library logs it; `isPrivate` for data it marks as private.
    void take(Direction direction, std::string_view data, bool isPrivate = false);

private:
    void writeLine(Direction direction, std::string line);

    std::string peer_;
    Sink sink_;
    bool sendingSecrets_ = false;
    std::string sentLine_;
    bool sentLineHidden_ = false;
    std::string receivedLine_;
};

} // namespace tolvex
