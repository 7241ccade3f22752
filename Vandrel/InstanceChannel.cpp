#include "Vandrel/InstanceChannel.hpp"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vandrel {

namespace {

// The socket's address, or nothing when its path does not fit one.
std::optional<sockaddr_un> socketAddress(const std::filesystem::path& dataFolder) {
    const std::string path = (dataFolder / InstanceChannel::socketFileName).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The message: each path followed by a NUL byte (paths are bytes and never hold one), then an empty
// entry as the end mark, so the receiver knows a message is whole before it acts on it.
std::string encode(const std::vector<std::string>& paths) {
    std::string message;
    for (const std::string& path : paths) {
        message.append(path);
        message.push_back('\0');
    }
    message.push_back('\0');
    return message;
}

std::optional<std::vector<std::string>> decode(const std::string& message) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < message.size()) {
        const std::size_t end = message.find('\0', start);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        if (end == start) {
            return paths;
        }
        paths.emplace_back(message, start, end - start);
        start = end + 1;
    }
    return std::nullopt;
}

// Whether the process at the other end runs as this user: only the user's own starts hand paths over.
bool peerIsThisUser(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::geteuid();
}

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

struct InstanceChannel::Connection {
    explicit Connection(int accepted) : descriptor(accepted) {}
    OwnedDescriptor descriptor;
    QSocketNotifier* notifier = nullptr;
    std::string received;
};

InstanceChannel::InstanceChannel(int listening, std::function<void(std::vector<std::string>)> receive)
    : listening_(listening), receive_(std::move(receive)) {}

InstanceChannel::~InstanceChannel() = default;

std::unique_ptr<InstanceChannel>
InstanceChannel::listen(const std::filesystem::path& dataFolder,
                        std::function<void(std::vector<std::string>)> receive) {
    const std::optional<sockaddr_un> address = socketAddress(dataFolder);
    if (!address) {
        return nullptr;
    }
    OwnedDescriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listening.get() < 0) {
        return nullptr;
    }
    // The socket file is made with the socket's own mode: the user's alone, whatever the umask allows.
    ::fchmod(listening.get(), S_IRUSR | S_IWUSR);
    ::unlink(address->sun_path);
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(listening.get(), SOMAXCONN) != 0) {
        return nullptr;
    }
    std::unique_ptr<InstanceChannel> channel(new InstanceChannel(listening.release(), std::move(receive)));
    channel->acceptor_ = new QSocketNotifier(channel->listening_.get(), QSocketNotifier::Read, channel.get());
    connect(channel->acceptor_, &QSocketNotifier::activated, channel.get(),
            &InstanceChannel::acceptConnections);
    return channel;
}

void InstanceChannel::acceptConnections() {
    while (true) {
        const int descriptor = ::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return; // none left (EAGAIN), or the system refused one: the notifier tells of the next
        }
        auto connection = std::make_unique<Connection>(descriptor);
        if (!peerIsThisUser(descriptor)) {
            continue;
        }
        connection->notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        Connection* reading = connection.get();
        connect(connection->notifier, &QSocketNotifier::activated, this,
                [this, reading] { readFrom(reading); });
        connections_.push_back(std::move(connection));
    }
}

void InstanceChannel::readFrom(Connection* connection) {
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(connection->descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (count <= 0 || connection->received.size() + static_cast<std::size_t>(count) > largestMessage) {
            // Ended, failed, or more than any start sends, before the message was whole.
            drop(connection);
            return;
        }
        connection->received.append(buffer, static_cast<std::size_t>(count));
        if (std::optional<std::vector<std::string>> paths = decode(connection->received)) {
            // The reply lets the sender end only once the paths are taken.
            static_cast<void>(writeAll(connection->descriptor.get(), "\1"));
            drop(connection);
            if (receive_) {
                receive_(std::move(*paths));
            }
            return;
        }
    }
}

void InstanceChannel::drop(Connection* connection) {
    const auto found = std::ranges::find(connections_, connection, &std::unique_ptr<Connection>::get);
    if (found == connections_.end()) {
        return;
    }
    // The notifier may be the one whose signal runs now: it is stopped at once and deleted later.
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    connections_.erase(found);
}

bool InstanceChannel::send(const std::filesystem::path& dataFolder, const std::vector<std::string>& paths) {
    const std::optional<sockaddr_un> address = socketAddress(dataFolder);
    if (!address) {
        return false;
    }
    const OwnedDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int descriptor = connection.get();
    if (descriptor < 0) {
        return false;
    }
    // Every wait, the connection's included, ends after the timeout.
    const timeval timeout{.tv_sec = sendTimeoutMilliseconds / 1000,
                          .tv_usec = (sendTimeoutMilliseconds % 1000) * 1000};
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int connected = -1;
    do {
        connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (connected != 0 && errno == EINTR);
    bool taken = false;
    if (connected == 0 && peerIsThisUser(descriptor) && writeAll(descriptor, encode(paths))) {
        char reply = 0;
        ssize_t count = -1;
        do {
            count = ::recv(descriptor, &reply, 1, 0);
        } while (count < 0 && errno == EINTR);
        taken = count == 1 && reply == '\1';
    }
    return taken;
}

} // namespace vandrel

#include "moc_InstanceChannel.cpp"
