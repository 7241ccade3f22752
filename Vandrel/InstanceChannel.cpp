#include "Vandrel/InstanceChannel.hpp"

#include <QLocalServer>
#include <QLocalSocket>

namespace vandrel {

namespace {

QString socketPath(const std::filesystem::path& dataFolder) {
    return QString::fromStdString((dataFolder / InstanceChannel::socketFileName).string());
}

// The message: each path followed by a NUL byte (paths are bytes and never hold one), then an empty
// entry as the end mark, so the receiver knows a message is whole before it acts on it.
QByteArray encode(const std::vector<std::string>& paths) {
    QByteArray message;
    for (const std::string& path : paths) {
        message.append(path.data(), static_cast<qsizetype>(path.size()));
        message.append('\0');
    }
    message.append('\0');
    return message;
}

std::optional<std::vector<std::string>> decode(const QByteArray& message) {
    std::vector<std::string> paths;
    qsizetype start = 0;
    while (start < message.size()) {
        const qsizetype end = message.indexOf('\0', start);
        if (end < 0) {
            return std::nullopt;
        }
        if (end == start) {
            return paths;
        }
        paths.emplace_back(message.constData() + start, static_cast<std::size_t>(end - start));
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

InstanceChannel::InstanceChannel(std::function<void(std::vector<std::string>)> receive)
    : receive_(std::move(receive)) {}

InstanceChannel::~InstanceChannel() {
    if (server_ != nullptr) {
        server_->close();
    }
}

std::unique_ptr<InstanceChannel>
InstanceChannel::listen(const std::filesystem::path& dataFolder,
                        std::function<void(std::vector<std::string>)> receive) {
    std::unique_ptr<InstanceChannel> channel(new InstanceChannel(std::move(receive)));
    channel->server_ = new QLocalServer(channel.get());
    channel->server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(dataFolder);
    QLocalServer::removeServer(path);
    if (!channel->server_->listen(path)) {
        return nullptr;
    }
    connect(channel->server_, &QLocalServer::newConnection, channel.get(),
            &InstanceChannel::acceptConnections);
    return channel;
}

void InstanceChannel::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (std::optional<std::vector<std::string>> paths = decode(*buffer)) {
                buffer->clear();
                // The reply lets the sender end only once the paths are taken.
                socket->write("\1", 1);
                socket->flush();
                socket->disconnectFromServer();
                if (receive_) {
                    receive_(std::move(*paths));
                }
            }
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

bool InstanceChannel::send(const std::filesystem::path& dataFolder, const std::vector<std::string>& paths) {
    QLocalSocket socket;
    socket.connectToServer(socketPath(dataFolder));
    if (!socket.waitForConnected(sendTimeoutMilliseconds)) {
        return false;
    }
    socket.write(encode(paths));
    if (!socket.waitForBytesWritten(sendTimeoutMilliseconds)) {
        return false;
    }
    return socket.waitForReadyRead(sendTimeoutMilliseconds) && socket.read(1) == "\1";
}

} // namespace vandrel

#include "moc_InstanceChannel.cpp"
