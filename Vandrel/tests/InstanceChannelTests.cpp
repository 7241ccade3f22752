#include "TestSupport/TemporaryFolder.hpp"
#include "Vandrel/InstanceChannel.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QTest>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vandrel {
namespace instance_channel_tests {

using testing::eventually;
using testing::TemporaryFolder;

sockaddr_un addressOf(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A client on another thread that writes `bytes` (as much as the other end reads) and closes, without
// waiting for an answer, while this thread runs the loop the channel is read on.
void writeAndClose(const std::filesystem::path& socket, const std::string& bytes) {
    std::future<void> written = std::async(std::launch::async, [&] {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(socket);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            std::string_view rest = bytes;
            ssize_t count = 0;
            while (!rest.empty() &&
                   (count = ::send(descriptor, rest.data(), rest.size(), MSG_NOSIGNAL)) > 0) {
                rest.remove_prefix(static_cast<std::size_t>(count));
            }
        }
        ::close(descriptor);
    });
    EXPECT_TRUE(
        eventually([&] { return written.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
}

// Sends on another thread while this one runs the loop the channel is read on.
bool sendWhileListening(const std::filesystem::path& folder, const std::vector<std::string>& paths) {
    std::future<bool> sent =
        std::async(std::launch::async, [&] { return InstanceChannel::send(folder, paths); });
    EXPECT_TRUE(
        eventually([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return sent.get();
}

TEST(InstanceChannel, HandsEachStartsPathsOverWholeAndAnswersOnlyOnceTaken) {
    TemporaryFolder folder;
    // A socket file left by an instance that crashed is taken over.
    {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(folder.path() / InstanceChannel::socketFileName);
        ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(descriptor);
    }
    std::vector<std::vector<std::string>> received;
    std::unique_ptr<InstanceChannel> channel = InstanceChannel::listen(
        folder.path(), [&](std::vector<std::string> paths) { received.push_back(paths); });
    ASSERT_NE(channel, nullptr);
    struct stat status {};
    ASSERT_EQ(::stat((folder.path() / InstanceChannel::socketFileName).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Paths are bytes: spaces, newlines and bytes that are not UTF-8 arrive as sent; no path is none.
    const std::vector<std::string> odd{"/tmp/a b", "/tmp/line\nbreak", std::string("/tmp/\xff\xfe"),
                                       "/tmp/&x"};
    EXPECT_TRUE(sendWhileListening(folder.path(), odd));
    EXPECT_TRUE(sendWhileListening(folder.path(), {}));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], odd);
    EXPECT_TRUE(received[1].empty());

    // A message cut off before its end mark, or larger than any start sends, is dropped unread; the
    // channel goes on serving the next start.
    writeAndClose(folder.path() / InstanceChannel::socketFileName, std::string("/tmp/cut\0/tmp/off", 17));
    writeAndClose(folder.path() / InstanceChannel::socketFileName,
                  std::string(InstanceChannel::largestMessage + 1, 'x'));
    const std::vector<std::string> large(300, std::string(4000, 'p'));
    EXPECT_TRUE(sendWhileListening(folder.path(), large));
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2], large);
}

TEST(InstanceChannel, SendingFailsWithoutAListenerAndListeningFailsWhereNoSocketFits) {
    TemporaryFolder folder;
    EXPECT_FALSE(InstanceChannel::send(folder.path(), {"/tmp/x"}));
    {
        std::unique_ptr<InstanceChannel> channel = InstanceChannel::listen(folder.path(), nullptr);
        ASSERT_NE(channel, nullptr);
    }
    // The socket of an ended channel answers nobody.
    EXPECT_FALSE(InstanceChannel::send(folder.path(), {"/tmp/x"}));

    const std::filesystem::path deep = folder.path() / std::string(120, 'd');
    std::filesystem::create_directories(deep);
    EXPECT_EQ(InstanceChannel::listen(deep, nullptr), nullptr);
    EXPECT_FALSE(InstanceChannel::send(deep, {"/tmp/x"}));
}

} // namespace instance_channel_tests
} // namespace vandrel
