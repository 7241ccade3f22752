/*
 * Checks how a usable Git is chosen and refused, partly with small shell scripts run as real
 * processes and partly with lambdas that replace the file test and the probe. Scripts are used
 * where exit status, output, a hang or the environment matters; lambdas where the order of two
 * threads or a cancellation must be controlled. Refusals are caught as values, so that their kind,
 * searched paths and diagnostic text can be compared. Two tests change variables of the test
 * program itself and clean up after themselves, because later probes copy that same environment.
 */
#include "GitCLI/Discovery/SystemGitDiscovery.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Process.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace system_git_discovery_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = GitInstallationIssue::Kind;

// The value() call throws for a path that has no file URL, so a mistyped path ends the test at
// once instead of becoming a candidate.
FileURL url(const fs::path& path) {
    return FileURL::fromPath(path.string()).value();
}

// A shell script standing in for a Git executable.
FileURL writeScript(const fs::path& path, const std::string& body, bool executable = true) {
    // Callers give each script a folder of its own under the temporary folder, as the candidates
    // all have the file name "git".
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed by the end of this statement. Linux refuses
    // to execute a file that is still open for writing.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "#!/bin/sh\n" << body;
    // With 0644 the file exists and is regular but fails the X_OK test, which makes it a candidate
    // that is skipped rather than probed.
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
    return url(path);
}

// A fake git answering "--version" with `versionLine` and "lfs version" with exit status `lfsStatus`.
std::string gitScript(const std::string& versionLine, int lfsStatus = 1) {
    // The lfs branch exits before anything is printed, so one script answers both probes. The
    // version line is placed between single quotes in the shell text and must therefore contain
    // none. The default status of 1 means a Git without LFS.
    return "if [ \"$1\" = lfs ]; then exit " + std::to_string(lfsStatus) + "; fi\n" + "printf '%s\\n' '" +
           versionLine + "'\n";
}

// The real probe, with a time limit short enough for a hung script.
GitProbeResult quickProbe(const FileURL& executable, const std::vector<std::string>& arguments,
                          std::stop_token stop) {
    // One second replaces the ten of the default probe; the limit is the only difference.
    return SystemGitDiscovery::runProbe(executable, arguments, stop, 1s);
}

// Returns nothing when the action succeeds. An exception of another type, such as
// CancellationError, is not caught here and fails the calling test.
template <class Action>
std::optional<GitInstallationIssue> issueOf(Action action) {
    try {
        (void)action();
    } catch (const GitInstallationIssue& issue) {
        return issue;
    }
    return std::nullopt;
}

// Starts from all capabilities and removes the named ones, so a capability added to the
// enumeration is expected of every descriptor compared this way until a test names it as absent.
std::set<GitCapability> capabilitiesWithout(std::initializer_list<GitCapability> left) {
    const auto cases = allCases<GitCapability>();
    std::set<GitCapability> capabilities(cases.begin(), cases.end());
    for (const GitCapability capability : left) {
        capabilities.erase(capability);
    }
    return capabilities;
}

// The order is part of the result: discover returns the first candidate that passes, so a Git in
// /usr/local wins over the one in /usr/bin.
TEST(SystemGitDiscoveryTests, CandidatesAreTheTwoSystemLocationsInOrder) {
    EXPECT_EQ(SystemGitDiscovery::candidatePaths(),
              (std::vector<FileURL>{url("/usr/local/bin/git"), url("/usr/bin/git")}));
}

TEST(SystemGitDiscoveryTests, AcceptsTheFirstCandidateThatReportsAVersion) {
    const testing::TemporaryFolder folder;
    const FileURL missing = url(folder.path() / "missing" / "git");
    const FileURL withoutLFS = writeScript(folder.path() / "plain" / "git", gitScript("git version 2.44.0"));
    const FileURL withLFS =
        writeScript(folder.path() / "lfs" / "git", gitScript("git version 2.39.3 (Apple Git-146)", 0));

    // The missing file is passed over by the file test. The next script reports 2.44.0 and exits
    // with 1 for "lfs version", so it is accepted without the capability, and the LFS-capable one
    // after it gets no say: LFS is not a reason to prefer a candidate.
    const GitBackendDescriptor plain = SystemGitDiscovery::discover({missing, withoutLFS, withLFS});
    EXPECT_EQ(plain, (GitBackendDescriptor{.kind = GitBackendKind::system,
                                           .executableURL = withoutLFS,
                                           .version = {2, 44, 0},
                                           .capabilities = capabilitiesWithout({GitCapability::lfs}),
                                           .warning = std::nullopt}));

    // The same scripts in the other order. The text after the number, "(Apple Git-146)", must not
    // spoil the parsed version, 2.39.3.
    const GitBackendDescriptor lfs = SystemGitDiscovery::discover({missing, withLFS, withoutLFS});
    EXPECT_EQ(lfs.executableURL, withLFS);
    EXPECT_EQ(lfs.version, (SemanticVersion{2, 39, 3}));
    EXPECT_EQ(lfs.capabilities, capabilitiesWithout({}));
}

TEST(SystemGitDiscoveryTests, AcceptsAnOldGitWithAWarningAndNeverProbesLaterCandidates) {
    const testing::TemporaryFolder folder;
    const FileURL old = writeScript(folder.path() / "old" / "git", gitScript("git version 2.37.1"));
    const fs::path marker = folder.path() / "later-was-run";
    // The touch comes before the lfs branch, so the marker appears whichever of the two probes
    // runs the script. A marker after it would miss a lone LFS check.
    const FileURL later = writeScript(folder.path() / "later" / "git",
                                      "touch '" + marker.string() + "'\n" + gitScript("git version 2.45.0"));

    const GitBackendDescriptor descriptor = SystemGitDiscovery::discover({old, later});

    EXPECT_EQ(descriptor.executableURL, old);
    EXPECT_EQ(descriptor.version, (SemanticVersion{2, 37, 1}));
    EXPECT_EQ(descriptor.warning, "Git 2.37.1 is older than the supported minimum, 2.39.");
    // Age alone removes maintenance and mergeTree here; lfs is absent because the script exits
    // with 1 for it.
    EXPECT_EQ(descriptor.capabilities, capabilitiesWithout({GitCapability::maintenance,
                                                            GitCapability::mergeTree, GitCapability::lfs}));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(SystemGitDiscoveryTests, RecordsEveryRefusedCandidateAndEndsUnusable) {
    const testing::TemporaryFolder folder;
    // Fails without writing to standard error, so the diagnostic falls back to the fixed text
    // about an invalid version.
    const FileURL silentFailure = writeScript(folder.path() / "silent" / "git", "exit 1\n");
    const FileURL complaining =
        writeScript(folder.path() / "complaining" / "git", "echo 'fatal: cannot run' >&2\nexit 2\n");
    // Exits with 0, yet "2" alone is not accepted as a version: success of the process is not
    // enough. The capitalised line below is refused in the same way for its first word.
    const FileURL majorOnly = writeScript(folder.path() / "major" / "git", gitScript("git version 2"));
    const FileURL capitalised =
        writeScript(folder.path() / "capital" / "git", gitScript("Git version 2.44.0"));
    // Never probed, so it adds no diagnostic line, but its path still counts as searched.
    const FileURL notExecutable =
        writeScript(folder.path() / "plain-file" / "git", gitScript("git version 2.44.0"), false);
    // Ignores the polite request to end, so only the kill at the time limit stops it.
    const FileURL hung =
        writeScript(folder.path() / "hung" / "git", "trap '' TERM\nwhile :; do sleep 1; done\n");
    const std::vector<FileURL> candidates = {silentFailure, complaining,   majorOnly,
                                             capitalised,   notExecutable, hung};

    // Only the hung script uses up its time limit, and its LFS check hangs beside the version
    // probe rather than after it. Ten seconds leaves ample room above the one-second limit.
    const auto started = std::chrono::steady_clock::now();
    const auto issue = issueOf([&] {
        return SystemGitDiscovery::discover(candidates, {}, SystemGitDiscovery::isExecutable, quickProbe);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    ASSERT_TRUE(issue.has_value());
    EXPECT_EQ(issue->kind(), Kind::systemUnusable);
    std::vector<std::string> searched;
    for (const FileURL& candidate : candidates) {
        searched.push_back(candidate.path());
    }
    EXPECT_EQ(issue->searchedPaths(), searched);
    // The refused candidates appear in search order, without the file that is not executable. The
    // two newlines after "cannot run" are echo's own, kept in the collected error text, and the
    // one that joins the lines. The hung script's message comes from the thrown exception, so only
    // its prefix is compared here and the word "deadline" is looked for below.
    const std::string expectedStart = silentFailure.path() + ": Git did not return a valid version.\n" +
                                      complaining.path() + ": fatal: cannot run\n\n" + majorOnly.path() +
                                      ": Git did not return a valid version.\n" + capitalised.path() +
                                      ": Git did not return a valid version.\n" + hung.path() + ": ";
    ASSERT_TRUE(issue->diagnostic().has_value());
    EXPECT_EQ(issue->diagnostic()->substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(issue->diagnostic()->find("deadline"), std::string::npos) << *issue->diagnostic();
}

TEST(SystemGitDiscoveryTests, ReportsNotFoundWithoutDiagnosticWhenNoCandidateRuns) {
    const testing::TemporaryFolder folder;
    const FileURL missing = url(folder.path() / "missing" / "git");
    const FileURL notExecutable =
        writeScript(folder.path() / "plain-file" / "git", gitScript("git version 2.44.0"), false);
    // A folder normally has execute permission too, so only the check for a regular file keeps it
    // from being probed.
    const FileURL aFolder = url(folder.path());

    const auto issue = issueOf([&] {
        return SystemGitDiscovery::discover({missing, notExecutable, aFolder});
    });

    ASSERT_TRUE(issue.has_value());
    // No candidate reached a probe, which separates this kind from systemUnusable; the absent
    // diagnostic follows from the same fact.
    EXPECT_EQ(issue->kind(), Kind::systemNotFound);
    EXPECT_EQ(issue->searchedPaths(),
              (std::vector<std::string>{missing.path(), notExecutable.path(), aFolder.path()}));
    EXPECT_EQ(issue->diagnostic(), std::nullopt);
}

TEST(SystemGitDiscoveryTests, ChecksGitLFSWhileTheVersionProbeRunsAndDropsItForAFailedCandidate) {
    const auto accept = [](const FileURL&) { return true; };
    // The version probe answers only once the LFS check was asked for: one after the other, it
    // would report no version after the wait.
    std::promise<void> lfsAsked;
    // The version probe waits on this while the LFS check fulfils the promise from another thread.
    // A promise can be fulfilled only once, so this probe suits a search with a single candidate.
    std::shared_future<void> asked = lfsAsked.get_future().share();
    const auto overlapping = [&](const FileURL&, const std::vector<std::string>& arguments, std::stop_token) {
        if (arguments.front() == "lfs") {
            lfsAsked.set_value();
            return GitProbeResult{.succeeded = true, .output = "git-lfs/3.7.1"};
        }
        // The wait is bounded so that a check which is never started makes the test fail instead
        // of hanging it.
        const bool beside = asked.wait_for(20s) == std::future_status::ready;
        return GitProbeResult{.succeeded = beside, .output = "git version 2.44.0"};
    };
    const GitBackendDescriptor descriptor =
        SystemGitDiscovery::discover({url("/opt/fake/git")}, {}, accept, overlapping);
    EXPECT_TRUE(descriptor.capabilities.contains(GitCapability::lfs));

    // A candidate without a version goes on to the next, whose own LFS answer counts.
    const FileURL broken = url("/opt/broken/git");
    const FileURL plain = url("/opt/plain/git");
    // The two candidates answer in opposite ways: the broken one has LFS but no version, the plain
    // one a version but no LFS. If the first answer were carried over, the chosen descriptor would
    // wrongly show the capability. The lambda runs on two threads at once and only reads what it
    // captures.
    const auto perCandidate = [&](const FileURL& candidate, const std::vector<std::string>& arguments,
                                  std::stop_token) {
        if (arguments.front() == "lfs") {
            return GitProbeResult{.succeeded = candidate == broken};
        }
        return GitProbeResult{.succeeded = candidate != broken, .output = "git version 2.44.0"};
    };
    const GitBackendDescriptor chosen = SystemGitDiscovery::discover({broken, plain}, {}, accept, perCandidate);
    EXPECT_EQ(chosen.executableURL, plain);
    EXPECT_FALSE(chosen.capabilities.contains(GitCapability::lfs));
}

// The process's threads, by their kernel IDs.
std::set<pid_t> processThreads() {
    std::set<pid_t> threads;
    // Linux lists one entry per thread of the process here, named by its thread ID, which is the
    // number that gettid returns.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/task")) {
        threads.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return threads;
}

TEST(SystemGitDiscoveryTests, TheGitLFSCheckTakesAWaitingWorkerOfTheProgramsPool) {
    // A thread made for the check would first wait for any library another thread is loading, as the
    // main thread loads Qt's plugins while a launch probes Git: the check runs on a thread that was
    // already there.
    WorkerPool::shared().startIdleWorkers(1);
    // Taken after the idle worker is requested and before the search, so a thread created by the
    // search itself would not be in the set.
    const std::set<pid_t> before = processThreads();
    // Written on the worker and read here without a lock. That is sound because discover takes the
    // check's answer from its future before it returns, which orders the write before the read.
    std::optional<pid_t> checkedOn;
    const auto probe = [&](const FileURL&, const std::vector<std::string>& arguments, std::stop_token) {
        if (arguments.front() == "lfs") {
            checkedOn = ::gettid();
            return GitProbeResult{.succeeded = true, .output = "git-lfs/3.7.1"};
        }
        return GitProbeResult{.succeeded = true, .output = "git version 2.44.0"};
    };
    const GitBackendDescriptor descriptor = SystemGitDiscovery::discover(
        {url("/opt/fake/git")}, {}, [](const FileURL&) { return true; }, probe);
    EXPECT_TRUE(descriptor.capabilities.contains(GitCapability::lfs));
    ASSERT_TRUE(checkedOn.has_value());
    // The first expectation shows that the check left the calling thread, the second that its
    // thread existed before the search. Either alone would also hold for a wrong choice of thread.
    EXPECT_NE(*checkedOn, ::gettid());
    EXPECT_TRUE(before.contains(*checkedOn));
}

TEST(SystemGitDiscoveryTests, CancellationEndsTheSearchInsteadOfBecomingADiagnostic) {
    const FileURL candidate = url("/opt/fake/git");
    const auto accept = [](const FileURL&) { return true; };

    std::stop_source stoppedBefore;
    stoppedBefore.request_stop();
    int probes = 0;
    const auto counting = [&](const FileURL&, const std::vector<std::string>&, std::stop_token) {
        ++probes;
        return GitProbeResult{.succeeded = true, .output = "git version 2.44.0"};
    };
    EXPECT_THROW((void)SystemGitDiscovery::discover({candidate}, stoppedBefore.get_token(), accept, counting),
                 CancellationError);
    // The stop is noticed at the top of the loop, before the file test, so neither the version
    // probe nor the LFS check starts.
    EXPECT_EQ(probes, 0);

    // Stopped while the version probe ran: its answer is not used.
    std::stop_source stoppedDuring;
    // Both probes may call this, from two threads; request_stop allows that, and a repeated
    // request has no effect. Whichever comes first, the stop is set by the time the version probe
    // returns, and discover looks at it before using the answer.
    const auto stopping = [&](const FileURL&, const std::vector<std::string>&, std::stop_token) {
        stoppedDuring.request_stop();
        return GitProbeResult{.succeeded = true, .output = "git version 2.44.0"};
    };
    EXPECT_THROW((void)SystemGitDiscovery::discover({candidate}, stoppedDuring.get_token(), accept, stopping),
                 CancellationError);

    // A probe cancelled in the Git LFS check.
    const auto cancelledLFS = [](const FileURL&, const std::vector<std::string>& arguments, std::stop_token) {
        // Nobody requests a stop in this part. The error is thrown in the check, passes through
        // hasGitLFS, is stored in the future and comes out when discover asks for the answer,
        // although the version was already accepted. Other exceptions would only mean "no LFS".
        if (arguments.front() == "lfs") {
            throw CancellationError();
        }
        return GitProbeResult{.succeeded = true, .output = "git version 2.44.0"};
    };
    EXPECT_THROW((void)SystemGitDiscovery::discover({candidate}, {}, accept, cancelledLFS),
                 CancellationError);
}

TEST(SystemGitDiscoveryTests, ProbesRunInTheCLocaleWithOneGoSchedulerThreadUnlessTheUserChoseOtherwise) {
    const testing::TemporaryFolder folder;
    // Prints the two variables as the child process sees them and ignores its arguments. The shell
    // writes "unset" if GOMAXPROCS is absent, so a missing default shows up as "C unset".
    const FileURL echoing =
        writeScript(folder.path() / "git", "printf '%s %s\\n' \"$LC_ALL\" \"${GOMAXPROCS-unset}\"\n");
    // Copied into a string, since the pointer from getenv need not stay valid once the environment
    // changes.
    std::optional<std::string> previous;
    if (const char* value = std::getenv("GOMAXPROCS")) {
        previous = value;
    }
    std::vector<std::string> seen;
    // The null entry removes the variable, so the probe supplies its default of 1; the second
    // entry plays a user's own setting of 6, which must survive.
    for (const char* chosen : {static_cast<const char*>(nullptr), "6"}) {
        ProcessEnvironment::changeProgramVariable(
            "GOMAXPROCS", chosen != nullptr ? std::optional<std::string_view>(chosen) : std::nullopt);
        seen.push_back(quickProbe(echoing, {"lfs", "version"}, {}).output);
    }
    // Restored before the comparison, and removed again if it was not set at the start.
    ProcessEnvironment::changeProgramVariable("GOMAXPROCS", previous);
    EXPECT_EQ(seen, (std::vector<std::string>{"C 1\n", "C 6\n"}));
}

// A probe still running from the work before, while a test sets variables up for the next: each new
// variable may move the list the probe is copying.
TEST(SystemGitDiscoveryTests, AProbeCopiesTheEnvironmentWhileItIsChanged) {
    const FileURL succeeding = url("/bin/true");
    // The prober clears this after its 50 runs, which ends the loop below; the changes thus go on
    // for as long as there are probes to disturb.
    std::atomic<bool> probing = true;
    std::thread prober([&] {
        for (int run = 0; run < 50; ++run) {
            EXPECT_TRUE(SystemGitDiscovery::runProbe(succeeding, {}, {}).succeeded);
        }
        probing = false;
    });
    constexpr int names = 40;
    // Goes through names 0 to 39 and removes all 40 after setting number 39. Without the removal,
    // later rounds would only replace existing values and no longer add variables, which is the
    // case under test.
    for (int change = 0; probing; change = (change + 1) % names) {
        ProcessEnvironment::changeProgramVariable("VANDREL_PROBE_TEST_" + std::to_string(change), "1");
        if (change == names - 1) {
            for (int name = 0; name < names; ++name) {
                ProcessEnvironment::changeProgramVariable("VANDREL_PROBE_TEST_" + std::to_string(name),
                                                          std::nullopt);
            }
        }
    }
    prober.join();
    // The loop above can stop in the middle of a round: if it ends after number 17, names 0 to 17
    // are still set. They are removed only after the join, when no probe runs any more.
    for (int name = 0; name < names; ++name) {
        ProcessEnvironment::changeProgramVariable("VANDREL_PROBE_TEST_" + std::to_string(name), std::nullopt);
    }
}

TEST(SystemGitDiscoveryTests, FindsTheInstalledGitWithItsLFS) {
    const FileURL installed = url("/usr/bin/git");
    // Only a missing Git skips the test. On a machine whose Git has no LFS, or is older than the
    // supported minimum, the expectations below fail.
    if (!SystemGitDiscovery::isExecutable(installed)) {
        GTEST_SKIP() << "no Git at /usr/bin/git";
    }
    const GitBackendDescriptor descriptor = SystemGitDiscovery::discover({installed});
    EXPECT_EQ(descriptor.kind, GitBackendKind::system);
    EXPECT_EQ(descriptor.executableURL, installed);
    EXPECT_GE(descriptor.version, GitBackendDescriptor::minimumSupportedVersion);
    EXPECT_TRUE(descriptor.capabilities.contains(GitCapability::lfs));
    EXPECT_EQ(descriptor.warning, std::nullopt);
}

TEST(SystemGitDiscoveryTests, VerifiesTheShippedToolsByTheirExactVersions) {
    struct Case {
        std::string name;
        std::string gitBody;
        std::string gitLFSBody;
        std::optional<std::string> diagnostic;
    };
    // This script exits with 1 for "lfs", which does not matter here: the shipped git-lfs is run
    // directly with "version", not through git.
    const std::string goodGit = gitScript("git version 2.55.0");
    // Only the first word, "git-lfs/3.7.1", is compared; the build details after it may differ.
    const std::string goodLFS = "echo 'git-lfs/3.7.1 (GitHub; linux amd64; go 1.24.4)'\n";
    // An absent diagnostic marks the accepted case. "3.7.10" begins with the expected "3.7.1" and
    // is still refused, because the whole word must match. The two failing scripts print the right
    // version first, so their exit status alone refuses them. A hang ends as an exception from the
    // probe and so reports a launch failure, not a version failure.
    const std::vector<Case> cases = {
        {"accepted", goodGit, goodLFS, std::nullopt},
        {"newer git", gitScript("git version 2.55.1"), goodLFS,
         "The embedded Git version could not be verified."},
        {"git fails", "echo 'git version 2.55.0'\nexit 1\n", goodLFS,
         "The embedded Git version could not be verified."},
        {"lfs with longer version", goodGit, "echo 'git-lfs/3.7.10'\n",
         "The embedded Git LFS version could not be verified."},
        {"lfs fails", goodGit, "echo 'git-lfs/3.7.1'\nexit 1\n",
         "The embedded Git LFS version could not be verified."},
        {"git hangs", "while :; do sleep 1; done\n", goodLFS,
         "The embedded Git tools could not be launched."},
        {"git cannot start", "", goodLFS, "The embedded Git tools could not be launched."},
    };
    for (const Case& testCase : cases) {
        const testing::TemporaryFolder folder;
        const FileURL git = writeScript(folder.path() / "git", testCase.gitBody);
        writeScript(folder.path() / "git-lfs", testCase.gitLFSBody);
        if (testCase.name == "git cannot start") {
            // Rewriting keeps the file's mode, so it still passes the file test and fails only
            // when it is started. An empty script would start and exit with 0, giving the version
            // diagnostic instead.
            std::ofstream(folder.path() / "git", std::ios::trunc) << "#!/nonexistent/interpreter\n";
        }

        const auto verify = [&] {
            return SystemGitDiscovery::verifyBundled(git, {}, SystemGitDiscovery::isExecutable, quickProbe);
        };
        if (!testCase.diagnostic) {
            EXPECT_EQ(verify(), GitBackendDescriptor::makeBundled(git)) << testCase.name;
            continue;
        }
        const auto issue = issueOf(verify);
        ASSERT_TRUE(issue.has_value()) << testCase.name;
        EXPECT_EQ(issue->kind(), Kind::bundledUnavailable) << testCase.name;
        EXPECT_EQ(issue->diagnostic(), testCase.diagnostic) << testCase.name;
        // The shipped Git has one fixed place, so its refusal lists no searched paths, unlike
        // those of discover.
        EXPECT_TRUE(issue->searchedPaths().empty()) << testCase.name;
    }
}

TEST(SystemGitDiscoveryTests, ReportsShippedToolsUnavailableWhenEitherIsMissing) {
    const testing::TemporaryFolder onlyGit;
    const FileURL git = writeScript(onlyGit.path() / "git", gitScript("git version 2.55.0"));
    const testing::TemporaryFolder onlyLFS;
    writeScript(onlyLFS.path() / "git-lfs", "echo 'git-lfs/3.7.1'\n");

    // Covers git without git-lfs, git-lfs without git, and the place derived from the running
    // program, here the test binary; the last relies on no tools lying there.
    for (const FileURL& shipped :
         {git, url(onlyLFS.path() / "git"), SystemGitDiscovery::bundledGitExecutableURL()}) {
        const auto issue = issueOf([&] { return SystemGitDiscovery::verifyBundled(shipped); });
        ASSERT_TRUE(issue.has_value()) << shipped.path();
        EXPECT_EQ(issue->kind(), Kind::bundledUnavailable);
        // Missing files are refused before any probe, so there is no diagnostic. That tells them
        // apart from tools that are present but fail verification.
        EXPECT_EQ(issue->diagnostic(), std::nullopt);
    }
    EXPECT_TRUE(SystemGitDiscovery::bundledGitExecutableURL().path().ends_with("/libexec/vandrel/git"));
}

} // namespace system_git_discovery_tests
} // namespace vandrel
