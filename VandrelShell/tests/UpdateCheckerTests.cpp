#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/Sha256.hpp"
#include "VandrelShell/UpdateChecker.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vandrel {
namespace update_checker_tests {

using testing::fileURL;
using testing::TemporaryFolder;

// Answers every question as a test sets it and records the order of the reports.
class RecordingDelegate : public UpdaterDelegate {
public:
    bool refuseCheck = false;
    bool refuseItem = false;
    bool postponeThrows = false;
    bool relaunch = true;
    std::vector<std::string> reports;

    std::optional<std::string> feedURLString() override { return std::nullopt; }
    void mayPerformUpdateCheck() override {
        if (refuseCheck) {
            throw std::runtime_error("check refused");
        }
    }
    bool shouldDownloadReleaseNotes() override { return false; }
    void shouldProceedWithUpdate(const UpdateItem&, UpdateCheckKind) override {
        if (refuseItem) {
            throw std::runtime_error("item refused");
        }
    }
    bool shouldPostponeRelaunch(std::function<void()>) override {
        if (postponeThrows) {
            throw std::runtime_error("postponement failed");
        }
        return false;
    }
    bool shouldRelaunchApplication() override { return relaunch; }
    void didAbort(std::exception_ptr error) override {
        reports.push_back(error ? "abort" : "abort without error");
    }
    void didFinishUpdateCycle(UpdateCheckKind, std::exception_ptr error) override {
        reports.push_back(error ? "finish with error" : "finish");
    }
};

struct CheckerFixture {
    TemporaryFolder folder{"vandrel-shell-checker"};
    std::string archive = "new build";
    std::string feed;
    bool installerFails = false;
    std::vector<std::string> installed;
    RecordingDelegate delegate;

    CheckerFixture() {
        std::ofstream(folder.path() / "Vandrel.tar", std::ios::binary) << archive;
        feed = R"({"version":"2.0.0","archiveURL":")" + fileURL(folder.path() / "Vandrel.tar").text() +
               R"(","sha256":")" + sha256Hex(archive) + R"("})";
    }

    std::vector<std::string> runCycle() {
        std::ofstream(folder.path() / "feed.json", std::ios::binary | std::ios::trunc) << feed;
        UpdateChecker checker(
            UpdateChecker::Configuration{
                .currentVersion = SemanticVersion{1, 0, 0},
                .configuredFeedURL = fileURL(folder.path() / "feed.json").text(),
                .transport = {},
                .installer =
                    [this](const std::string& bytes, const UpdateItem&) {
                        if (installerFails) {
                            throw std::runtime_error("disk full");
                        }
                        installed.push_back(bytes);
                    },
                .relauncher = {},
            },
            delegate);
        checker.start();
        checker.checkForUpdates(UpdateCheckKind::userInitiated);
        EXPECT_TRUE(checker.canCheckForUpdates());
        return delegate.reports;
    }
};

TEST(UpdateCheckerTests, EveryFailureReportsAnAbortAndOneEndOfCycle) {
    struct Case {
        std::string_view name;
        std::function<void(CheckerFixture&)> change;
    };
    const std::vector<Case> cases = {
        {"check refused", [](CheckerFixture& f) { f.delegate.refuseCheck = true; }},
        {"invalid feed", [](CheckerFixture& f) { f.feed = "{"; }},
        {"item refused", [](CheckerFixture& f) { f.delegate.refuseItem = true; }},
        {"archive missing",
         [](CheckerFixture& f) { std::filesystem::remove(f.folder.path() / "Vandrel.tar"); }},
        {"digest of other bytes",
         [](CheckerFixture& f) {
             std::ofstream(f.folder.path() / "Vandrel.tar", std::ios::binary | std::ios::trunc)
                 << "new builD";
         }},
        {"digest not hexadecimal",
         [](CheckerFixture& f) {
             const auto digest = f.feed.find(sha256Hex(f.archive));
             f.feed.replace(digest, 64, std::string(64, 'z'));
         }},
        {"postponement fails", [](CheckerFixture& f) { f.delegate.postponeThrows = true; }},
        {"installation fails", [](CheckerFixture& f) { f.installerFails = true; }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        CheckerFixture fixture;
        entry.change(fixture);
        EXPECT_EQ(fixture.runCycle(), (std::vector<std::string>{"abort", "finish with error"}));
        EXPECT_TRUE(fixture.installed.empty());
    }
}

TEST(UpdateCheckerTests, VerifiedArchiveIsInstalledUnlessTheRelaunchIsRefused) {
    CheckerFixture accepted;
    EXPECT_EQ(accepted.runCycle(), std::vector<std::string>{"finish"});
    EXPECT_EQ(accepted.installed, std::vector<std::string>{"new build"});

    CheckerFixture refused;
    refused.delegate.relaunch = false;
    EXPECT_EQ(refused.runCycle(), std::vector<std::string>{"finish"});
    EXPECT_TRUE(refused.installed.empty());

    CheckerFixture current;
    current.feed.replace(current.feed.find("2.0.0"), 5, "1.0.0");
    EXPECT_EQ(current.runCycle(), std::vector<std::string>{"finish"});
    EXPECT_TRUE(current.installed.empty());
}

TEST(UpdateCheckerTests, StartNeedsAFeed) {
    RecordingDelegate delegate;
    UpdateChecker checker(UpdateChecker::Configuration{.currentVersion = SemanticVersion{1, 0, 0},
                                                       .configuredFeedURL = std::nullopt,
                                                       .transport = {},
                                                       .installer = {},
                                                       .relauncher = {}},
                          delegate);
    EXPECT_THROW(checker.start(), UpdateCycleError);
    EXPECT_FALSE(checker.canCheckForUpdates());
    checker.checkForUpdates(UpdateCheckKind::userInitiated);
    EXPECT_TRUE(delegate.reports.empty());
}

// A server on a loopback port that answers GET requests from a table of paths, as whoever holds the
// port might.
class LoopbackServer {
public:
    explicit LoopbackServer(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd entry{.fd = listener_, .events = POLLIN, .revents = 0};
            if (::poll(&entry, 1, 20) <= 0) {
                continue;
            }
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
                if (received <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(received));
            }
            const std::size_t pathStart = request.find(' ') + 1;
            const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
            const auto found = bodies_.find(path);
            const std::string answer =
                found == bodies_.end()
                    ? std::string("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                    : "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(found->second.size()) +
                          "\r\n\r\n" + found->second;
            (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    std::map<std::string, std::string> bodies_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

TEST(UpdateCheckerTests, LoopbackFeedIsFetchedButItsArchiveMustMatchTheDigest) {
    for (const bool tampered : {false, true}) {
        SCOPED_TRACE(tampered ? "another archive on the port" : "the announced archive");
        LoopbackServer server(
            std::map<std::string, std::string>{{"/archive.zip", tampered ? "other build" : "new build"}});
        LoopbackServer feedServer(std::map<std::string, std::string>{
            {"/appcast.xml", R"({"version":"2.0.0","archiveURL":")" + server.url("/archive.zip") +
                                 R"(","sha256":")" + sha256Hex("new build") + R"("})"}});
        RecordingDelegate delegate;
        std::vector<std::string> installed;
        UpdateChecker checker(
            UpdateChecker::Configuration{
                .currentVersion = SemanticVersion{1, 0, 0},
                .configuredFeedURL = feedServer.url("/appcast.xml"),
                .transport = {},
                .installer = [&](const std::string& bytes, const UpdateItem&) { installed.push_back(bytes); },
                .relauncher = {},
            },
            delegate);
        checker.start();
        checker.checkForUpdates(UpdateCheckKind::userInitiated);
        if (tampered) {
            EXPECT_EQ(delegate.reports, (std::vector<std::string>{"abort", "finish with error"}));
            EXPECT_TRUE(installed.empty());
        } else {
            EXPECT_EQ(delegate.reports, std::vector<std::string>{"finish"});
            EXPECT_EQ(installed, std::vector<std::string>{"new build"});
        }
    }
}

TEST(UpdateCheckerTests, StandardTransportRefusesEverythingButFilesAndTheLoopbackAddress) {
    for (const std::string url : {"http://localhost:8123/appcast.xml", "https://127.0.0.1:8123/appcast.xml",
                                  "http://127.0.0.2:8123/appcast.xml", "http://127.0.0.1/appcast.xml",
                                  "ftp://127.0.0.1:8123/appcast.xml"}) {
        EXPECT_THROW((void)UpdateChecker::standardTransport(url, 1024), std::runtime_error) << url;
    }
}

} // namespace update_checker_tests
} // namespace vandrel
