/*
 * Sends one GET over a blocking IPv4 socket and returns the body once the peer closes the
 * connection. The URL is checked first; then come connecting, sending and reading to the end of
 * the stream, and only the complete answer is checked for status, size and length. A wait precedes
 * each send and receive, so the timeout limits each silence and not the whole exchange. Failures
 * are thrown, and the socket object closes the descriptor on every way out.
 */
#include "VandrelPlatform/LoopbackHTTP.hpp"

#include "VandrelPlatform/URLComponents.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vandrel {

namespace {

constexpr std::string_view loopbackAddress = "127.0.0.1";
// Room for the status line and headers on top of the body limit.
constexpr std::size_t headerAllowance = 16384;

// Sole owner of the descriptor; a copy would close it twice. A failed open throws from the
// constructor, so the destructor only ever sees a valid descriptor.
class Socket {
public:
    Socket() : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (descriptor_ < 0) {
            throw std::runtime_error(std::string("Could not open a socket: ") + std::strerror(errno));
        }
    }
    ~Socket() { ::close(descriptor_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Returns on errors and hang-ups too, since revents is not read: the send or receive that follows
// reports them. A signal restarts the wait with the full timeout.
void waitFor(int descriptor, short events, std::chrono::milliseconds timeout) {
    pollfd entry{.fd = descriptor, .events = events, .revents = 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        throw std::runtime_error("The local server did not answer in time.");
    }
    if (ready < 0) {
        throw std::runtime_error(std::string("Waiting for the local server failed: ") + std::strerror(errno));
    }
}

// Takes header lines without the status line. The first match wins, and the result is a view into
// headers, so that buffer must outlive it. A missing header and a blank value both give an empty
// view.
std::string_view headerValue(std::string_view headers, std::string_view name) {
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string_view::npos) {
            end = headers.size();
        }
        const std::string_view line = headers.substr(start, end - start);
        // The size test keeps the index in range. For "Content-Length" the colon must stand at
        // index 14, so longer names with the same beginning do not match.
        if (line.size() > name.size() && line[name.size()] == ':') {
            bool matches = true;
            for (std::size_t index = 0; index < name.size(); ++index) {
                const auto lower = [](char c) {
                    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
                };
                matches = matches && lower(line[index]) == lower(name[index]);
            }
            if (matches) {
                std::string_view value = line.substr(name.size() + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                    value.remove_prefix(1);
                }
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                    value.remove_suffix(1);
                }
                return value;
            }
        }
        // The last line has no line break, so this steps past the end and finishes the loop.
        start = end + 2;
    }
    return {};
}

} // namespace

std::string fetchLoopbackHTTP(std::string_view url, std::size_t limit, std::chrono::milliseconds timeout) {
    const std::optional<URLComponents> components = URLComponents::parse(url);
    // An absent host compares unequal and is refused as well, as is "localhost": the host must be
    // the literal address.
    if (!components || components->scheme != "http" || components->host != loopbackAddress ||
        !components->port || components->userInformation || components->fragment) {
        throw std::runtime_error("Only http://127.0.0.1 with a port can be fetched: " + std::string(url));
    }
    // A request line needs a path: an empty one with the query "x=1" gives "/?x=1".
    std::string target = components->path.empty() ? "/" : components->path;
    if (components->query) {
        target += "?" + *components->query;
    }

    Socket socket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*components->port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("Could not reach the local server: ") + std::strerror(errno));
    }
    // HTTP/1.0 rules out a chunked answer, and closing lets the end of the stream mark the end of
    // the body.
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: " + std::string(loopbackAddress) + ":" +
                                std::to_string(*components->port) + "\r\nConnection: close\r\n\r\n";
    for (std::size_t sent = 0; sent < request.size();) {
        waitFor(socket.get(), POLLOUT, timeout);
        // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default ends
        // the process.
        const ssize_t written =
            ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("Could not send the request: ") + std::strerror(errno));
        }
        // A send may take only part of the request; an interrupted one adds nothing and is tried
        // again.
        sent += written > 0 ? static_cast<std::size_t>(written) : 0;
    }

    std::string response;
    char buffer[65536];
    for (;;) {
        waitFor(socket.get(), POLLIN, timeout);
        const ssize_t received = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0) {
            throw std::runtime_error(std::string("Could not read the answer: ") + std::strerror(errno));
        }
        if (received == 0) {
            break;
        }
        response.append(buffer, static_cast<std::size_t>(received));
        // Stops an endless answer early. The header size is not known yet, so a limit of 1000 lets
        // 17384 bytes through here, and the exact body check follows below.
        if (response.size() > limit + headerAllowance) {
            throw std::runtime_error("The local server sent more than " + std::to_string(limit) + " bytes.");
        }
    }

    const std::size_t headerEnd = response.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        throw std::runtime_error("The local server's answer is not HTTP.");
    }
    const std::string_view head = std::string_view(response).substr(0, headerEnd);
    const std::size_t statusLineEnd = std::min(head.find("\r\n"), head.size());
    const std::string_view statusLine = head.substr(0, statusLineEnd);
    // "HTTP/1.1 200" is exactly 12 characters: the version fills 0 to 7, whichever minor digit it
    // has, and " 200" fills 8 to 11.
    if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12 || statusLine.substr(8, 4) != " 200") {
        throw std::runtime_error("The local server answered " + std::string(statusLine) + ".");
    }
    std::string body = response.substr(headerEnd + 4);
    if (body.size() > limit) {
        throw std::runtime_error("The local server sent more than " + std::to_string(limit) + " bytes.");
    }
    // With no header lines the status line fills head, and the clamp keeps substr from throwing.
    const std::string_view length =
        headerValue(head.substr(std::min(statusLineEnd + 2, head.size())), "Content-Length");
    if (!length.empty()) {
        std::size_t expected = 0;
        const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), expected);
        // The whole value must be a number that fits and equals the body size: "12a" fails, and so
        // does 10 announced with 7 received.
        if (error != std::errc() || end != length.data() + length.size() || expected != body.size()) {
            throw std::runtime_error("The local server's answer was cut short.");
        }
    }
    return body;
}

} // namespace vandrel
