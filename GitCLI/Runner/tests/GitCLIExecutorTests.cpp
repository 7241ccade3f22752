#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Requests/RequestGuards.hpp"
#include "GitCLI/Requests/ResponseDecoding.hpp"
#include "GitCLI/Runner/AdmittedGitExecutor.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "GitCLI/Runner/GitRequestDispatch.hpp"
#include "GitCLI/Runner/tests/PreparationTestSupport.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Remotes/AutomaticFetchEnvironment.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/Stash/StashGitOperation.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace git_cli_executor_tests {

using namespace std::chrono_literals;
using testing::TemporaryRepository;

using preparation_testing::environmentOf;
using preparation_testing::executorFor;
using preparation_testing::gitOnPath;
using preparation_testing::systemGit;
using preparation_testing::url;

// A stand-in for git: a shell script in its own folder.
std::filesystem::path writeScript(const std::filesystem::path& folder, const std::string& body) {
    const std::filesystem::path script = folder / "fake-git";
    std::ofstream(script) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

bool processHasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.size() > nameEnd + 2 && line[nameEnd + 2] == 'Z';
}

pid_t waitForPidFile(const std::filesystem::path& file) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < giveUp) {
        std::ifstream stream(file);
        pid_t pid = 0;
        if (stream >> pid && pid > 0) {
            return pid;
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

TEST(GitCLIExecutorTests, StatusReadDecodesAndOperationStateIsReadWithoutGit) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked", "one\n", "First");
    repository.writeFile("tracked", "two\n");
    repository.writeFile("new file", "x\n");
    GitCLIExecutor executor = executorFor(repository);

    const GitResponse response =
        executor.execute(GitRequest::status(false), url(repository.path()), systemGit(), {});
    const auto* status = std::get_if<GitResponse::Status>(&response.value());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->status.branch.headName, "main");
    ASSERT_EQ(status->status.changes.size(), 2u);

    const GitResponse idle =
        executor.execute(GitRequest::operationState(), url(repository.path()), systemGit(), {});
    EXPECT_EQ(idle, GitResponse::operationState(RepositoryOperationState{RepositoryOperationState::Idle{}}));
    repository.git({"checkout", "-q", "-b", "topic"});
    repository.commitFile("tracked", "topic\n", "Topic");
    repository.checkout("main");
    repository.git({"checkout", "--", "tracked"});
    repository.commitFile("tracked", "main\n", "Main");
    EXPECT_FALSE(repository.tryGit({"merge", "topic"}).succeeded());
    const GitResponse merging =
        executor.execute(GitRequest::operationState(), url(repository.path()), systemGit(), {});
    EXPECT_EQ(merging,
              GitResponse::operationState(RepositoryOperationState{RepositoryOperationState::Merging{}}));
}

// Git takes a proxy and a certificate's protection from its environment as well as from its
// configuration: the automatic fetch's configuration ends with each such variable as the Git of the read
// had it, after Git's own entries. Others (an upper-case HTTP_PROXY, no_proxy) do not make Git ask the
// credential helpers, and a value that is no UTF-8 cannot be read safely.
TEST(GitCLIExecutorTests, TheAutomaticFetchConfigurationEndsWithTheHTTPVariablesOfGitsEnvironment) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.git({"config", "http.proxy", "http://configured.invalid:3128"});
    ProcessEnvironment environment = environmentOf(repository);
    for (const std::string_view name : AutomaticFetchEnvironment::proxyVariables) {
        environment.remove(name);
    }
    environment.set("https_proxy", "http://alice@proxy.invalid:3128");
    environment.set("GIT_SSL_CERT_PASSWORD_PROTECTED", "");
    environment.set("HTTP_PROXY", "http://other.invalid:3128");
    environment.set("no_proxy", "*");
    const auto read = [&] {
        return executorFor(environment)
            .execute(GitRequest::automaticFetchConfiguration(), url(repository.path()), systemGit(), {});
    };
    const GitResponse response = read();
    const auto* configuration = std::get_if<GitResponse::Configuration>(&response.value());
    ASSERT_NE(configuration, nullptr);
    const std::vector<GitConfigurationEntry>& entries = configuration->entries;
    const auto fromEnvironment =
        std::find_if(entries.begin(), entries.end(), [](const GitConfigurationEntry& entry) {
            return entry.origin == AutomaticFetchEnvironment::origin;
        });
    EXPECT_TRUE(std::any_of(entries.begin(), fromEnvironment,
                            [](const GitConfigurationEntry& entry) { return entry.key == "http.proxy"; }));
    const auto variable = [](std::string name, std::string value) {
        return GitConfigurationEntry{.key = std::move(name),
                                     .value = std::move(value),
                                     .scope = GitConfigurationEntry::Scope::unknown,
                                     .origin = std::string(AutomaticFetchEnvironment::origin)};
    };
    EXPECT_EQ(std::vector<GitConfigurationEntry>(fromEnvironment, entries.end()),
              (std::vector<GitConfigurationEntry>{variable("https_proxy", "http://alice@proxy.invalid:3128"),
                                                  variable("GIT_SSL_CERT_PASSWORD_PROTECTED", "")}));

    environment.set("all_proxy", "http://\xff.invalid:3128");
    try {
        (void)read();
        FAIL() << "a value that is no UTF-8 was read";
    } catch (const AutomaticFetchUnavailable& refusal) {
        EXPECT_EQ(refusal.reason, automaticFetchConfigurationReason);
    }
}

// Git looks for the working tree from the folder the read runs in, as from a shell standing there: up
// to its ceiling directories, and nothing at all for a folder outside any repository. A folder of a
// repository outside every working tree (a bare repository, the Git directory) is Git's own failure.
TEST(GitCLIExecutorTests, TheWorkingTreeTopIsLookedForFromTheFolderAndStopsAtGitsCeiling) {
    namespace fs = std::filesystem;
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("src/deep/a.txt", "a\n", "First");
    const fs::path linked = repository.addWorktree("linked", "topic");
    fs::create_directories(linked / "docs");
    const fs::path plain = repository.temporaryFolder() / "plain" / "sub";
    fs::create_directories(plain);
    const fs::path bare = repository.temporaryFolder() / "bare.git";
    repository.git({"init", "-q", "--bare", bare.string()});

    const ProcessEnvironment sandboxed = environmentOf(repository);
    // The sandbox's ceiling and the repository's own folder: from below it, Git never looks there.
    ProcessEnvironment ceiled = sandboxed;
    ceiled.set("GIT_CEILING_DIRECTORIES",
               repository.temporaryFolder().string() + ":" + repository.path().string());
    const auto top = [](const ProcessEnvironment& environment,
                        const fs::path& folder) -> std::optional<fs::path> {
        const GitResponse response =
            executorFor(environment).execute(GitRequest::workingTreeTop(), url(folder), systemGit(), {});
        const std::optional<FileURL>& directory =
            std::get<GitResponse::WorkingTreeTop>(response.value()).directory;
        if (!directory) {
            return std::nullopt;
        }
        return fs::path(directory->path()).parent_path();
    };
    struct Case {
        const char* name;
        const ProcessEnvironment& environment;
        fs::path folder;
        std::optional<fs::path> top;
    };
    const fs::path root = fs::canonical(repository.path());
    const std::vector<Case> cases{
        {"the top itself", sandboxed, repository.path(), root},
        {"a folder deep inside", sandboxed, repository.path() / "src" / "deep", root},
        {"a linked worktree's folder", sandboxed, linked / "docs", fs::canonical(linked)},
        {"a folder outside any repository", sandboxed, plain, std::nullopt},
        {"the top below the ceiling", ceiled, repository.path(), root},
        {"a folder whose repository is above the ceiling", ceiled, repository.path() / "src", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(top(test.environment, test.folder), test.top);
    }
    for (const fs::path& folder : {repository.gitDirectory(), bare}) {
        SCOPED_TRACE(folder.string());
        EXPECT_THROW((void)top(sandboxed, folder), GitCommandFailure);
    }
}

TEST(GitCLIExecutorTests, FailuresCarryTheExitStatusAndTheTrimmedRedactedMessage) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const GitRequest badRevision = GitRequest::recoveryObjectID(
        RecoveryObjectIDRequest::reference(GitReferenceName::make("refs/heads/missing").value()));
    try {
        static_cast<void>(
            executorFor(repository).execute(badRevision, url(repository.path()), systemGit(), {}));
        FAIL() << "a missing revision resolved";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request, badRevision);
        EXPECT_EQ(failure.exitCode, 128);
        EXPECT_EQ(failure.message, "fatal: Needed a single revision");
    }

    const testing::TemporaryFolder folder;
    struct Case {
        std::string script;
        std::optional<std::int32_t> exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"printf '\\n  fatal: unable to access https://ada:s3cret@example.com/r.git\\r\\n\\n' >&2; exit "
         "128\n",
         128, "fatal: unable to access https://<redacted>@example.com/r.git"},
        {"printf ' \\n\\t\\n' >&2; exit 1\n", 1, "Git command failed."},
        {"echo 'killed' >&2; kill -KILL $$\n", std::nullopt, "killed"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.script);
        const GitBackendDescriptor fake = systemGit(writeScript(folder.path(), testCase.script));
        try {
            static_cast<void>(
                executorFor(repository).execute(GitRequest::status(false), url(repository.path()), fake, {}));
            ADD_FAILURE() << "the run did not fail";
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.exitCode, testCase.exitCode);
            EXPECT_EQ(failure.message, testCase.message);
        }
    }
}

TEST(GitCLIExecutorTests, WorkBesideARequestRunsOnTheCallingThreadWhileGitRunsAndGitsFailureWins) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked", "one\n", "First");
    repository.writeFile("tracked", "two\n");
    const testing::TemporaryFolder folder;
    const std::string signal = (folder.path() / "go").string();
    // Git begins only once the work beside it has run, so that work ran while Git ran.
    const auto waitingGit = [&](const std::string& then) {
        return systemGit(
            writeScript(folder.path(), "while [ ! -e '" + signal + "' ]; do sleep 0.01; done\n" + then));
    };
    GitCLIExecutor executor = executorFor(repository);
    int calls = 0;
    std::thread::id ranOn;
    const GitCommandExecuting::BesideWork beside = [&](std::stop_token) {
        ++calls;
        ranOn = std::this_thread::get_id();
        std::ofstream{signal} << "";
    };

    const GitResponse response =
        executor.executeBeside(GitRequest::status(false), url(repository.path()),
                               waitingGit("exec '" + gitOnPath().string() + "' \"$@\"\n"), beside, {});
    EXPECT_EQ(response, executor.execute(GitRequest::status(false), url(repository.path()), systemGit(), {}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    std::filesystem::remove(signal);
    EXPECT_THROW(static_cast<void>(executor.executeBeside(GitRequest::status(false), url(repository.path()),
                                                          waitingGit("echo 'fatal: broken' >&2\nexit 128\n"),
                                                          beside, {})),
                 GitCommandFailure);
    EXPECT_EQ(calls, 2);

    // A request answered without Git still runs the work, once.
    static_cast<void>(executor.executeBeside(GitRequest::operationState(), url(repository.path()),
                                             systemGit(), beside, {}));
    EXPECT_EQ(calls, 3);
}

TEST(GitCLIExecutorTests, OutputOverTheCapEndsTheRunWithTheExactTextAndLeavesNoProcess) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder folder;
    // Ignores SIGTERM, so only the kill after the grace period ends it.
    const GitBackendDescriptor fake = systemGit(writeScript(
        folder.path(), "echo $$ > '" + (folder.path() / "pid").string() + "'\ntrap '' TERM\nexec yes\n"));
    try {
        static_cast<void>(executorFor(repository, 1000)
                              .execute(GitRequest::status(false), url(repository.path()), fake, {}));
        FAIL() << "the run did not fail";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessErrorKind::outputOverLimit);
        EXPECT_STREQ(error.what(), "The process's output exceeded the limit of 1000 bytes.");
    }
    const pid_t pid = waitForPidFile(folder.path() / "pid");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processHasEnded(pid));
}

// Keeps every sample the runner records.
class SampleLog : public PerformanceMeasuring {
public:
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        samples_.push_back(sample);
    }
    std::vector<PerformanceSample> samples() const {
        const std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> samples_;
};

TEST(GitCLIExecutorTests, EachGitProcessIsMeasuredOnceWithItsOutcome) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked", "one\n", "First");
    repository.writeFile("tracked", "two\n");
    const auto log = std::make_shared<SampleLog>();
    GitCLIExecutor executor = executorFor(repository);
    executor.performance = executor.performance.withProbe(
        PerformanceProbe{.recorder = log, .clock = &PerformanceProbe::uptimeClock});

    static_cast<void>(executor.execute(GitRequest::status(false), url(repository.path()), systemGit(), {}));
    const testing::TemporaryFolder folder;
    EXPECT_THROW(static_cast<void>(executor.execute(GitRequest::status(false), url(repository.path()),
                                                    systemGit(writeScript(folder.path(), "exit 3\n")), {})),
                 GitCommandFailure);
    EXPECT_THROW(static_cast<void>(executor.execute(GitRequest::status(false), url(repository.path()),
                                                    systemGit(folder.path() / "missing"), {})),
                 ProcessError);

    std::vector<PerformanceSample> samples;
    std::vector<PerformanceSample> parsing;
    for (const PerformanceSample& sample : log->samples()) {
        (sample.stage == PerformanceStage::parsing ? parsing : samples).push_back(sample);
    }
    // Only the accepted run's output is decoded, in its own span that counts the bytes it reads.
    ASSERT_EQ(parsing.size(), 2u);
    EXPECT_GT(parsing[0].counters.bytes(), 0);
    EXPECT_EQ(parsing[1].outcome, PerformanceOutcome::succeeded);
    ASSERT_EQ(samples.size(), 6u);
    const std::vector<PerformanceOutcome> outcomes = {PerformanceOutcome::succeeded,
                                                      PerformanceOutcome::failed, PerformanceOutcome::failed};
    for (std::size_t run = 0; run < outcomes.size(); ++run) {
        SCOPED_TRACE(run);
        const PerformanceSample& began = samples[2 * run];
        const PerformanceSample& ended = samples[2 * run + 1];
        EXPECT_EQ(began.stage, PerformanceStage::gitExecution);
        EXPECT_EQ(began.phase, PerformancePhase::began);
        EXPECT_EQ(ended.phase, PerformancePhase::ended);
        EXPECT_EQ(ended.intervalID, began.intervalID);
        EXPECT_EQ(ended.outcome, outcomes[run]);
    }
    // The successful run counts the status output it collected.
    EXPECT_GT(samples[1].counters.bytes(), 0);
    EXPECT_EQ(samples[3].counters.bytes(), 0);
}

TEST(GitCLIExecutorTests, AGitProcessRunForAnOperationIsMeasuredAsPartOfIt) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked", "one\n", "First");
    const auto runner = std::make_shared<GitCLIExecutor>(executorFor(repository));
    // As an isolated runtime runs it: the runner behind the admission.
    const auto admitted =
        std::make_shared<AdmittedGitExecutor>(runner, VandrelRepositoryAdmission::unrestricted());
    for (const std::shared_ptr<GitCommandExecuting>& executor :
         std::vector<std::shared_ptr<GitCommandExecuting>>{runner, admitted}) {
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(std::string(executor == runner ? "runner" : "admitted") +
                         (streamed ? " streamed" : ""));
            const auto log = std::make_shared<SampleLog>();
            const UUID correlation = UUID::random();
            const PerformanceBindings staging =
                PerformanceBindings{}
                    .withProbe(PerformanceProbe{.recorder = log, .clock = &PerformanceProbe::uptimeClock})
                    .withOperation(PerformanceOperation::staging)
                    .withCorrelationID(correlation);
            if (streamed) {
                EventStream<GitExecutionEvent> events = executor->eventsMeasured(
                    GitRequest::status(false), url(repository.path()), systemGit(), staging);
                while (events.next()) {
                }
            } else {
                static_cast<void>(executor->executeWithin(GitRequest::status(false), url(repository.path()),
                                                          systemGit(),
                                                          TaskContext{.stop = {}, .performance = staging}));
            }

            const std::vector<PerformanceSample> samples = log->samples();
            ASSERT_TRUE(std::ranges::any_of(samples, [](const PerformanceSample& sample) {
                return sample.stage == PerformanceStage::gitExecution;
            }));
            for (const PerformanceSample& sample : samples) {
                EXPECT_EQ(sample.operation, PerformanceOperation::staging);
                EXPECT_EQ(sample.correlationID, correlation);
            }
        }
    }
}

TEST(GitCLIExecutorTests, CancellationEndsAStubbornProcessGroupWithinTheGracePeriod) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder folder;
    const std::filesystem::path pidFile = folder.path() / "grandchild";
    // The grandchild holds both output pipes; the whole group ignores SIGTERM.
    const GitBackendDescriptor fake = systemGit(writeScript(
        folder.path(), "trap '' TERM\nsleep 30 &\necho $! > '" + pidFile.string() + "'\nwait\nwait\n"));
    GitCLIExecutor executor = executorFor(repository);
    std::stop_source stop;
    std::chrono::steady_clock::time_point cancelledAt;
    std::jthread canceller([&] {
        if (waitForPidFile(pidFile) > 0) {
            cancelledAt = std::chrono::steady_clock::now();
            stop.request_stop();
        }
    });
    EXPECT_THROW(static_cast<void>(executor.execute(GitRequest::status(false), url(repository.path()), fake,
                                                    stop.get_token())),
                 CancellationError);
    const auto elapsed = std::chrono::steady_clock::now() - cancelledAt;
    EXPECT_LT(elapsed, 3500ms);
    const pid_t grandchild = waitForPidFile(pidFile);
    ASSERT_GT(grandchild, 0);
    const auto giveUp = std::chrono::steady_clock::now() + 2s;
    while (!processHasEnded(grandchild) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(processHasEnded(grandchild));
    if (!processHasEnded(grandchild)) {
        ::kill(grandchild, SIGKILL);
    }
}

TEST(GitCLIExecutorTests, MessageFileExistsOnlyWhileGitRuns) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("file", "a\n", "First");
    const testing::TemporaryFolder messages;
    GitCLIExecutor executor = executorFor(repository);
    executor.configuration.temporaryMessageDirectoryURL = url(messages.path());
    const GitRequest request = GitRequest::command(RepositoryCommand::commit("ignored", false, std::nullopt));

    GitCommandSpecification commit = GitCommandSpecification::mutation({"commit", "--allow-empty"});
    commit.messageFileContents = "Message from the file\n\nBody\n";
    EXPECT_EQ(executor.runSpecification(request, commit, url(repository.path()), systemGit(), {}),
              GitResponse::completed());
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B"}), "Message from the file\n\nBody\n\n");
    EXPECT_TRUE(std::filesystem::is_empty(messages.path()));

    GitCommandSpecification failing = GitCommandSpecification::mutation({"commit", "--no-such-option"});
    failing.messageFileContents = "Never used\n";
    EXPECT_THROW(static_cast<void>(
                     executor.runSpecification(request, failing, url(repository.path()), systemGit(), {})),
                 GitCommandFailure);
    EXPECT_TRUE(std::filesystem::is_empty(messages.path()));

    // The editor program answers at once, so a command that opens an editor never waits on one.
    GitCommandSpecification amend = GitCommandSpecification::mutation({"commit", "--amend", "--allow-empty"});
    amend.editorPolicy = GitEditorPolicy::vandrel;
    EXPECT_EQ(executor.runSpecification(request, amend, url(repository.path()), systemGit(), {}),
              GitResponse::completed());
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s"}), "Message from the file\n");
}

TEST(GitCLIExecutorTests, LateCancellationDiscardsAReadButNeverACompletedCommand) {
    std::stop_source stop;
    stop.request_stop();
    const ProcessResult succeeded{.termination = {ProcessTermination::Exited{.status = 0}}};
    const GitRequest command = GitRequest::command(RepositoryCommand::commit("message", false, std::nullopt));
    EXPECT_EQ(GitCLIExecutor::completeRun(command, succeeded, stop.get_token()), GitResponse::completed());
    EXPECT_THROW(static_cast<void>(
                     GitCLIExecutor::completeRun(GitRequest::status(false), succeeded, stop.get_token())),
                 CancellationError);
}

TEST(GitCLIExecutorTests, PrivateIndexStepsAndLegacyStashCommandsAreRefused) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked", "one\n", "First");
    GitCLIExecutor executor = executorFor(repository);
    // Reading the repository's own index is a plain read.
    const GitResponse listing =
        executor.execute(GitRequest::stashOperation({StashGitOperation::IndexEntries{}}),
                         url(repository.path()), systemGit(), {});
    EXPECT_EQ(std::get<GitResponse::StashEntries>(listing.value()).entries.size(), 1u);
    try {
        static_cast<void>(executor.execute(GitRequest::stashOperation({StashGitOperation::PrivateIndex{
                                               {StashPrivateIndexCommand::WriteTree{}}}}),
                                           url(repository.path()), systemGit(), {}));
        FAIL() << "a stash step ran outside its private index";
    } catch (const GitCommandFailure& failure) {
        EXPECT_FALSE(failure.message.empty());
        EXPECT_EQ(failure.exitCode, std::nullopt);
    }
    try {
        static_cast<void>(executor.execute(GitRequest::command(RepositoryCommand::stashDrop(0)),
                                           url(repository.path()), systemGit(), {}));
        FAIL() << "a legacy stash command ran";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, legacyStashCommandMessage);
    }
}

TEST(GitCLIExecutorTests, MetadataRetryMakesExactlyTwoAttempts) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const GitConfigurationRepositoryContext context =
        GitConfigurationRepositoryContext::read(url(repository.path()));
    int attempts = 0;
    std::vector<bool> anchored;
    const auto churnUntil = [&](int succeedingAttempt) {
        return [&, succeedingAttempt](const std::optional<GitConfigurationRepositoryContext>& anchor) {
            ++attempts;
            anchored.push_back(anchor.has_value());
            if (attempts < succeedingAttempt) {
                throw GitConfigurationRead::MetadataChurn(context);
            }
            return GitResponse::completed();
        };
    };

    EXPECT_EQ(GitCLIExecutor::withMetadataRetry(churnUntil(2), {}), GitResponse::completed());
    EXPECT_EQ(anchored, (std::vector<bool>{false, true}));

    attempts = 0;
    anchored.clear();
    try {
        static_cast<void>(GitCLIExecutor::withMetadataRetry(churnUntil(3), {}));
        FAIL() << "two churns did not fail";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request, GitRequest::configuration());
        EXPECT_EQ(failure.message, repositoryMetadataConfigurationReadMessage);
        EXPECT_EQ(attempts, 2);
    }

    // A cancellation between the attempts wins over the metadata sentence.
    std::stop_source stop;
    attempts = 0;
    EXPECT_THROW(static_cast<void>(GitCLIExecutor::withMetadataRetry(
                     [&](const std::optional<GitConfigurationRepositoryContext>&) -> GitResponse {
                         ++attempts;
                         stop.request_stop();
                         throw GitConfigurationRead::MetadataChurn(context);
                     },
                     stop.get_token())),
                 CancellationError);
    EXPECT_EQ(attempts, 1);
}

// The value of `key` among a configuration read's entries; nothing when absent.
std::optional<std::string> configurationValue(const GitResponse& response, std::string_view key) {
    const auto* configuration = std::get_if<GitResponse::Configuration>(&response.value());
    if (configuration == nullptr) {
        return std::nullopt;
    }
    for (const GitConfigurationEntry& entry : configuration->entries) {
        if (entry.key == key) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// A repository lying inside another: once its own metadata is gone or unusable, Git would answer a
// configuration read from the repository around it. The read names the examined folders to Git and
// refuses instead.
TEST(GitCLIExecutorTests, AConfigurationReadIsAnsweredOnlyByTheRepositorysOwnMetadata) {
    struct Case {
        std::string_view name;
        std::function<void(const std::filesystem::path& dotGit)> damage;
    };
    const std::vector<Case> cases = {
        {"intact", [](const std::filesystem::path&) {}},
        {".git removed", [](const std::filesystem::path& dotGit) { std::filesystem::remove_all(dotGit); }},
        {".git swapped for an empty folder",
         [](const std::filesystem::path& dotGit) {
             std::filesystem::remove_all(dotGit);
             std::filesystem::create_directory(dotGit);
         }},
        {".git swapped for a file naming a missing folder",
         [](const std::filesystem::path& dotGit) {
             std::filesystem::remove_all(dotGit);
             std::ofstream(dotGit) << "gitdir: ../missing\n";
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TemporaryRepository outer = TemporaryRepository::create();
        outer.git({"config", "vandrel.which", "outer"});
        const std::filesystem::path inner = outer.path() / "inner";
        outer.git({"init", "-q", inner.string()});
        outer.git({"-C", inner.string(), "config", "vandrel.which", "inner"});
        testCase.damage(inner / ".git");
        GitCLIExecutor executor = executorFor(outer);

        std::optional<GitResponse> response;
        std::optional<GitCommandFailure> failure;
        try {
            response = executor.execute(GitRequest::configuration(), url(inner), systemGit(), {});
        } catch (const GitCommandFailure& thrown) {
            failure = thrown;
        }
        if (testCase.name == "intact") {
            ASSERT_TRUE(response.has_value()) << (failure ? failure->message : "");
            EXPECT_EQ(configurationValue(*response, "vandrel.which"), "inner");
            continue;
        }
        ASSERT_TRUE(failure.has_value()) << "answered with vandrel.which = "
                                         << configurationValue(*response, "vandrel.which").value_or("");
        EXPECT_EQ(failure->request, GitRequest::configuration());
        EXPECT_EQ(failure->exitCode, std::nullopt);
        EXPECT_EQ(failure->message, repositoryMetadataConfigurationReadMessage);
    }
}

// Git stands in for itself through a script that logs each command line and, during `config --list`,
// touches the Git directory the way a concurrent Git would: an entry made in it moves only its times,
// which earns the read one more attempt; rewriting HEAD changes a metadata file, which earns none.
TEST(GitCLIExecutorTests, AConfigurationReadDuringWhichTheMetadataChangesIsRetriedOnce) {
    struct Case {
        std::string_view name;
        std::string duringRead;
        std::optional<std::string> value;
        std::size_t configurationRuns;
    };
    const std::vector<Case> cases = {
        {"still", ":", "kept", 1},
        {"an entry made during the first read",
         "[ -e \"$MARK\" ] || { : > \"$MARK\"; : > \"$GITDIR/entry-$$\"; }", "kept", 2},
        {"an entry made during every read", ": > \"$GITDIR/entry-$$\"", std::nullopt, 2},
        {"HEAD rewritten",
         "cp \"$GITDIR/HEAD\" \"$GITDIR/HEAD.new\" && mv \"$GITDIR/HEAD.new\" \"$GITDIR/HEAD\"", std::nullopt,
         1},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TemporaryRepository repository = TemporaryRepository::create();
        repository.git({"config", "vandrel.which", "kept"});
        const std::filesystem::path log = repository.temporaryFolder() / "git.log";
        const std::filesystem::path script =
            writeScript(repository.temporaryFolder(),
                        "GITDIR='" + repository.gitDirectory().string() + "'\nMARK='" +
                            (repository.temporaryFolder() / "touched").string() + "'\necho \"$*\" >> '" +
                            log.string() + "'\ncase \" $* \" in *' config '*' --list '*) " +
                            testCase.duringRead + " ;; esac\nexec '" + gitOnPath().string() + "' \"$@\"\n");
        // Far in the past, so that an entry made at once still moves the folder's time.
        std::filesystem::last_write_time(repository.gitDirectory(),
                                         std::filesystem::file_time_type::clock::now() - 24h);
        GitCLIExecutor executor = executorFor(repository);

        std::optional<std::string> value;
        try {
            value = configurationValue(
                executor.execute(GitRequest::configuration(), url(repository.path()), systemGit(script), {}),
                "vandrel.which");
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.message, repositoryMetadataConfigurationReadMessage);
            EXPECT_EQ(failure.exitCode, std::nullopt);
        }
        EXPECT_EQ(value, testCase.value);

        std::ifstream lines(log);
        std::size_t configurationRuns = 0;
        const std::string prefix = "--git-dir=" + repository.gitDirectory().string() +
                                   " --work-tree=" + repository.path().string() + " config ";
        for (std::string line; std::getline(lines, line);) {
            if ((" " + line).find(" config ") != std::string::npos) {
                ++configurationRuns;
                EXPECT_TRUE(line.starts_with(prefix)) << line;
            }
        }
        EXPECT_EQ(configurationRuns, testCase.configurationRuns);
    }
}

TEST(GitCLIExecutorTests, GlobalWritesAskForALeaseOnTheFileGitWillEdit) {
    const testing::TemporaryFolder home;
    const GitUserEnvironment user = GitUserEnvironment::fromHome(home.path().string(), std::nullopt).value();
    ProcessEnvironment environment;
    EXPECT_EQ(globalConfigurationFileToEdit(environment, user), home.path() / ".gitconfig");
    std::filesystem::create_directories(home.path() / ".config" / "git");
    std::ofstream(home.path() / ".config" / "git" / "config") << "";
    EXPECT_EQ(globalConfigurationFileToEdit(environment, user), home.path() / ".config" / "git" / "config");
    std::ofstream(home.path() / ".gitconfig") << "";
    EXPECT_EQ(globalConfigurationFileToEdit(environment, user), home.path() / ".gitconfig");
    environment.set("GIT_CONFIG_GLOBAL", "/etc/other");
    EXPECT_EQ(globalConfigurationFileToEdit(environment, user), "/etc/other");
    for (const std::string refused : {"relative/config", "/dev/null", "/"}) {
        environment.set("GIT_CONFIG_GLOBAL", refused);
        EXPECT_THROW(static_cast<void>(globalConfigurationFileToEdit(environment, user)),
                     GitConfigurationWriteAccessIssue);
    }

    std::vector<FileURL> asked;
    GitCLIExecutor executor(
        GitCLIConfiguration{.userEnvironment = user},
        [&](const FileURL& file) {
            asked.push_back(file);
            return GitConfigurationWriteLease::make();
        },
        ProcessEnvironment());
    const GitRequest global = GitRequest::command(
        RepositoryCommand::setConfiguration("user.name", "Ada", ConfigurationScope::global));
    const auto lease = executor.acquireGlobalConfigurationLease(global, {});
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->file, home.path() / ".gitconfig");
    EXPECT_EQ(asked.size(), 1u);
    for (const GitRequest& local :
         {GitRequest::command(
              RepositoryCommand::setConfiguration("user.name", "Ada", ConfigurationScope::local)),
          GitRequest::command(RepositoryCommand::lfsInstall(true)), GitRequest::status(false)}) {
        EXPECT_FALSE(executor.acquireGlobalConfigurationLease(local, {}).has_value());
    }
    EXPECT_EQ(asked.size(), 1u);

    // Cancelled once granted: the lease is ended, not leaked.
    std::shared_ptr<GitConfigurationWriteLease> granted;
    GitCLIExecutor cancelling(
        GitCLIConfiguration{.userEnvironment = user},
        [&](const FileURL&) {
            granted = GitConfigurationWriteLease::make();
            return granted;
        },
        ProcessEnvironment());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(static_cast<void>(cancelling.acquireGlobalConfigurationLease(global, stop.get_token())),
                 CancellationError);
    ASSERT_NE(granted, nullptr);
    EXPECT_FALSE(granted->isActive());

    GitCLIExecutor isolated(
        GitCLIConfiguration{.isolatedGlobalConfigurationURL = url(home.path() / "isolated"),
                            .userEnvironment = user},
        [&](const FileURL&) { return GitConfigurationWriteLease::make(); }, ProcessEnvironment());
    EXPECT_THROW(static_cast<void>(isolated.acquireGlobalConfigurationLease(global, {})),
                 GitConfigurationWriteAccessIssue);
}

// A fetch of every branch of `endpoint` into refs/remotes/origin/.
GitRequest automaticFetchOf(const TemporaryRepository& repository, const std::string& endpoint,
                            std::string fingerprint = "fingerprint") {
    return GitRequest::automaticFetch(
        AutomaticFetchContext{.repositoryURL = url(repository.path()),
                              .commonGitDirectoryURL = url(repository.path() / ".git"),
                              .remote = remote("origin"),
                              .localReference = std::nullopt,
                              .upstreamReference = std::nullopt,
                              .endpoint = endpoint,
                              .fetchRefspecs = {"+refs/heads/*:refs/remotes/origin/*"},
                              .configurationFingerprint = std::move(fingerprint)});
}

struct StreamOutcome {
    std::vector<GitExecutionEvent> events;
    std::exception_ptr error;
};

StreamOutcome readAll(EventStream<GitExecutionEvent> stream) {
    StreamOutcome outcome;
    try {
        while (std::optional<GitExecutionEvent> event = stream.next()) {
            outcome.events.push_back(std::move(*event));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

std::vector<std::string> progressMessages(const std::vector<GitExecutionEvent>& events) {
    std::vector<std::string> messages;
    for (const GitExecutionEvent& event : events) {
        if (const auto* progress = std::get_if<GitExecutionEvent::Progress>(&event.value)) {
            messages.push_back(progress->message);
        }
    }
    return messages;
}

void waitUntilEnded(pid_t pid) {
    const auto giveUp = std::chrono::steady_clock::now() + 3s;
    while (!processHasEnded(pid) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(processHasEnded(pid));
    if (!processHasEnded(pid)) {
        ::kill(pid, SIGKILL);
    }
}

TEST(GitCLIExecutorStreamTests, FetchFromALocalRemoteStreamsProgressThenCompletes) {
    TemporaryRepository source = TemporaryRepository::create();
    source.commitFile("file", "content\n", "First");
    const TemporaryRepository bare = source.makeBareRemote();
    TemporaryRepository repository = TemporaryRepository::create();
    GitCLIExecutor executor = executorFor(repository);
    const GitRequest request = automaticFetchOf(repository, bare.path().string());

    const StreamOutcome outcome = readAll(executor.events(request, url(repository.path()), systemGit()));

    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    ASSERT_GE(outcome.events.size(), 3U);
    EXPECT_EQ(outcome.events.front(), GitExecutionEvent::started(request));
    EXPECT_EQ(outcome.events.back(), GitExecutionEvent::completed(GitResponse::completed()));
    EXPECT_FALSE(progressMessages(outcome.events).empty());
    EXPECT_EQ(repository.revParse("refs/remotes/origin/main"), source.headObjectID());
}

TEST(GitCLIExecutorStreamTests, StandardErrorBecomesRedactedProgressAndTheFailureMessage) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder folder;
    struct Case {
        std::string script;
        std::vector<std::string> progress;
        std::optional<std::int32_t> exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"printf 'Counting 1%%\\rCounting 2%%\\r\\n  \\nfatal: https://user:hunter2@example.com/r\\n' >&2\n"
         "exit 3\n",
         {"Counting 1%", "Counting 2%", "fatal: https://<redacted>@example.com/r"},
         3,
         "Counting 1%\nCounting 2%\nfatal: https://<redacted>@example.com/r"},
        {"exit 4\n", {}, 4, std::string(gitCommandFailedMessage)},
        {"echo dying >&2\nkill -9 $$\n", {"dying"}, std::nullopt, "dying"},
    };
    GitCLIExecutor executor = executorFor(repository);
    for (const Case& example : cases) {
        SCOPED_TRACE(example.script);
        const StreamOutcome outcome =
            readAll(executor.events(GitRequest::status(false), url(repository.path()),
                                    systemGit(writeScript(folder.path(), example.script))));
        ASSERT_FALSE(outcome.events.empty());
        EXPECT_EQ(outcome.events.front(), GitExecutionEvent::started(GitRequest::status(false)));
        const std::vector<std::string> progress = progressMessages(outcome.events);
        ASSERT_EQ(progress.size(), example.progress.size());
        for (std::size_t index = 0; index < progress.size(); ++index) {
            EXPECT_EQ(progress[index].find("hunter2"), std::string::npos);
            EXPECT_NE(progress[index].find(example.progress[index].substr(0, 8)), std::string::npos);
        }
        ASSERT_TRUE(outcome.error);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.exitCode, example.exitCode);
            EXPECT_EQ(failure.message.find("hunter2"), std::string::npos);
            std::string joined;
            for (const std::string& line : progress) {
                joined += (joined.empty() ? "" : "\n") + line;
            }
            EXPECT_EQ(failure.message, progress.empty() ? example.message : joined);
        }
    }
}

TEST(GitCLIExecutorStreamTests, RequestsWithoutAGitRunCompleteAndRefusalsEndTheStream) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("file", "a\n", "First");
    GitCLIExecutor executor = executorFor(repository);

    const StreamOutcome state =
        readAll(executor.events(GitRequest::operationState(), url(repository.path()), systemGit()));
    EXPECT_EQ(state.error, nullptr);
    EXPECT_EQ(state.events.size(), 2U);

    const StreamOutcome legacy = readAll(executor.events(GitRequest::command(RepositoryCommand::stashDrop(0)),
                                                         url(repository.path()), systemGit()));
    ASSERT_TRUE(legacy.error);
    EXPECT_EQ(legacy.events.size(), 1U);
    EXPECT_THROW(std::rethrow_exception(legacy.error), GitCommandFailure);

    const StreamOutcome refused = readAll(executor.events(automaticFetchOf(repository, "/srv/none.git", ""),
                                                          url(repository.path()), systemGit()));
    ASSERT_TRUE(refused.error);
    try {
        std::rethrow_exception(refused.error);
    } catch (const AutomaticFetchUnavailable& refusal) {
        EXPECT_EQ(refusal.reason, automaticFetchUnverifiedReason);
    }
}

TEST(GitCLIExecutorStreamTests, ALeavingReaderStopsTheWholeProcessGroup) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder folder;
    const std::filesystem::path pidFile = folder.path() / "grandchild";
    const GitBackendDescriptor fake =
        systemGit(writeScript(folder.path(), "trap '' TERM\nsleep 30 &\necho $! > '" + pidFile.string() +
                                                 "'\necho 'Receiving objects' >&2\nwait\nwait\n"));
    GitCLIExecutor executor = executorFor(repository);
    EventStream<GitExecutionEvent> stream =
        executor.events(automaticFetchOf(repository, "/srv/r.git"), url(repository.path()), fake);
    EXPECT_EQ(stream.next(), GitExecutionEvent::started(automaticFetchOf(repository, "/srv/r.git")));
    EXPECT_EQ(stream.next(), GitExecutionEvent::progress("Receiving objects"));
    const pid_t grandchild = waitForPidFile(pidFile);
    ASSERT_GT(grandchild, 0);
    const auto cancelledAt = std::chrono::steady_clock::now();
    stream.cancel();
    waitUntilEnded(grandchild);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 3500ms);
}

TEST(GitCLIExecutorStreamTests, AnAutomaticFetchPastItsTimeLimitFailsOnceGitIsGone) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder folder;
    const std::filesystem::path pidFile = folder.path() / "grandchild";
    const GitBackendDescriptor fake = systemGit(writeScript(
        folder.path(), "trap '' TERM\nsleep 30 &\necho $! > '" + pidFile.string() + "'\nwait\nwait\n"));
    GitCLIExecutor executor = executorFor(repository);
    executor.configuration.automaticFetchTimeout = 300ms;

    const auto started = std::chrono::steady_clock::now();
    try {
        static_cast<void>(
            executor.execute(automaticFetchOf(repository, "/srv/r.git"), url(repository.path()), fake, {}));
        FAIL() << "the fetch outlived its time limit";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure, GitCommandFailure(GitRequest::automaticFetchConfiguration(), std::nullopt,
                                             std::string(automaticFetchTimedOutMessage)));
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Git ignores the shut-down request, so the answer waits for the kill after the grace period.
    EXPECT_GE(elapsed, 2300ms);
    EXPECT_LT(elapsed, 6s);
    const pid_t grandchild = waitForPidFile(pidFile);
    ASSERT_GT(grandchild, 0);
    waitUntilEnded(grandchild);
}

TEST(GitCLIExecutorStreamTests, AnAutomaticFetchCancelledByItsCallerIsNotATimeOut) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder folder;
    const std::filesystem::path pidFile = folder.path() / "child";
    const GitBackendDescriptor fake =
        systemGit(writeScript(folder.path(), "echo $$ > '" + pidFile.string() + "'\nexec sleep 30\n"));
    GitCLIExecutor executor = executorFor(repository);
    std::stop_source stop;
    std::jthread canceller([&] {
        if (waitForPidFile(pidFile) > 0) {
            stop.request_stop();
        }
    });
    EXPECT_THROW(static_cast<void>(executor.execute(automaticFetchOf(repository, "/srv/r.git"),
                                                    url(repository.path()), fake, stop.get_token())),
                 CancellationError);
}

TEST(GitCLIExecutorCompareTests, CompareReadsAnswerFromARealRepository) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("file", "base\n", "Base");
    const std::string base = repository.headObjectID();
    repository.createBranch("feature");
    repository.commitFile("main-only", "m\n", "Main work");
    const std::string mainTip = repository.headObjectID();
    repository.checkout("feature");
    repository.commitFile("feature-one", "1\n", "Feature one");
    repository.commitFile("feature-two", "2\n", "Feature two");
    const std::string featureTip = repository.headObjectID();
    repository.createTag("v1", "HEAD", std::string("Annotated"));
    const std::string tagObject = repository.revParse("refs/tags/v1");
    repository.git({"checkout", "--orphan", "unrelated"});
    repository.commitFile("other", "o\n", "Unrelated root");
    const std::string unrelated = repository.headObjectID();

    GitCLIExecutor executor = executorFor(repository);
    const auto read = [&](CompareGitRead compare) {
        return executor.execute(GitRequest::compareRead(std::move(compare)), url(repository.path()),
                                systemGit(), {});
    };
    const auto id = [](const std::string& text) { return GitObjectID{text}; };
    const CompareRangeRequest range{.objectIDA = id(featureTip), .objectIDB = id(mainTip)};
    std::string upperMain = mainTip;
    std::transform(upperMain.begin(), upperMain.end(), upperMain.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });

    EXPECT_EQ(
        read({CompareGitRead::ResolveEndpoint{{CompareEndpoint::Reference{reference("refs/heads/main")}}}}),
        GitResponse::objectID(id(mainTip)));
    EXPECT_EQ(read({CompareGitRead::ResolveEndpoint{{CompareEndpoint::Commit{id(upperMain)}}}}),
              GitResponse::objectID(id(mainTip)));
    EXPECT_EQ(read({CompareGitRead::PeelCommit{id(tagObject)}}), GitResponse::objectID(id(featureTip)));
    EXPECT_EQ(read({CompareGitRead::MergeBases{range}}), GitResponse::objectIDs({id(base)}));
    // Git answers two histories without a common commit with status 1 and no output.
    EXPECT_EQ(read({CompareGitRead::MergeBases{{.objectIDA = id(unrelated), .objectIDB = id(mainTip)}}}),
              GitResponse::objectIDs({}));
    EXPECT_EQ(read({CompareGitRead::UniqueCount{range, CompareSide::a}}), GitResponse::count(2));
    EXPECT_EQ(read({CompareGitRead::UniqueCount{range, CompareSide::b}}), GitResponse::count(1));
    EXPECT_EQ(read({CompareGitRead::UniqueCommits{
                  {.range = range, .side = CompareSide::a, .skip = 1, .limit = 5}}}),
              GitResponse::compareCommits(
                  {{.objectID = id(repository.revParse("feature~1")), .subject = "Feature one"}}));
    const GitResponse overview = read({CompareGitRead::Overview{.from = id(base), .to = id(featureTip)}});
    ASSERT_TRUE(std::holds_alternative<GitResponse::DiffOverview>(overview.value()));

    // A refused read never reaches Git: Git's own complaint would differ.
    try {
        static_cast<void>(read({CompareGitRead::PeelCommit{id(mainTip.substr(1))}}));
        FAIL() << "a short object ID was read";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, compareReadMessage);
        EXPECT_EQ(failure.exitCode, std::nullopt);
    }
}

} // namespace git_cli_executor_tests
} // namespace vandrel

namespace vandrel {
namespace git_cli_executor_tests {

TEST(GitCLIExecutorTests, RawPreviewComparesBothSidesInAPrivateFolderThatIsGoneAfterwards) {
    TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder scratch;
    GitCLIExecutor executor = executorFor(repository);
    executor.configuration.temporaryMessageDirectoryURL = url(scratch.path());
    const auto side = [](std::string_view text) {
        return ByteBuffer{.bytes = std::vector<std::uint8_t>(text.begin(), text.end())};
    };
    const GitRequest request =
        GitRequest::filePreviewRaw(FilePreviewRawRequest{.before = side("<svg>\n<g/>\n</svg>\n"),
                                                         .after = side("<svg>\n<rect/>\n</svg>\n"),
                                                         .oldPath = RepositoryPath::fromBytes("image.svg"),
                                                         .newPath = RepositoryPath::fromBytes("image.svg"),
                                                         .oldMode = "100644",
                                                         .newMode = "100644",
                                                         .context = DiffContext{DiffContext::Lines{3}},
                                                         .whitespace = DiffWhitespacePolicy::visible});

    const GitResponse response = executor.execute(request, url(repository.path()), systemGit(), {});
    const auto* diff = std::get_if<GitResponse::Diff>(&response.value());
    ASSERT_NE(diff, nullptr) << response.caseName();
    ASSERT_EQ(diff->document.files.size(), 1u);
    EXPECT_NE(diff->document.rawText().find("+<rect/>"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

} // namespace git_cli_executor_tests
} // namespace vandrel

namespace vandrel {
namespace git_cli_executor_tests {

// The loose objects of the repository, as `git count-objects -v` counts them.
std::string looseObjectCount(const TemporaryRepository& repository) {
    const std::string counts = repository.git({"count-objects", "-v"});
    return counts.substr(0, counts.find('\n'));
}

// Whether Git can stage a conflict's result is learnt by letting it write the object, since some
// conversions fail only then; the object goes into a private folder that is gone once Git has answered,
// and the repository gains none, whether Git takes the bytes or refuses them.
TEST(GitCLIExecutorTests, ConflictResolutionCheckWritesItsObjectOutsideTheRepository) {
    struct Case {
        std::string name;
        std::string attributes;
        std::string path;
        std::string bytes;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"CRLF under automatic line endings", "* text=auto\n", "notes.txt", "ours\r\n", true},
        {"bytes that do not encode as UTF-16", "*.txt working-tree-encoding=UTF-16LE\n", "odd.txt",
         "\xFF"
         "AB",
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryRepository repository = TemporaryRepository::create();
        repository.commitFile(".gitattributes", test.attributes, "Attributes");
        const testing::TemporaryFolder scratch;
        GitCLIExecutor executor = executorFor(repository);
        executor.configuration.temporaryMessageDirectoryURL = url(scratch.path());
        const std::string before = looseObjectCount(repository);
        const GitRequest request = GitRequest::conflictResolutionObjectID(
            RepositoryPath::fromBytes(test.path),
            std::vector<std::uint8_t>(test.bytes.begin(), test.bytes.end()));

        if (test.accepted) {
            const GitResponse response = executor.execute(request, url(repository.path()), systemGit(), {});
            const auto* objectID = std::get_if<GitResponse::ObjectID>(&response.value());
            ASSERT_NE(objectID, nullptr) << response.caseName();
            EXPECT_EQ(
                objectID->objectID.rawValue.str() + "\n",
                repository.git({"-c", "core.safecrlf=false", "hash-object", "--path=" + test.path, "--stdin"},
                               test.bytes));
        } else {
            try {
                static_cast<void>(executor.execute(request, url(repository.path()), systemGit(), {}));
                FAIL() << "Git took bytes it cannot encode";
            } catch (const GitCommandFailure& failure) {
                EXPECT_TRUE(failure.exitCode.has_value()) << failure.message;
            }
        }
        EXPECT_EQ(looseObjectCount(repository), before);
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    }
}

} // namespace git_cli_executor_tests
} // namespace vandrel
