// From launch to the first draw of a repository window on the generated 100,000-file repository, against
// `git status --porcelain=v2 -uall` on it: at most git's time plus 0.25 s.
//
// The application is timed from outside, as a process of its own. This program starts itself again as
// the application (Vandrel's own start-up, as the QA build runs it: isolated, admitting the repository
// through a fixture manifest, its performance probe asked for samples), notes the moment it started the
// process, and reads the end of the window's first-draw interval from the samples file. Both clocks are
// the system's monotonic clock.
//
// The isolated runtime admits only a repository lying directly in an owner-only fixture folder
// "/tmp/vandrel-qa-fixture.*". The benchmark copies the shared repository of scripts/make-large-repo
// ($VANDREL_LARGE_REPOS/status) into such a folder, lets git refresh the copy's index once, times git
// and the application on the copy, and removes it. VANDREL_FIRST_DRAW_REPOSITORY names a repository
// already lying in a fixture folder instead, which is then kept.
#include "Vandrel/ApplicationInstance.hpp"
#include "Vandrel/StartupFailureAlert.hpp"
#include "Vandrel/VandrelApp.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "bench/BareSpawn.hpp"
#include "bench/LargeRepository.hpp"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view applicationArgument = "--application";
constexpr std::string_view firstDrawStage = "stage=workspaceMountedObservation";
// The first snapshot of the session's refresh, with the working copy's changes, is published after the
// first draw; reported beside it.
constexpr std::string_view statusStage = "stage=snapshotPublication";

std::uint64_t monotonicNanoseconds(Clock::time_point time) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
}

// The application, started the way its own main starts it, with the identifier of the QA build so that
// the isolated run takes the fixture manifest. Writes the isolated session's folder into `sessionFile`.
int runApplication(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    QApplication application(argc, argv);
    QApplication::setApplicationName("Vandrel");
    vandrel::VandrelLaunch launch = vandrel::VandrelLaunch::current();
    launch.applicationIdentifier = std::string(vandrel::VandrelRuntimeIsolation::qaBundleIdentifier);
    vandrel::ApplicationInstance instance(std::move(launch), {argv[2]});
    if (const std::optional<int> ended = vandrel::startOrReportFailure(instance)) {
        return *ended;
    }
    const auto* isolated =
        std::get_if<vandrel::VandrelRuntimeDescriptor::Isolated>(&instance.app()->runtime().descriptor.value);
    if (isolated == nullptr) {
        std::fprintf(stderr, "the application did not start isolated\n");
        return 2;
    }
    {
        std::ofstream session(argv[3], std::ios::trunc);
        session << isolated->paths.sessionRoot.path() << '\n';
    }
    return QApplication::exec();
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

struct FirstDraw {
    // Process start (here) to the end of the first-draw interval.
    double fromLaunch = 0;
    // The interval itself: the window's opening to its first draw.
    double opening = 0;
    // Process start to the publication of the first snapshot, and how it ended.
    double statusFromLaunch = 0;
    std::string statusOutcome;
};

struct Interval {
    std::uint64_t began = 0;
    std::uint64_t ended = 0;
    std::string endMessage;
};

// The first interval of `stage` in a samples file once it has ended, or none yet.
std::optional<Interval> firstInterval(const std::string& samples, std::string_view stage) {
    std::optional<std::uint64_t> signpost;
    Interval interval;
    std::size_t start = 0;
    while (start < samples.size()) {
        const std::size_t end = samples.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        const auto line = nlohmann::json::parse(samples.substr(start, end - start), nullptr, false);
        start = end + 1;
        if (line.is_discarded()) {
            continue;
        }
        const std::string message = line.value("message", "");
        const std::string event = line.value("event", "");
        if (!signpost && event == "begin" && message.find(stage) != std::string::npos) {
            signpost = line.value("signpostID", std::uint64_t{0});
            interval.began = line.value("uptimeNanoseconds", std::uint64_t{0});
        } else if (signpost && event == "end" && line.value("signpostID", std::uint64_t{0}) == *signpost) {
            interval.ended = line.value("uptimeNanoseconds", std::uint64_t{0});
            interval.endMessage = message;
            return interval;
        }
    }
    return std::nullopt;
}

FirstDraw launchOnce(const std::filesystem::path& self, const std::filesystem::path& repository,
                     const std::filesystem::path& manifest, const std::filesystem::path& work) {
    const std::filesystem::path sessionFile = work / "session.txt";
    std::filesystem::remove(sessionFile);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("VANDREL_") && !text.starts_with("QT_QPA_PLATFORM=")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("VANDREL_UI_TEST_MODE=1");
    environment.push_back("VANDREL_PERFORMANCE_MEASUREMENT=1");
    environment.push_back("VANDREL_UI_TEST_FIXTURE_MANIFEST=" + manifest.string());
    // Settings and data of the run stay in the work folder.
    environment.push_back("HOME=" + (work / "home").string());
    environment.push_back("XDG_CONFIG_HOME=" + (work / "home" / "config").string());
    environment.push_back("XDG_DATA_HOME=" + (work / "home" / "data").string());
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);
    std::string program = self.string();
    std::string mode(applicationArgument);
    std::string repositoryText = repository.string();
    std::string sessionText = sessionFile.string();
    char* arguments[] = {program.data(), mode.data(), repositoryText.data(), sessionText.data(), nullptr};

    const Clock::time_point launched = Clock::now();
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environmentPointers.data()) !=
        0) {
        throw std::runtime_error("the application could not be started");
    }
    const auto stop = [&] {
        ::kill(child, SIGTERM);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    };
    const Clock::time_point deadline = launched + std::chrono::seconds(120);
    std::optional<Interval> firstDraw;
    std::optional<Interval> status;
    std::filesystem::path samples;
    while (!firstDraw || !status) {
        if (Clock::now() > deadline) {
            stop();
            throw std::runtime_error("no first draw and status within two minutes");
        }
        int exitStatus = 0;
        if (::waitpid(child, &exitStatus, WNOHANG) == child) {
            throw std::runtime_error("the application ended before its first draw");
        }
        if (samples.empty() && std::filesystem::exists(sessionFile)) {
            std::string root = readFile(sessionFile);
            if (!root.empty() && root.back() == '\n') {
                root.pop_back();
                samples = std::filesystem::path(root) / "PerformanceSamples.jsonl";
            }
        }
        if (!samples.empty() && std::filesystem::exists(samples)) {
            const std::string text = readFile(samples);
            firstDraw = firstInterval(text, firstDrawStage);
            status = firstInterval(text, statusStage);
        }
        if (!firstDraw || !status) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(samples.parent_path(), ignored);
    if (firstDraw->endMessage.find("outcome=succeeded") == std::string::npos) {
        throw std::runtime_error("the first draw did not succeed: " + firstDraw->endMessage);
    }
    const std::uint64_t start = monotonicNanoseconds(launched);
    const std::string outcome = status->endMessage.substr(0, status->endMessage.find(' '));
    return FirstDraw{.fromLaunch = static_cast<double>(firstDraw->ended - start) / 1e9,
                     .opening = static_cast<double>(firstDraw->ended - firstDraw->began) / 1e9,
                     .statusFromLaunch = static_cast<double>(status->ended - start) / 1e9,
                     .statusOutcome = outcome};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A copy of the shared large repository in a fresh fixture folder, removed with it.
class FixtureCopy {
public:
    explicit FixtureCopy(const std::filesystem::path& source) {
        std::string pattern = "/tmp/vandrel-qa-fixture.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no fixture folder");
        }
        folder_ = pattern;
        repository_ = folder_ / source.filename();
        const std::string command = "cp -a '" + source.string() + "' '" + repository_.string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("could not copy " + source.string());
        }
    }
    ~FixtureCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FixtureCopy(const FixtureCopy&) = delete;
    FixtureCopy& operator=(const FixtureCopy&) = delete;
    const std::filesystem::path& repository() const { return repository_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path repository_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && argv[1] == applicationArgument) {
        return runApplication(argc, argv);
    }
    std::optional<FixtureCopy> copy;
    std::filesystem::path repository;
    try {
        if (const char* given = std::getenv("VANDREL_FIRST_DRAW_REPOSITORY");
            given != nullptr && *given != '\0') {
            repository = given;
        } else {
            std::printf("copying the status repository into a fixture folder\n");
            std::fflush(stdout);
            const char* large = std::getenv("VANDREL_LARGE_REPOS");
            const std::filesystem::path source =
                std::filesystem::path(large != nullptr && *large != '\0' ? large : "/tmp/vandrel-large") /
                "status";
            if (!std::filesystem::exists(source / ".git")) {
                throw std::runtime_error("no status repository at " + source.string() +
                                         "; make it with scripts/make-large-repo");
            }
            copy.emplace(source);
            repository = copy->repository();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    if (!std::filesystem::exists(repository / ".git")) {
        std::fprintf(stderr, "no repository at %s; see the head of this file\n", repository.c_str());
        return 2;
    }
    const std::filesystem::path fixtureFolder = repository.parent_path();
    const std::filesystem::path manifest = fixtureFolder / "manifest.json";
    {
        std::ofstream stream(manifest, std::ios::trunc);
        stream << nlohmann::json{{"schemaVersion", 1},
                                 {"id", "6F9619FF-8B86-4011-B42D-00C04FC964FF"},
                                 {"repositories", nlohmann::json::array({repository.string()})}}
                      .dump();
    }
    std::filesystem::permissions(manifest,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("vandrel-first-draw-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work / "home");

    const vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
    const std::filesystem::path git = vandrel::bench::findGit(environment);
    const int rounds = std::max(1, vandrel::bench::benchRounds(3));
    const auto gitStatus = [&] {
        (void)vandrel::bench::runBare(
            vandrel::ProcessLaunch{.executable = git,
                                   .arguments = {"status", "--porcelain=v2", "-uall"},
                                   .environment = environment,
                                   .workingDirectory = repository,
                                   .standardOutputLimit = 1u << 28});
    };
    int status = 0;
    try {
        // A copied index holds the stat data of the originals: the first status re-reads every file and
        // writes the index afresh, which neither side should pay for.
        gitStatus();
        std::vector<double> statuses;
        std::vector<double> launches;
        std::vector<double> openings;
        std::vector<double> statusesDrawn;
        for (int round = 0; round < rounds; ++round) {
            statuses.push_back(vandrel::bench::seconds(vandrel::bench::timed(gitStatus)));
            const FirstDraw draw =
                launchOnce(std::filesystem::canonical("/proc/self/exe"), repository, manifest, work);
            launches.push_back(draw.fromLaunch);
            openings.push_back(draw.opening);
            statusesDrawn.push_back(draw.statusFromLaunch);
            std::printf("round %d: launch to first draw %.3f s (opening to first draw %.3f s), launch to "
                        "first snapshot %.3f s (%s), git status -uall %.3f s\n",
                        round + 1, draw.fromLaunch, draw.opening, draw.statusFromLaunch,
                        draw.statusOutcome.c_str(), statuses.back());
        }
        const double launch = median(launches);
        const double gitSeconds = median(statuses);
        std::printf(
            "median of %d: launch to first draw %.3f s (opening %.3f s, first snapshot at %.3f s), git "
            "status --porcelain=v2 -uall %.3f s, bound %.3f s, ratio %.3f\n",
            rounds, launch, median(openings), median(statusesDrawn), gitSeconds, gitSeconds + 0.25,
            launch / gitSeconds);
        if (launch > gitSeconds + 0.25) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    std::filesystem::remove(manifest, ignored);
    return status;
}
