#pragma once

#include "VandrelPlatform/OwnedDescriptor.hpp"

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace vandrel {

// Hands a second start's repository paths to the instance that holds the data folder. The first
// instance listens on a Unix socket in its data folder, open to its own user only; the lock in the same
// folder says which instance is first, so a socket file left by a crash is removed before listening.
// A plain socket watched by the Qt loop, so that the program needs no network library at its start.
class InstanceChannel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view socketFileName = "instance.socket";
    static constexpr int sendTimeoutMilliseconds = 5000;
    // A message larger than this is not a start's paths: its connection is dropped.
    static constexpr std::size_t largestMessage = 4 * 1024 * 1024;

    // Listens until destroyed; `receive` gets each start's paths on the Qt thread. Returns null when
    // the socket cannot be made.
    static std::unique_ptr<InstanceChannel> listen(const std::filesystem::path& dataFolder,
                                                   std::function<void(std::vector<std::string>)> receive);
    // Sends the paths to the instance on `dataFolder` and waits until it has read them; false when no
    // instance answered.
    static bool send(const std::filesystem::path& dataFolder, const std::vector<std::string>& paths);

    ~InstanceChannel() override;

private:
    struct Connection;

    InstanceChannel(int listening, std::function<void(std::vector<std::string>)> receive);
    void acceptConnections();
    void readFrom(Connection* connection);
    void drop(Connection* connection);

    OwnedDescriptor listening_;
    QSocketNotifier* acceptor_ = nullptr;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::function<void(std::vector<std::string>)> receive_;
};

} // namespace vandrel
