#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/Sha256.hpp"
#include "VandrelShell/UpdateChecker.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace vandrel {
namespace {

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

} // namespace
} // namespace vandrel
