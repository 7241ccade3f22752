/*
 * Tests how a Git backend is chosen from a stored preference, a requested kind and the executables
 * on disk, and how caches, a probe lane and a resolution begun early on a worker pool reuse that
 * choice. Fake Git scripts are written to a temporary folder, and some log each run, so a count
 * tells a remembered answer from a fresh probe. A test fills the fixture, takes a snapshot of its
 * locations, then rewrites or removes scripts between calls. The last tests cover the runner that
 * executes Git and its configuration in production and isolated runtimes.
 */
#include "GitCLI/Runner/AdmittedGitExecutor.hpp"
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vandrel {
namespace git_backend_resolution_tests {

using testing::fileURL;
using testing::TemporaryFolder;
using testing::writeScript;

// A program folder with optional fake Git programs: a bundled Git (with its Git LFS) reporting the
// versions the application ships, and system candidates reporting whatever version a test asks for.
class GitBackendFixture {
public:
    // The settings file lies in the fixture's own folder, so a preference stored by one fixture is
    // not seen by another.
    GitBackendFixture() : defaults_(UserDefaults::atFile(folder_.path() / "settings.json")) {}

    // Until this is called the bundled path names a file that does not exist, which is how a test
    // plays an application that ships no Git.
    void installBundledGit() {
        writeScript(bundledGitPath(),
                    "if [ \"$1\" = --version ]; then echo 'git version 2.55.0'; exit 0; fi\n"
                    "exit 1\n");
        // The LFS program sits beside Git and prints its version whatever its arguments, while the
        // Git above answers only `--version` and exits with 1 for the rest.
        writeScript(bundledGitPath().parent_path() / "git-lfs",
                    "echo 'git-lfs/3.7.1 (GitHub; linux amd64)'\n");
    }

    // Appends to the candidates, so the order of calls is the order of the search. The name only
    // picks a folder, since each program file must itself be called `git`. Call this before
    // `locations()`, which copies the list.
    FileURL addSystemGit(std::string_view name, std::string_view version) {
        const auto path = writeScript(folder_.path() / "system" / name / "git",
                                      "if [ \"$1\" = --version ]; then echo 'git version " +
                                          std::string(version) + "'; exit 0; fi\nexit 1\n");
        systemCandidates_.push_back(fileURL(path));
        return fileURL(path);
    }

    std::filesystem::path bundledGitPath() const { return folder_.path() / "libexec" / "vandrel" / "git"; }

    // The candidates are a snapshot: one added later does not reach a value already returned. The
    // defaults are shared, so a preference written later does. With `defaultsOpen` false the
    // opener returns null, which plays settings that cannot be opened.
    GitBackendLocations locations(bool defaultsOpen = true) const {
        // The lambda captures this copy of the shared pointer instead of `this`, so it keeps the
        // defaults alive by itself and stays valid wherever the locations are copied.
        auto defaults = defaults_;
        return GitBackendLocations{
            .bundledGitExecutable = fileURL(bundledGitPath()),
            .systemCandidates = systemCandidates_,
            .openDefaults =
                [defaults, defaultsOpen](const VandrelRuntimeDescriptor&) {
                    return defaultsOpen ? defaults : nullptr;
                },
        };
    }

    // A system Git that logs each run, reporting `version`.
    std::string countingGit(std::string_view version) const {
        // The log line is written before the argument is checked, so runs that fail are logged
        // too: `git lfs version` leaves a line ending in `lfs version` and then exits with 1.
        return "echo \"$0 $*\" >> '" + (path() / "runs.log").string() +
               "'\nif [ \"$1\" = --version ]; then echo 'git version " + std::string(version) +
               "'; exit 0; fi\nexit 1\n";
    }
    // A counting system Git as the only candidate, chosen by the preference.
    std::filesystem::path useCountingSystemGit(std::string_view version) {
        const auto git = writeScript(path() / "system" / "git", countingGit(version));
        // Replaces the list instead of adding to it, so no candidate added before can win. Take
        // `locations()` after this call, or the snapshot lacks this Git.
        systemCandidates_ = {fileURL(git)};
        defaults_->setString(gitBackendPreferenceKey, "system");
        return git;
    }
    // How often the counting Gits were asked for their version.
    int versionRuns() const {
        // Before the first run there is no log file; the stream then fails to open, the loop body
        // is skipped and the count is 0.
        std::ifstream stream(path() / "runs.log");
        int count = 0;
        for (std::string line; std::getline(stream, line);) {
            // Matching the end of the line leaves out the LFS checks that the same scripts log.
            count += line.ends_with(" --version") ? 1 : 0;
        }
        return count;
    }

    UserDefaults& defaults() { return *defaults_; }
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    // Must stay ahead of `defaults_`: members are initialised in declaration order, and the
    // constructor builds the defaults from this folder's path.
    TemporaryFolder folder_{"vandrel-shell-backend"};
    std::shared_ptr<UserDefaults> defaults_;
    std::vector<FileURL> systemCandidates_;
};

const VandrelRuntimeDescriptor production{VandrelRuntimeDescriptor::Production{}};

// Each call draws a new random identifier, so two descriptors for one folder are still different
// sessions. Admission denies all repositories, which is enough here because the tests only resolve
// Git or build runners with it.
VandrelRuntimeDescriptor isolatedRuntime(const std::filesystem::path& sessionFolder) {
    return VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Isolated{
        .paths = VandrelIsolatedRuntimePaths::make(UUID::random(), fileURL(sessionFolder)),
        .admission = VandrelRepositoryAdmission::denyAll(),
    }};
}

TEST(GitBackendResolutionTests, ChoosesTheGitThatThePreferenceAndRequestName) {
    struct Case {
        std::string_view name;
        bool bundledShips;
        std::optional<std::string> storedPreference;
        std::optional<GitBackendKind> requested;
        // Nothing: resolution fails with `bundledUnavailable` and no searched paths.
        std::optional<GitBackendKind> expected;
    };
    const std::vector<Case> cases = {
        {"automatic with a bundled Git", true, "automatic", std::nullopt, GitBackendKind::bundled},
        {"automatic without a bundled Git", false, "automatic", std::nullopt, GitBackendKind::system},
        {"absent preference without a bundled Git", false, std::nullopt, std::nullopt,
         GitBackendKind::system},
        {"absent preference with a bundled Git", true, std::nullopt, std::nullopt, GitBackendKind::bundled},
        {"unknown preference reads as automatic", false, "newest", std::nullopt, GitBackendKind::system},
        {"system preference with a bundled Git", true, "system", std::nullopt, GitBackendKind::system},
        {"bundled preference with a bundled Git", true, "bundled", std::nullopt, GitBackendKind::bundled},
        {"bundled preference never falls back", false, "bundled", std::nullopt, std::nullopt},
        {"requested system overrides bundled", true, "bundled", GitBackendKind::system,
         GitBackendKind::system},
        {"requested bundled overrides system", true, "system", GitBackendKind::bundled,
         GitBackendKind::bundled},
        {"requested bundled never falls back", false, "automatic", GitBackendKind::bundled, std::nullopt},
    };
    // A new fixture for each row keeps one row's programs and stored preference out of the next.
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        GitBackendFixture fixture;
        if (entry.bundledShips) {
            fixture.installBundledGit();
        }
        // The system Git is present in each row, so a row that expects a failure shows a refusal
        // to fall back, not a lack of other Gits.
        const FileURL systemGit = fixture.addSystemGit("usr", "2.45.1");
        // An empty optional leaves the key unwritten. That is a different input from the stored
        // word "automatic", though both must lead to the same choice.
        if (entry.storedPreference) {
            fixture.defaults().setString(gitBackendPreferenceKey, *entry.storedPreference);
        }
        if (!entry.expected) {
            try {
                (void)resolveGitBackend(entry.requested, production, {}, fixture.locations());
                // Records the failure without leaving the test, so the remaining rows still run.
                ADD_FAILURE() << "resolved a Git";
            } catch (const GitInstallationIssue& issue) {
                EXPECT_EQ(issue.kind(), GitInstallationIssue::Kind::bundledUnavailable);
                EXPECT_TRUE(issue.searchedPaths().empty());
                EXPECT_FALSE(issue.diagnostic());
            }
            continue;
        }
        // For example, "requested system overrides bundled" installs both Gits and stores
        // "bundled", yet the request must win and give the 2.45.1 script under `system/usr`.
        const GitBackendDescriptor backend =
            resolveGitBackend(entry.requested, production, {}, fixture.locations());
        EXPECT_EQ(backend.kind, *entry.expected);
        EXPECT_EQ(backend.executableURL,
                  *entry.expected == GitBackendKind::system ? systemGit : fileURL(fixture.bundledGitPath()));
    }
}

TEST(GitBackendResolutionTests, SystemGitComesFromTheFirstUsableCandidateAtCustomPaths) {
    GitBackendFixture fixture;
    const char* searchPath = std::getenv("PATH");
    // Asks the machine's own Git, so this test needs one on the search path. The child process is
    // given `PATH` as its environment, with `/usr/bin` when this program has none.
    const std::string realVersion =
        testing::runProcess({"git", "--version"}, "/",
                            {std::string("PATH=") + (searchPath ? searchPath : "/usr/bin")})
            .standardOutput;
    // A custom place that hands over to the real Git, and a later candidate that must not be reached.
    const auto wrapper = writeScript(fixture.path() / "custom" / "bin" / "git", "exec git \"$@\"\n");
    GitBackendLocations locations = fixture.locations();
    // The first path was never created, so the search has to step over it and settle on the
    // wrapper.
    locations.systemCandidates = {fileURL(fixture.path() / "missing" / "git"), fileURL(wrapper)};
    fixture.defaults().setString(gitBackendPreferenceKey, "system");

    const GitBackendDescriptor backend = resolveGitBackend(std::nullopt, production, {}, locations);

    EXPECT_EQ(backend.kind, GitBackendKind::system);
    EXPECT_EQ(backend.executableURL, fileURL(wrapper));
    // A search within the text is needed because the output carries a prefix: for `git version
    // 2.43.0` the description is only `2.43.0`.
    EXPECT_NE(realVersion.find(backend.version.description()), std::string::npos) << realVersion;
    // This also asks something of the machine: its real Git must be at least 2.39, the minimum
    // that the warning text in a later test names.
    EXPECT_TRUE(backend.meetsMinimumVersion());
}

TEST(GitBackendResolutionTests, CachedResolutionRunsGitAgainOnlyWhenAnExecutableOrThePreferenceChanges) {
    GitBackendFixture fixture;
    fixture.installBundledGit();
    // System candidates that log each run, so the test counts how often Git was asked for its version.
    const auto countingGit = [&](std::string_view version) { return fixture.countingGit(version); };
    const auto later = writeScript(fixture.path() / "later" / "git", countingGit("2.44.0"));
    // Only a path for now. The file is written further down, to show that a candidate can appear
    // after a result has been remembered.
    const auto earlier = fixture.path() / "earlier" / "git";
    GitBackendLocations locations = fixture.locations();
    locations.systemCandidates = {fileURL(earlier), fileURL(later)};
    fixture.defaults().setString(gitBackendPreferenceKey, "system");
    const auto versionRuns = [&] { return fixture.versionRuns(); };

    CachedGitBackendResolution cache;
    const GitBackendDescriptor first = cache.resolve(std::nullopt, production, {}, locations);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(cache.resolve(std::nullopt, production, {}, locations), first);
    }
    EXPECT_EQ(first.executableURL, fileURL(later));
    // Four resolutions have cost one version run, so the three repeats were answered from memory.
    EXPECT_EQ(versionRuns(), 1);

    // The same file rewritten reports its new version.
    writeScript(later, countingGit("2.45.2") + "# rewritten\n");
    // Both version strings have six characters, so it is the added comment line that changes the
    // script's length. It stands after `exit 1` and never runs.
    EXPECT_EQ(cache.resolve(std::nullopt, production, {}, locations).version.description(), "2.45.2");
    EXPECT_EQ(versionRuns(), 2);

    // An earlier candidate that appears wins.
    writeScript(earlier, countingGit("2.46.0"));
    // The script at `later` has not changed, so checking only the Git chosen last time would miss
    // this. The cache must also notice candidates that stand ahead of it.
    EXPECT_EQ(cache.resolve(std::nullopt, production, {}, locations).executableURL, fileURL(earlier));
    EXPECT_EQ(versionRuns(), 3);

    // Another preference or a requested kind takes its own Git; coming back needs no new run.
    fixture.defaults().setString(gitBackendPreferenceKey, "bundled");
    // The bundled script writes no log, so this call cannot raise the count. The count of 3 below
    // therefore speaks for the system Git alone: its answer outlived the switch of preference.
    EXPECT_EQ(cache.resolve(std::nullopt, production, {}, locations).kind, GitBackendKind::bundled);
    EXPECT_EQ(cache.resolve(GitBackendKind::system, production, {}, locations).executableURL,
              fileURL(earlier));
    EXPECT_EQ(versionRuns(), 3);

    // A Git that is gone fails, and the failure is not remembered.
    std::filesystem::remove(earlier);
    // Both files have to go, since the search would otherwise succeed with the one that is left.
    std::filesystem::remove(later);
    EXPECT_THROW((void)cache.resolve(GitBackendKind::system, production, {}, locations),
                 GitInstallationIssue);
    writeScript(later, countingGit("2.47.0"));
    // The same request threw a moment ago. A remembered failure would throw again here instead of
    // finding 2.47.0.
    EXPECT_EQ(cache.resolve(GitBackendKind::system, production, {}, locations).version.description(),
              "2.47.0");
}

TEST(GitBackendResolutionTests, ALanesGitServesItsLaterCallsOfTheSameKindUntilItsLifetimeEnds) {
    GitBackendFixture fixture;
    const auto countingGit = [&](std::string_view version) { return fixture.countingGit(version); };
    const auto git = fixture.useCountingSystemGit("2.44.0");
    GitBackendLocations locations = fixture.locations();
    const auto versionRuns = [&] { return fixture.versionRuns(); };
    const auto resolution = std::make_shared<CachedGitBackendResolution>();
    const auto runners = std::make_shared<CachedGitExecutor>();
    // Time moves only when the test advances this clock, so the lifetime checks do not depend on
    // how fast the machine is.
    ManualClock clock;
    GitForProbeLane lane(resolution, runners, clock, std::chrono::milliseconds(500));

    const GitForProbeLane::Ready first = lane.ready(std::nullopt, production, {}, locations);
    EXPECT_EQ(first.backend.version.description(), "2.44.0");
    ASSERT_TRUE(first.executor);
    // A Git rewritten meanwhile is not looked at again while the lane's Git lives: its later calls take
    // the same Git and runner without a look at the files.
    writeScript(git, countingGit("2.45.2") + "# rewritten\n");
    // One millisecond short of the 500 the lane was given, so its Git must still be served.
    clock.advanceMonotonic(std::chrono::milliseconds(499));
    const GitForProbeLane::Ready kept = lane.ready(std::nullopt, production, {}, locations);
    EXPECT_EQ(kept.backend, first.backend);
    EXPECT_EQ(kept.executor, first.executor);
    EXPECT_EQ(versionRuns(), 1);
    // Another requested kind resolves through the caches, which see the rewritten Git.
    EXPECT_EQ(lane.ready(GitBackendKind::system, production, {}, locations).backend.version.description(),
              "2.45.2");
    // The preference already leads to the system Git, yet a call that names the system kind is not
    // served by what the lane holds for a call that names none. It sees 2.45.2 at the cost of a
    // second run.
    EXPECT_EQ(versionRuns(), 2);

    // Once its lifetime has passed, the next call resolves again.
    (void)lane.ready(std::nullopt, production, {}, locations);
    // Another full 500 milliseconds end the lifetime whichever of the earlier calls the held Git
    // dates from.
    clock.advanceMonotonic(std::chrono::milliseconds(500));
    writeScript(git, countingGit("2.46.0") + "# again\n");
    EXPECT_EQ(lane.ready(std::nullopt, production, {}, locations).backend.version.description(), "2.46.0");
    EXPECT_EQ(versionRuns(), 3);

    // A failure is not kept.
    std::filesystem::remove(git);
    // Without this step the lane would go on serving its held Git and the removal would pass
    // unnoticed. That Git was resolved at the present clock time, so exactly 500 milliseconds
    // pass, and reaching the limit already ends the lifetime.
    clock.advanceMonotonic(std::chrono::milliseconds(500));
    EXPECT_THROW((void)lane.ready(std::nullopt, production, {}, locations), GitInstallationIssue);
    writeScript(git, countingGit("2.47.0"));
    // The clock has not moved since the failure, so a failure held for a lifetime would still be
    // thrown here.
    EXPECT_EQ(lane.ready(std::nullopt, production, {}, locations).backend.version.description(), "2.47.0");
}

TEST(GitBackendResolutionTests, EarlyResolutionServesTheFirstCallerOfItsKindAndOnlyWhileItsGitIsUnchanged) {
    GitBackendFixture fixture;
    const auto countingGit = [&](std::string_view version) { return fixture.countingGit(version); };
    const auto git = fixture.useCountingSystemGit("2.44.0");
    GitBackendLocations locations = fixture.locations();
    // Counts each logged line, unlike the fixture's `versionRuns()`, because the LFS check is part
    // of the cost measured here.
    const auto runs = [&] {
        std::ifstream stream(fixture.path() / "runs.log");
        int count = 0;
        for (std::string line; std::getline(stream, line);) {
            ++count;
        }
        return count;
    };
    // Declared before the resolutions that are begun with it, so it is destroyed after them.
    WorkerPool pool;

    // Begun once (a second begin changes nothing), taken by the first caller: the same Git as a fresh
    // resolution, from one `--version` and one `lfs version`; the next caller probes again.
    EarlyGitBackendResolution early;
    early.begin(production, locations, pool);
    early.begin(production, locations, pool);
    const GitBackendDescriptor taken = early.resolve(std::nullopt, production, {}, locations);
    EXPECT_EQ(taken, resolveGitBackend(std::nullopt, production, {}, locations));
    // The begun resolution made two runs and the fresh one in the comparison above made two more.
    // A second `begin` that did its own work would bring the count to 6.
    EXPECT_EQ(runs(), 4);
    EXPECT_EQ(early.resolve(std::nullopt, production, {}, locations), taken);
    // The begun result was handed out once, so this caller pays for its own version and LFS runs:
    // 4 + 2 = 6.
    EXPECT_EQ(runs(), 6);

    // A caller asking for another kind leaves it to the one that asks for its own.
    EarlyGitBackendResolution other;
    other.begin(production, locations, pool);
    // This fixture has no bundled Git, so the request fails on its own account, whatever the begun
    // resolution found.
    EXPECT_THROW((void)other.resolve(GitBackendKind::bundled, production, {}, locations),
                 GitInstallationIssue);
    // The preference is "system", so the begun resolution is of the kind asked for here.
    EXPECT_EQ(other.resolve(GitBackendKind::system, production, {}, locations).version.description(),
              "2.44.0");

    // A Git replaced after the resolution began is asked again: the caller gets the new one.
    EarlyGitBackendResolution replaced;
    replaced.begin(production, locations, pool);
    // The background probe may run before or after this write. The caller must get 2.45.1 in both
    // cases, so the test does not depend on the timing.
    writeScript(git, countingGit("2.45.1") + "# replaced\n");
    EXPECT_EQ(replaced.resolve(std::nullopt, production, {}, locations).version.description(), "2.45.1");

    // A failure is what the caller would have met itself, and it is not kept.
    std::filesystem::remove(git);
    EarlyGitBackendResolution failing;
    // The missing Git must not make `begin` throw; the error comes out of `resolve`, where the
    // caller can handle it.
    failing.begin(production, locations, pool);
    try {
        (void)failing.resolve(std::nullopt, production, {}, locations);
        ADD_FAILURE() << "resolved a Git that is gone";
    } catch (const GitInstallationIssue& issue) {
        EXPECT_EQ(issue.kind(), GitInstallationIssue::Kind::systemNotFound);
    }
    writeScript(git, countingGit("2.46.0"));
    // The same object is asked again, so this shows that it did not hold on to the failure.
    EXPECT_EQ(failing.resolve(std::nullopt, production, {}, locations).version.description(), "2.46.0");

    // Defaults that cannot be opened begin nothing; the caller meets that failure itself.
    EarlyGitBackendResolution closed;
    // A working Git 2.46.0 is on disk at this point, so the failure can only come from the
    // settings.
    closed.begin(production, fixture.locations(false), pool);
    EXPECT_THROW((void)closed.resolve(std::nullopt, production, {}, fixture.locations(false)),
                 VandrelRuntimeIsolationError);
}

// The begun resolution's Git is known as soon as its version is, while its Git LFS check still runs;
// only the system Git, unchanged, is given ahead, and a resolution that finds none ends the wait.
TEST(GitBackendResolutionTests, TheBegunResolutionsGitIsKnownAheadOfItsLFSAnswer) {
    GitBackendFixture fixture;
    const auto answer = fixture.path() / "lfs-may-answer";
    // Answers `--version` at once, but on `lfs` looks every 20 milliseconds for a file that only
    // the test creates. The test thus decides when the LFS check may end.
    const auto git = writeScript(fixture.path() / "system" / "git",
                                 "if [ \"$1\" = --version ]; then echo 'git version 2.44.0'; exit 0; fi\n"
                                 "if [ \"$1\" = lfs ]; then while [ ! -e '" +
                                     answer.string() + "' ]; do sleep 0.02; done; exit 0; fi\nexit 1\n");
    GitBackendLocations locations = fixture.locations();
    locations.systemCandidates = {fileURL(git)};
    fixture.defaults().setString(gitBackendPreferenceKey, "system");
    WorkerPool pool;

    EarlyGitBackendResolution early;
    early.begin(production, locations, pool);
    // Has to return while the LFS check is held up. If it waited for the whole resolution, the
    // test would stop here, because the file that frees the check is written later.
    const std::optional<GitBackendDescriptor> ahead =
        early.resolveAhead(std::nullopt, production, {}, locations);
    ASSERT_TRUE(ahead.has_value());
    EXPECT_EQ(ahead->executableURL, fileURL(git));
    EXPECT_EQ(ahead->version.description(), "2.44.0");
    // Missing because the answer is not known yet, not because the check failed.
    EXPECT_FALSE(ahead->capabilities.contains(GitCapability::lfs));
    // The LFS check is still waiting; once it answers, the resolution gives the same Git with it.
    EXPECT_FALSE(std::filesystem::exists(answer));
    // Only the file's existence counts, so its content is empty. It must be written before
    // `resolve`, which needs the LFS answer. It then stays, so later LFS checks of this script do
    // not wait.
    writeScript(answer, "");
    GitBackendDescriptor resolved = early.resolve(std::nullopt, production, {}, locations);
    EXPECT_TRUE(resolved.capabilities.contains(GitCapability::lfs));
    // With this one capability taken out, comparing the whole descriptors shows that nothing else
    // differs from what was given ahead.
    resolved.capabilities.erase(GitCapability::lfs);
    EXPECT_EQ(resolved, *ahead);
    // Taken: nothing is left to give ahead.
    EXPECT_FALSE(early.resolveAhead(std::nullopt, production, {}, locations));

    // Another kind, a changed Git, or a resolution that finds none: nothing, and no wait.
    EarlyGitBackendResolution other;
    other.begin(production, locations, pool);
    EXPECT_FALSE(other.resolveAhead(GitBackendKind::bundled, production, {}, locations));
    // `other` was begun on the earlier script, so what it learned may describe a file whose
    // content is gone.
    writeScript(git, "if [ \"$1\" = --version ]; then echo 'git version 2.45.0'; exit 0; fi\nexit 1\n");
    EXPECT_FALSE(other.resolveAhead(std::nullopt, production, {}, locations));
    std::filesystem::remove(git);
    EarlyGitBackendResolution missing;
    missing.begin(production, locations, pool);
    // The search finds no Git, so no version will ever arrive. The failure itself must end the
    // wait, or this call would hang.
    EXPECT_FALSE(missing.resolveAhead(std::nullopt, production, {}, locations));
}

// The Git for the launch's reads is the first executable candidate, known before its version probe has
// answered; the resolution still decides which Git runs.
TEST(GitBackendResolutionTests, TheGitForReadsAheadIsTheFirstExecutableCandidateBeforeItsVersionIsKnown) {
    GitBackendFixture fixture;
    const auto answer = fixture.path() / "version-may-answer";
    const auto notExecutable = fixture.path() / "system" / "plain" / "git";
    std::filesystem::create_directories(notExecutable.parent_path());
    // A file made through a plain stream gets no execute permission, so this candidate exists but
    // cannot be run. It comes first in the list to show that existing is not enough.
    std::ofstream(notExecutable) << "not a program\n";
    // Here the version answer itself is held back, one step earlier than in the LFS test, so the
    // Git can only be named from the files on disk.
    const auto git =
        writeScript(fixture.path() / "system" / "git",
                    "if [ \"$1\" = --version ]; then while [ ! -e '" + answer.string() +
                        "' ]; do sleep 0.02; done; echo 'git version 2.44.0'; exit 0; fi\nexit 1\n");
    GitBackendLocations locations = fixture.locations();
    locations.systemCandidates = {fileURL(notExecutable), fileURL(git)};
    fixture.defaults().setString(gitBackendPreferenceKey, "system");
    WorkerPool pool;

    EarlyGitBackendResolution early;
    early.begin(production, locations, pool);
    const std::optional<GitBackendDescriptor> forReads =
        early.gitForReadsAhead(std::nullopt, production, {}, locations);
    ASSERT_TRUE(forReads.has_value());
    EXPECT_EQ(forReads->kind, GitBackendKind::system);
    EXPECT_EQ(forReads->executableURL, fileURL(git));
    EXPECT_FALSE(forReads->capabilities.contains(GitCapability::lfs));
    // Known while the version probe still waits; the resolution then gives the same Git with its version.
    EXPECT_FALSE(std::filesystem::exists(answer));
    // Frees the version probe. `resolve` needs its answer and would wait without end if it were
    // called first.
    writeScript(answer, "");
    const GitBackendDescriptor resolved = early.resolve(std::nullopt, production, {}, locations);
    EXPECT_EQ(resolved.executableURL, fileURL(git));
    EXPECT_EQ(resolved.version.description(), "2.44.0");
    // The resolution has been taken by now, so there is nothing left to read ahead for.
    EXPECT_FALSE(early.gitForReadsAhead(std::nullopt, production, {}, locations));

    // Another kind or a changed Git: nothing.
    EarlyGitBackendResolution other;
    other.begin(production, locations, pool);
    EXPECT_FALSE(other.gitForReadsAhead(GitBackendKind::bundled, production, {}, locations));
    // The file that frees the probe already exists, so the probe begun for `other` cannot get
    // stuck on the old script.
    writeScript(git, "if [ \"$1\" = --version ]; then echo 'git version 2.45.0'; exit 0; fi\nexit 1\n");
    EXPECT_FALSE(other.gitForReadsAhead(std::nullopt, production, {}, locations));
    (void)other.resolve(std::nullopt, production, {}, locations);
}

TEST(GitBackendResolutionTests, OlderSystemGitIsResolvedWithAWarningButBelowTheMinimum) {
    GitBackendFixture fixture;
    fixture.addSystemGit("old", "2.38.1");
    fixture.defaults().setString(gitBackendPreferenceKey, "system");

    // A Git that is too old is not an error here: the descriptor comes back with a flag and a
    // warning, and the caller decides what to do with it.
    const GitBackendDescriptor backend = resolveGitBackend(std::nullopt, production, {}, fixture.locations());

    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(backend.version, (SemanticVersion{2, 38, 1}));
    EXPECT_FALSE(backend.meetsMinimumVersion());
    EXPECT_EQ(backend.warning, "Git 2.38.1 is older than the supported minimum, 2.39.");
}

TEST(GitBackendResolutionTests, NoSystemGitReportsEverySearchedPath) {
    GitBackendFixture fixture;
    GitBackendLocations locations = fixture.locations();
    // Neither file is created, so the search goes through the whole list and fails.
    locations.systemCandidates = {fileURL(fixture.path() / "a" / "git"),
                                  fileURL(fixture.path() / "b" / "git")};
    try {
        (void)resolveGitBackend(GitBackendKind::system, production, {}, locations);
        FAIL() << "resolved a Git";
    } catch (const GitInstallationIssue& issue) {
        EXPECT_EQ(issue.kind(), GitInstallationIssue::Kind::systemNotFound);
        // The comparison covers order as well: the paths are reported in the order in which the
        // candidates are listed.
        EXPECT_EQ(issue.searchedPaths(), (std::vector<std::string>{locations.systemCandidates[0].path(),
                                                                   locations.systemCandidates[1].path()}));
    }
}

TEST(GitBackendResolutionTests, IsolatedRunWhoseDefaultsCannotOpenFailsEvenForARequestedKind) {
    GitBackendFixture fixture;
    fixture.installBundledGit();
    // With both kinds installed, the settings are the only thing left that can make the resolution
    // fail.
    fixture.addSystemGit("usr", "2.45.1");
    const VandrelRuntimeDescriptor isolated = isolatedRuntime(fixture.path());
    // A requested kind does not need the stored preference, yet it must fail in the same way, so
    // an isolated run cannot get round its settings by naming a Git.
    for (const std::optional<GitBackendKind> requested :
         {std::optional<GitBackendKind>(), std::optional(GitBackendKind::system),
          std::optional(GitBackendKind::bundled)}) {
        try {
            (void)resolveGitBackend(requested, isolated, {}, fixture.locations(/*defaultsOpen=*/false));
            ADD_FAILURE() << "resolved a Git";
        } catch (const VandrelRuntimeIsolationError& error) {
            EXPECT_EQ(error.kind(), VandrelRuntimeIsolationError::Kind::invalidRuntime);
        }
    }
}

TEST(GitBackendResolutionTests, AvailableKindsListBundledOnlyWhenItShips) {
    GitBackendFixture fixture;
    // No system candidate was added, so the system kind is listed without one having been found.
    // Only the bundled kind depends on a file being there.
    EXPECT_EQ(availableBackendKinds(fixture.locations()),
              std::vector<GitBackendKind>{GitBackendKind::system});
    fixture.installBundledGit();
    EXPECT_EQ(availableBackendKinds(fixture.locations()),
              (std::vector<GitBackendKind>{GitBackendKind::system, GitBackendKind::bundled}));
}

TEST(GitBackendResolutionTests, CachedResolutionSeesAPreferenceWrittenThroughDefaultsOpenedElsewhere) {
    GitBackendFixture fixture;
    fixture.installBundledGit();
    fixture.addSystemGit("first", "2.44.0");
    // Defaults opened afresh by file at each call, as the launch's are: only the resolution holds them.
    const auto file = fixture.path() / "own-settings.json";
    GitBackendLocations locations = fixture.locations();
    // Takes the place of the fixture's opener, which hands out one shared object, so the
    // preference has to be found through the file.
    locations.openDefaults = [file](const VandrelRuntimeDescriptor&) { return UserDefaults::atFile(file); };
    UserDefaults::atFile(file)->setString(gitBackendPreferenceKey, "system");

    CachedGitBackendResolution cache;
    EXPECT_EQ(cache.resolve(std::nullopt, production, {}, locations).kind, GitBackendKind::system);
    // The handle is opened for this statement alone, and the cache is not told of the write. It
    // must read the preference again on the next call instead of trusting the kind it resolved
    // before.
    UserDefaults::atFile(file)->setString(gitBackendPreferenceKey, "bundled");
    EXPECT_EQ(cache.resolve(std::nullopt, production, {}, locations).kind, GitBackendKind::bundled);
    UserDefaults::atFile(file)->setString(gitBackendPreferenceKey, "system");
    EXPECT_EQ(cache.resolve(std::nullopt, production, {}, locations).kind, GitBackendKind::system);
}

// Sets a variable of this program's environment for the scope, then puts the previous value back.
class EnvironmentVariableSet {
public:
    // The name is kept as a bare pointer and used again by the destructor, so it must outlive the
    // object, as a string literal does.
    EnvironmentVariableSet(const char* name, const std::string& value) : name_(name) {
        if (const char* previous = std::getenv(name)) {
            // Copied before the variable is set, because `setenv` may invalidate the text that
            // `getenv` points to.
            previous_ = previous;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // An empty optional means the variable did not exist, so it is removed; one that held an empty
    // value is set to empty again. Scopes for the same variable must nest, because each puts back
    // what it found.
    ~EnvironmentVariableSet() { previous_ ? ::setenv(name_, previous_->c_str(), 1) : ::unsetenv(name_); }
    // A copy would restore the variable a second time, perhaps after another scope had changed it.
    EnvironmentVariableSet(const EnvironmentVariableSet&) = delete;
    EnvironmentVariableSet& operator=(const EnvironmentVariableSet&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(GitBackendResolutionTests, CachedRunnerIsMadeAgainWhenTheEnvironmentItPassesOnChanges) {
    TemporaryFolder home("vandrel-shell-home");
    const EnvironmentVariableSet homeSet("HOME", home.path().string());
    CachedGitExecutor runners;
    const auto first = runners.executor(production);
    // Equality of the pointers means that the very same runner is handed out, not one with equal
    // settings.
    EXPECT_EQ(runners.executor(production), first);
    const auto* firstRunner = dynamic_cast<const GitCLIExecutor*>(first.get());
    ASSERT_NE(firstRunner, nullptr);
    // Joining an empty part adds a trailing separator, so `/tmp/home` becomes `/tmp/home/`. Path
    // comparison tells the two apart, and the runner's home is a folder URL that ends in one.
    EXPECT_EQ(std::filesystem::path(firstRunner->configuration.userEnvironment->homeDirectoryURL.path()),
              home.path() / "");

    // A changed search path reaches the next runner, which is then kept in turn.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    std::shared_ptr<GitCommandExecuting> second;
    {
        // The added folder need not exist; the value only has to differ. When this scope closes
        // the former `PATH` is back, which the third runner relies on.
        const EnvironmentVariableSet pathSet("PATH", path + ":" + (home.path() / "bin").string());
        second = runners.executor(production);
        EXPECT_NE(second, first);
        const auto* secondRunner = dynamic_cast<const GitCLIExecutor*>(second.get());
        ASSERT_NE(secondRunner, nullptr);
        EXPECT_EQ(secondRunner->inheritedEnvironment.value("PATH"),
                  path + ":" + (home.path() / "bin").string());
        EXPECT_EQ(runners.executor(production), second);
    }
    // Back to the first environment: a runner of that environment, not the one of the changed path.
    const auto third = runners.executor(production);
    // `second` is declared outside the block and so still alive, which means a new runner cannot
    // have been given its address by chance.
    EXPECT_NE(third, second);
    EXPECT_EQ(dynamic_cast<const GitCLIExecutor*>(third.get())->inheritedEnvironment.value("PATH"), path);

    // Another home moves the user's configuration with it.
    TemporaryFolder otherHome("vandrel-shell-home");
    // Nested inside the first `HOME` scope and destroyed before it, so the variable goes back to
    // the first folder and then to its original value.
    const EnvironmentVariableSet otherHomeSet("HOME", otherHome.path().string());
    EXPECT_EQ(std::filesystem::path(dynamic_cast<const GitCLIExecutor*>(runners.executor(production).get())
                                        ->configuration.userEnvironment->homeDirectoryURL.path()),
              otherHome.path() / "");
}

TEST(GitBackendResolutionTests, RunnerCarriesTheApplicationLimitsInBothRuntimes) {
    TemporaryFolder session("vandrel-shell-session");
    const VandrelRuntimeDescriptor isolated = isolatedRuntime(session.path());

    const GitCLIConfiguration productionConfiguration = makeGitCLIConfiguration(production);
    const GitCLIConfiguration isolatedConfiguration = makeGitCLIConfiguration(isolated);
    for (const GitCLIConfiguration* configuration : {&productionConfiguration, &isolatedConfiguration}) {
        // This is 128 × 1024 × 1024 bytes, or 128 MiB.
        EXPECT_EQ(configuration->maximumCollectedOutputBytes, 134'217'728);
        EXPECT_EQ(configuration->automaticFetchTimeout, std::chrono::seconds(120));
        EXPECT_FALSE(configuration->bundledGlobalConfigurationURL);
        EXPECT_FALSE(configuration->temporaryMessageDirectoryURL);
    }
    EXPECT_FALSE(productionConfiguration.isolatedGlobalConfigurationURL);
    // The isolated runtime takes its global Git configuration from its own session paths, and has
    // no user environment, so the user's settings do not enter through either field.
    EXPECT_EQ(isolatedConfiguration.isolatedGlobalConfigurationURL,
              std::get<VandrelRuntimeDescriptor::Isolated>(isolated.value).paths.gitConfigurationURL);
    EXPECT_FALSE(isolatedConfiguration.userEnvironment);

    const auto isolatedRunner = makeGitExecutor(isolated);
    // An isolated runner is wrapped in the type that applies the repository admission. The
    // production runner below must be the plain one, so both casts are needed to tell the two
    // apart.
    EXPECT_NE(dynamic_cast<AdmittedGitExecutor*>(isolatedRunner.get()), nullptr);
    const auto productionRunner = makeGitExecutor(production);
    EXPECT_EQ(dynamic_cast<AdmittedGitExecutor*>(productionRunner.get()), nullptr);
    EXPECT_NE(dynamic_cast<GitCLIExecutor*>(productionRunner.get()), nullptr);
}

} // namespace git_backend_resolution_tests
} // namespace vandrel
