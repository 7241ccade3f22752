#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;

namespace vandrel {

// Hands a second start's repository paths to the instance that holds the data folder. The first
// instance listens on a socket in its data folder; the lock in the same folder says which instance
// is first, so a socket file left by a crash is removed before listening.
class InstanceChannel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view socketFileName = "instance.socket";
    static constexpr int sendTimeoutMilliseconds = 5000;

    // Listens until destroyed; `receive` gets each start's paths on the Qt thread. Returns false when
    // the socket cannot be made.
    static std::unique_ptr<InstanceChannel> listen(const std::filesystem::path& dataFolder,
                                                   std::function<void(std::vector<std::string>)> receive);
    // Sends the paths to the instance on `dataFolder` and waits until it has read them; false when no
    // instance answered.
    static bool send(const std::filesystem::path& dataFolder, const std::vector<std::string>& paths);

    ~InstanceChannel() override;

private:
    explicit InstanceChannel(std::function<void(std::vector<std::string>)> receive);
    void acceptConnections();

    QLocalServer* server_ = nullptr;
    std::function<void(std::vector<std::string>)> receive_;
};

} // namespace vandrel
