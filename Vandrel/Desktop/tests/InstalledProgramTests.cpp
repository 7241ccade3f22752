// The program as `cmake --install` lays it out: the files a desktop needs, valid by the desktop's own
// validators, and the installed `vandrel`, started from a prefix at another place than the one it was
// installed to, running Git with the helper programs of that prefix.
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "bench/OutsideLaunch.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vandrel {
namespace installed_program_tests {

using testing::runProcess;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

const std::string applicationID = VANDREL_APPLICATION_ID;

std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

// The build's install rules run into one prefix in the build folder: files that did not change since
// the last run are not copied again (the sanitized program is half a gigabyte).
const std::filesystem::path& installedPrefix() {
    static const std::filesystem::path prefix = [] {
        const std::filesystem::path folder = std::filesystem::path(VANDREL_BUILD_FOLDER) / "installed-prefix";
        const testing::ProcessResult install =
            runProcess({VANDREL_CMAKE, "--install", VANDREL_BUILD_FOLDER, "--prefix", folder.string()},
                       VANDREL_BUILD_FOLDER, inheritedEnvironment());
        if (!install.succeeded()) {
            throw std::runtime_error("cmake --install failed: " + install.standardOutput + install.standardError);
        }
        return folder;
    }();
    return prefix;
}

// The prefix again at `destination`, as hard links where the file system allows (else as copies).
void placePrefix(const std::filesystem::path& prefix, const std::filesystem::path& destination) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix)) {
        const std::filesystem::path target = destination / std::filesystem::relative(entry.path(), prefix);
        if (entry.is_directory()) {
            std::filesystem::create_directories(target);
            continue;
        }
        std::error_code error;
        std::filesystem::create_hard_link(entry.path(), target, error);
        if (error) {
            std::filesystem::copy_file(entry.path(), target);
        }
    }
}

bool fileHolds(const std::filesystem::path& file, std::string_view bytes) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw std::runtime_error("cannot open " + file.string());
    }
    struct stat status {};
    ::fstat(descriptor, &status);
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);
    if (mapped == MAP_FAILED) {
        throw std::runtime_error("cannot map " + file.string());
    }
    const std::string_view contents(static_cast<const char*>(mapped), size);
    const bool found = contents.find(bytes) != std::string_view::npos;
    ::munmap(mapped, size);
    return found;
}

// A PNG's width and height, from its header.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::array<unsigned char, 24> header{};
    stream.read(reinterpret_cast<char*>(header.data()), header.size());
    const auto word = [&](std::size_t offset) {
        return std::uint32_t{header[offset]} << 24 | std::uint32_t{header[offset + 1]} << 16 |
               std::uint32_t{header[offset + 2]} << 8 | std::uint32_t{header[offset + 3]};
    };
    if (!stream || std::string_view(reinterpret_cast<const char*>(header.data()) + 1, 3) != "PNG") {
        return {0, 0};
    }
    return {word(16), word(20)};
}

std::string environmentValue(const bench::GitCall& call, std::string_view name) {
    const std::string prefix = std::string(name) + "=";
    for (const std::string& entry : call.environment) {
        if (entry.starts_with(prefix)) {
            return entry.substr(prefix.size());
        }
    }
    return {};
}

TEST(InstalledProgramTests, InstallLaysOutTheProgramHelpersAndDesktopFilesThatValidate) {
    const std::filesystem::path& prefix = installedPrefix();
    for (const char* program : {"bin/vandrel", "libexec/vandrel/VandrelAskPass", "libexec/vandrel/VandrelGitEditor"}) {
        EXPECT_EQ(::access((prefix / program).c_str(), X_OK), 0) << program;
    }
    // The program finds its helpers from its own folder: the build's copies are never named in it.
    EXPECT_FALSE(fileHolds(prefix / "bin/vandrel", std::string(VANDREL_BUILD_FOLDER) + "/libexec"));

    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(pngSize(prefix / "share/icons/hicolor" / folder / "apps" / (applicationID + ".png")),
                  std::make_pair(std::uint32_t(size), std::uint32_t(size)))
            << folder;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "share/icons/hicolor/scalable/apps" /
                                                 (applicationID + ".svg")));
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "share/man/man1/vandrel.1.gz"));

    const std::filesystem::path desktopEntry = prefix / "share/applications" / (applicationID + ".desktop");
    const testing::ProcessResult entry =
        runProcess({"desktop-file-validate", desktopEntry.string()}, prefix, inheritedEnvironment());
    EXPECT_TRUE(entry.succeeded() && entry.standardOutput.empty())
        << entry.describeStatus() << entry.standardOutput << entry.standardError;

    const std::filesystem::path metainfo = prefix / "share/metainfo" / (applicationID + ".metainfo.xml");
    const testing::ProcessResult appstream = runProcess(
        {"appstreamcli", "validate", "--no-net", "--no-color", metainfo.string()}, prefix, inheritedEnvironment());
    EXPECT_TRUE(appstream.succeeded()) << appstream.standardOutput << appstream.standardError;
}

TEST(InstalledProgramTests, ProgramStartedFromAMovedPrefixGivesGitThatPrefixsHelpers) {
    const TemporaryFolder work("vandrel-installed");
    // Another place than the one the rules installed to: a program that kept the install or build
    // path would name helpers there.
    const std::filesystem::path prefix = work.path() / "moved" / "usr";
    placePrefix(installedPrefix(), prefix);

    TemporaryRepository repository = TemporaryRepository::create(work.path());
    repository.commitFile("README", "hello\n", "First");
    const TemporaryRepository remote = repository.makeBareRemote();

    // A home whose Git choice was made, so the window opens on the repository.
    const std::filesystem::path home = bench::freshHome(work.path(), "home");
    std::filesystem::create_directories(home / ".config" / "vandrel");
    std::ofstream(home / ".config" / "vandrel" / "settings.json") << R"({"git.backendChoiceReviewed.v1":true})";

    const std::filesystem::path gitFolder = work.path() / "recording-git";
    bench::installRecordingGit(VANDREL_RECORDING_GIT, gitFolder);
    const std::filesystem::path log = gitFolder / "git-calls.log";
    const auto fetches = [&] {
        std::vector<bench::GitCall> found;
        for (bench::GitCall& call : bench::readGitCallLog(log)) {
            if (call.subcommand() == "fetch") {
                found.push_back(std::move(call));
            }
        }
        return found;
    };

    std::optional<bench::PrivateDisplay> display;
    try {
        display.emplace(1280, 800);
    } catch (const std::exception& error) {
        GTEST_SKIP() << error.what();
    }
    bench::OutsideLaunchResult launch;
    try {
        launch = bench::launchFromOutside(
            *display, bench::OutsideLaunchOptions{
                          .program = prefix / "bin" / "vandrel",
                          .arguments = {repository.path().string()},
                          .home = home,
                          .recordingGitFolder = gitFolder,
                          .waitsForGit = true,
                          .gitLimit = std::chrono::seconds(60),
                          .limit = std::chrono::seconds(120),
                          .afterSettling =
                              [&] {
                                  // Fetch (Control+Shift+F): an interactive run, which may ask for a
                                  // credential.
                                  bench::pressChord(*display, {"Control_L", "Shift_L", "f"});
                                  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                                  while (fetches().empty() && std::chrono::steady_clock::now() < limit) {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                  }
                              },
                      });
    } catch (const std::runtime_error& error) {
        if (std::string_view(error.what()).find("namespaces") != std::string_view::npos) {
            GTEST_SKIP() << error.what();
        }
        throw;
    }
    EXPECT_GE(launch.windowWidth, 640);

    const std::vector<bench::GitCall> fetchCalls = fetches();
    ASSERT_FALSE(fetchCalls.empty()) << "the program ran no fetch";
    const std::string askPass = (prefix / "libexec" / "vandrel" / "VandrelAskPass").string();
    EXPECT_EQ(environmentValue(fetchCalls.front(), "GIT_ASKPASS"), askPass);
    EXPECT_EQ(environmentValue(fetchCalls.front(), "SSH_ASKPASS"), askPass);
}

} // namespace installed_program_tests
} // namespace vandrel
