// The program as `cmake --install` lays it out: the files a desktop needs, valid by the desktop's own
// validators, and the installed `vandrel`, started from a prefix at another place than the one it was
// installed to, running Git with the helper programs of that prefix.
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "bench/OutsideLaunch.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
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
            throw std::runtime_error("cmake --install failed: " + install.standardOutput +
                                     install.standardError);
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

// What a Git run that must never ask for a credential is given to ask with.
constexpr std::string_view neverAsks = "/usr/bin/false";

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
    for (const char* program : {"bin/vandrel", "libexec/vandrel/VandrelAskPass",
                                "libexec/vandrel/VandrelGitEditor", "libexec/vandrel/VandrelSVGRenderer"}) {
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
    const testing::ProcessResult appstream =
        runProcess({"appstreamcli", "validate", "--no-net", "--no-color", metainfo.string()}, prefix,
                   inheritedEnvironment());
    EXPECT_TRUE(appstream.succeeded()) << appstream.standardOutput << appstream.standardError;
}

// The installed program at a moved prefix, a home whose Git choice was made (so the window opens on the
// repository) and a recording `git` first on the program's path.
struct MovedInstall {
    explicit MovedInstall(const std::filesystem::path& root)
        : prefix(root / "moved" / "usr"), home(bench::freshHome(root, "home")),
          gitFolder(root / "recording-git") {
        // Another place than the one the rules installed to: a program that kept the install or build
        // path would name helpers there.
        placePrefix(installedPrefix(), prefix);
        std::filesystem::create_directories(home / ".config" / "vandrel");
        std::ofstream(home / ".config" / "vandrel" / "settings.json")
            << R"({"git.backendChoiceReviewed.v1":true})";
        bench::installRecordingGit(VANDREL_RECORDING_GIT, gitFolder);
    }

    std::string helper(std::string_view name) const {
        return (prefix / "libexec" / "vandrel" / name).string();
    }

    // The Git runs of `subcommand` logged so far.
    std::vector<bench::GitCall> calls(std::string_view subcommand) const {
        std::vector<bench::GitCall> found;
        for (bench::GitCall& call : bench::readGitCallLog(gitFolder / "git-calls.log")) {
            if (call.subcommand() == subcommand) {
                found.push_back(std::move(call));
            }
        }
        return found;
    }

    // Waits up to `patience` for a Git run of `subcommand` that `wanted` accepts.
    void awaitCall(
        std::string_view subcommand, std::chrono::steady_clock::duration patience = std::chrono::seconds(60),
        const std::function<bool(const bench::GitCall&)>& wanted = [](const bench::GitCall&) {
            return true;
        }) const {
        const auto limit = std::chrono::steady_clock::now() + patience;
        while (std::ranges::none_of(calls(subcommand), wanted) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Starts `vandrel` from the prefix on `repository` under a private display, runs `afterSettling`
    // once the window settled, and ends it. Answers why it could not run here, if it could not.
    std::optional<std::string> launch(const std::filesystem::path& repository,
                                      const std::function<void(const bench::PrivateDisplay&)>& afterSettling,
                                      bench::OutsideLaunchResult& result) const {
        std::optional<bench::PrivateDisplay> display;
        try {
            display.emplace(1280, 800);
        } catch (const std::exception& error) {
            return error.what();
        }
        try {
            result = bench::launchFromOutside(*display, bench::OutsideLaunchOptions{
                                                            .program = prefix / "bin" / "vandrel",
                                                            .arguments = {repository.string()},
                                                            .home = home,
                                                            .recordingGitFolder = gitFolder,
                                                            .waitsForGit = true,
                                                            .gitLimit = std::chrono::seconds(60),
                                                            .limit = std::chrono::seconds(120),
                                                            .afterSettling = [&] { afterSettling(*display); },
                                                        });
        } catch (const std::runtime_error& error) {
            if (std::string_view(error.what()).find("namespaces") != std::string_view::npos) {
                return error.what();
            }
            throw;
        }
        return std::nullopt;
    }

    std::filesystem::path prefix;
    std::filesystem::path home;
    std::filesystem::path gitFolder;
};

TEST(InstalledProgramTests, ProgramStartedFromAMovedPrefixGivesGitThatPrefixsHelpers) {
    const TemporaryFolder work("vandrel-installed");
    const MovedInstall install(work.path());

    TemporaryRepository repository = TemporaryRepository::create(work.path());
    repository.commitFile("README", "hello\n", "First");
    const TemporaryRepository remote = repository.makeBareRemote();

    bench::OutsideLaunchResult launch;
    const auto skipped = install.launch(
        repository.path(),
        [&](const bench::PrivateDisplay& display) {
            // Fetch (Control+Shift+F): an interactive run, which may ask for a credential. The
            // automatic fetch, which never asks, may run before or beside it.
            bench::pressChord(display, {"Control_L", "Shift_L", "f"});
            install.awaitCall("fetch", std::chrono::seconds(60), [](const bench::GitCall& call) {
                return environmentValue(call, "GIT_ASKPASS") != neverAsks;
            });
        },
        launch);
    if (skipped) {
        GTEST_SKIP() << *skipped;
    }
    EXPECT_GE(launch.windowWidth, 640);

    const std::vector<bench::GitCall> fetchCalls = install.calls("fetch");
    ASSERT_FALSE(fetchCalls.empty()) << "the program ran no fetch";
    const std::string askPass = install.helper("VandrelAskPass");
    const auto interactive = std::ranges::find_if(fetchCalls, [](const bench::GitCall& call) {
        return environmentValue(call, "GIT_ASKPASS") != neverAsks;
    });
    ASSERT_NE(interactive, fetchCalls.end()) << "every fetch ran as one that never asks";
    EXPECT_EQ(environmentValue(*interactive, "GIT_ASKPASS"), askPass);
    EXPECT_EQ(environmentValue(*interactive, "SSH_ASKPASS"), askPass);
}

TEST(InstalledProgramTests, ARebaseContinuedFromAMovedPrefixRunsThatPrefixsGitEditor) {
    const TemporaryFolder work("vandrel-installed");
    const MovedInstall install(work.path());

    // A rebase stopped on a conflict whose resolution is staged: Continue lets Git ask for the commit
    // message, so it runs with the program's editor.
    TemporaryRepository repository = TemporaryRepository::create(work.path());
    repository.commitFile("notes.txt", "base\n", "Base");
    repository.createBranch("topic");
    repository.commitFile("notes.txt", "main\n", "On main");
    repository.checkout("topic");
    repository.commitFile("notes.txt", "topic\n", "On topic");
    ASSERT_FALSE(repository.tryGit({"rebase", "main"}).succeeded());
    repository.writeFile("notes.txt", "resolved\n");
    repository.stage({"notes.txt"});

    bench::OutsideLaunchResult launch;
    const auto skipped = install.launch(
        repository.path(),
        [&](const bench::PrivateDisplay& display) {
            // The command palette (Control+Shift+P), then its "Continue Active Operation". A loaded
            // machine may show the palette late: typed before it, the keys reach another control, so
            // the palette is closed and asked for again with more time.
            for (const int wait : {500, 1500, 4000}) {
                bench::pressChord(display, {"Control_L", "Shift_L", "p"});
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                bench::typeKeys(
                    display, {"c", "o", "n", "t", "i", "n", "u", "e", "space", "a", "c", "t", "i", "v", "e"});
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                bench::typeKeys(display, {"Return"});
                install.awaitCall("rebase", std::chrono::seconds(10));
                if (!install.calls("rebase").empty()) {
                    break;
                }
                bench::typeKeys(display, {"Escape"});
            }
        },
        launch);
    if (skipped) {
        GTEST_SKIP() << *skipped;
    }

    const std::vector<bench::GitCall> rebaseCalls = install.calls("rebase");
    ASSERT_FALSE(rebaseCalls.empty()) << "the program continued no rebase";
    // Git hands the editor to a shell, so the program gives it as one quoted word.
    const std::string editor = "'" + install.helper("VandrelGitEditor") + "'";
    EXPECT_EQ(environmentValue(rebaseCalls.front(), "GIT_EDITOR"), editor);
    EXPECT_EQ(environmentValue(rebaseCalls.front(), "GIT_SEQUENCE_EDITOR"), editor);
    // And the rebase went on through it to its end.
    EXPECT_FALSE(std::filesystem::exists(repository.gitDirectory() / "rebase-merge"));
    EXPECT_EQ(repository.readFile("notes.txt"), "resolved\n");
}

} // namespace installed_program_tests
} // namespace vandrel
