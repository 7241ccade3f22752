#pragma once

// Stand-ins for network remotes that the fetch tests need: a loopback server that refuses credentials
// or never answers, one that redirects to another loopback port, a port where nothing listens, and the
// running fetch of a given address.

#include "TestSupport/RunProcess.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel::fetch_testing {

// A TCP listener on 127.0.0.1 that answers every connection the same way: with an HTTP 401 that asks
// for Basic credentials, as a proxy with a 407 that asks for the proxy's (to a tunnel's CONNECT too), or
// not at all (the connection is held open until the listener goes).
class LoopbackListener {
public:
    enum class Answer { unauthorized, proxyUnauthorized, silence };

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
            constexpr std::string_view unauthorized = "HTTP/1.1 401 Unauthorized\r\n"
                                                      "WWW-Authenticate: Basic realm=\"vandrel\"\r\n"
                                                      "Content-Length: 0\r\nConnection: close\r\n\r\n";
            constexpr std::string_view proxyUnauthorized =
                "HTTP/1.1 407 Proxy Authentication Required\r\n"
                "Proxy-Authenticate: Basic realm=\"vandrel proxy\"\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n";
            const std::string_view reply = answer_ == Answer::unauthorized ? unauthorized : proxyUnauthorized;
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

// An HTTP server on two ports of 127.0.0.1. A request to the first is answered with a 301 to the same
// path at "localhost" on the second; a request to the second with a 401 that asks for Basic
// credentials, so that a client that followed the redirect asks for that host's credentials. It answers
// at most 32 requests and stops by itself after a minute, or when it goes.
class RedirectingLoopbackServer {
public:
    RedirectingLoopbackServer() {
        if (::pipe2(stop_, O_CLOEXEC) != 0) {
            throw std::runtime_error("no stop pipe");
        }
        first_ = listenOnLoopback(firstPort_);
        second_ = listenOnLoopback(secondPort_);
        thread_ = std::jthread([this] { serve(); });
    }
    ~RedirectingLoopbackServer() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        for (const int descriptor : {first_, second_, stop_[0], stop_[1]}) {
            ::close(descriptor);
        }
    }

    int port() const { return firstPort_; }
    int redirectedPort() const { return secondPort_; }
    // Requests that reached the second port, the one redirected to.
    std::size_t redirectedRequests() const { return redirectedRequests_.load(); }

private:
    static constexpr std::size_t maximumRequests = 32;
    static constexpr std::chrono::seconds lifetime{60};

    static int listenOnLoopback(int& port) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no loopback listener");
        }
        port = ntohs(address.sin_port);
        return listener;
    }

    void serve() {
        const auto deadline = std::chrono::steady_clock::now() + lifetime;
        for (std::size_t answered = 0; answered < maximumRequests;) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (remaining.count() <= 0) {
                return;
            }
            pollfd descriptors[] = {{first_, POLLIN, 0}, {second_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(descriptors, 3, static_cast<int>(remaining.count())) <= 0 ||
                descriptors[2].revents != 0) {
                return;
            }
            for (const int index : {0, 1}) {
                if (descriptors[index].revents != 0) {
                    answer(descriptors[index].fd, index == 1);
                    ++answered;
                }
            }
        }
    }

    void answer(int listener, bool redirected) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        // A client that stops sending cannot hold the server past its lifetime for long.
        const timeval timeout{.tv_sec = 5, .tv_usec = 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t count = ::read(connection, buffer, sizeof(buffer));
            if (count <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(count));
        }
        std::string reply;
        if (redirected) {
            ++redirectedRequests_;
            reply = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"vandrel\"\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            // "GET <target> HTTP/1.1": the same target at the other host.
            const std::size_t start = request.find(' ');
            const std::size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
            const std::string target =
                end == std::string::npos ? "/" : request.substr(start + 1, end - start - 1);
            reply = "HTTP/1.1 301 Moved Permanently\r\nLocation: http://localhost:" +
                    std::to_string(secondPort_) + target +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        (void)!::write(connection, reply.data(), reply.size());
        ::close(connection);
    }

    int stop_[2] = {-1, -1};
    int first_ = -1;
    int second_ = -1;
    int firstPort_ = 0;
    int secondPort_ = 0;
    std::atomic<std::size_t> redirectedRequests_{0};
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
