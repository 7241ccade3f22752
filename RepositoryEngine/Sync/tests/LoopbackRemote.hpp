#pragma once

// Stand-ins for network remotes that the fetch tests need: a loopback server that refuses credentials
// or never answers, a port where nothing listens, and the running fetch of a given address.

#include "TestSupport/RunProcess.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel::fetch_testing {

// A TCP listener on 127.0.0.1 that answers every connection the same way: with an HTTP 401 that asks
// for Basic credentials, or not at all (the connection is held open until the listener goes).
class LoopbackListener {
public:
    enum class Answer { unauthorized, silence };

    explicit LoopbackListener(Answer answer) : answer_(answer) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_, 16) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no loopback listener");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::jthread([this] { serve(); });
    }
    ~LoopbackListener() {
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        thread_.join();
        for (const int held : held_) {
            ::close(held);
        }
    }

    int port() const { return port_; }

private:
    void serve() {
        for (;;) {
            const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            if (answer_ == Answer::silence) {
                held_.push_back(connection);
                continue;
            }
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t count = ::read(connection, buffer, sizeof(buffer));
                if (count <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(count));
            }
            constexpr std::string_view reply = "HTTP/1.1 401 Unauthorized\r\n"
                                               "WWW-Authenticate: Basic realm=\"vandrel\"\r\n"
                                               "Content-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::write(connection, reply.data(), reply.size());
            ::close(connection);
        }
    }

    Answer answer_;
    int socket_ = -1;
    int port_ = 0;
    std::vector<int> held_;
    std::jthread thread_;
};

// A loopback port nobody listens on.
inline int closedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// The Git fetch process whose command line holds `text`, other than this one. Processes come and go
// while the folder is read (other tests run Git at the same time): one that has gone is skipped.
inline std::optional<pid_t> processWithArgument(std::string_view text) {
    return testing::processWhoseCommandLineHolds({text, "fetch"});
}

} // namespace vandrel::fetch_testing
