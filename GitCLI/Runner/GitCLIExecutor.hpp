#pragma once

#include "GitCLI/Environment/GitConfigurationWriteLease.hpp"
#include "GitCLI/Environment/GitProcessEnvironment.hpp"
#include "GitCLI/Metadata/GitConfigurationRepositoryContext.hpp"
#include "GitCLI/Runner/GitCLIConfiguration.hpp"
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Process.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

namespace vandrel {

struct StashObjectPreparation;
struct TagCreationRequest;
struct LocalBranchDeletionTarget;

inline constexpr std::string_view repositoryMetadataOperationStateReadMessage =
    "The repository's Git metadata is missing, invalid or changed. Restore the repository and retry its "
    "operation-state read.";

// The Git runner: turns a GitRequest into one run of the git program (never through a shell) and its
// end into a GitResponse or a GitCommandFailure. Holds no state between calls but the environments it
// has made for Git, kept by what they were made of; any number of calls may run at once.
class GitCLIExecutor : public GitCommandExecuting {
public:
    // Asks for permission to write the global configuration file Git will edit; returns the lease or
    // throws (GitConfigurationWriteAccessIssue when refused).
    using ConfigurationWriteAccess =
        std::function<std::shared_ptr<GitConfigurationWriteLease>(const FileURL& file)>;

    // `inheritedEnvironment` is this program's environment, taken once: the program never changes its
    // own environment, so the snapshot stays true.
    explicit GitCLIExecutor(GitCLIConfiguration configuration,
                            ConfigurationWriteAccess configurationWriteAccess = {},
                            ProcessEnvironment inheritedEnvironment = ProcessEnvironment::capture());

    GitCLIConfiguration configuration;
    // Present only on the copies that stash and tag preparation make for their own sub-requests.
    GitPrivateStoreEnvironment privateStores;
    ConfigurationWriteAccess configurationWriteAccess;
    ProcessEnvironment inheritedEnvironment;
    // Where each Git process's span of stage `gitExecution` is recorded; the work that owns this
    // executor binds its probe and correlation here.
    PerformanceBindings performance;

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override;
    // As execute, with each Git process of the request (those of its preparations too) and the
    // decoding of its output measured under `performance` instead of this runner's own bindings.
    GitResponse executeMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                const GitBackendDescriptor& backend, const PerformanceBindings& performance,
                                std::stop_token stop) override;

    [[nodiscard]] EventStream<GitExecutionEvent> events(const GitRequest& request,
                                                        const std::optional<FileURL>& repositoryURL,
                                                        const GitBackendDescriptor& backend) override;
    [[nodiscard]] EventStream<GitExecutionEvent>
    eventsMeasured(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                   const GitBackendDescriptor& backend, const PerformanceBindings& performance) override;

    // `beside` runs on this thread as soon as the request's first Git process has started (after the
    // request when it runs no Git); the configuration reads, which may run twice, and automatic
    // fetches hand it to the pool as the default does.
    GitResponse executeBeside(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                              const GitBackendDescriptor& backend, const BesideWork& beside,
                              std::stop_token stop) override;

    // One request, with the repository metadata context a configuration read is anchored to;
    // `whileRunning`, when given, is called once the request's first Git process has started.
    GitResponse run(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                    const GitBackendDescriptor& backend,
                    const std::optional<GitConfigurationRepositoryContext>& anchor, std::stop_token stop,
                    const std::function<void()>* whileRunning = nullptr) const;

    // Receives each non-empty standard-error line of a streamed run, redacted and trimmed.
    using ProgressHandler = std::function<void(std::string_view line)>;

    // One request with Git's standard error reported line by line as it comes: the road of `events`.
    GitResponse performWithProgress(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                    const GitBackendDescriptor& backend, const ProgressHandler& onProgress,
                                    std::stop_token stop) const;

    // An automatic fetch raced against configuration.automaticFetchTimeout, counted on the boot-time
    // clock so that a suspended machine does not time Git out. At the time-out Git's process group is
    // torn down, and only once it is gone does the time-out failure leave.
    GitResponse runAutomaticFetch(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                                  const GitBackendDescriptor& backend, const ProgressHandler& onProgress,
                                  std::stop_token stop) const;

    // Decodes the output of an accepted run inside a span of stage `parsing`.
    GitResponse measuredDecodeResponse(const GitRequest& request, std::string_view standardOutput,
                                       std::stop_token stop) const;

    // How a finished process answers the request: decoded output, or a GitCommandFailure with Git's
    // standard error redacted and trimmed. A cancellation that arrived while Git ran discards a read,
    // but never a command Git carried out.
    static GitResponse completeRun(const GitRequest& request, const ProcessResult& result,
                                   std::stop_token stop);
    // Throws unless the finished process answers the request: GitCommandFailure with the exit status
    // and Git's standard error redacted and trimmed; for a read whose caller cancelled meanwhile,
    // CancellationError.
    static void checkCompletion(const GitRequest& request, const ProcessResult& result, std::stop_token stop);
    // Whether Git's exit status is a regular answer to the request.
    static bool acceptsResult(const GitRequest& request, const ProcessResult& result);

    // Runs `operation(anchor)` with no anchor; when the repository's metadata churned during it, once
    // more anchored to the state before. A second churn fails with the configuration-read sentence.
    template <class Operation>
    static auto withMetadataRetry(Operation&& operation, std::stop_token stop);

    struct GlobalConfigurationLease {
        std::filesystem::path file;
        std::shared_ptr<GitConfigurationWriteLease> lease;
    };
    // The lease for the two commands that write the user's global configuration; nothing for every
    // other request, and for those two when the runner has no write access to ask.
    std::optional<GlobalConfigurationLease> acquireGlobalConfigurationLease(const GitRequest& request,
                                                                            std::stop_token stop) const;

    // The repository's metadata context as Git confirms it: read from the files, required to share its
    // identity with `anchor` when one is given, its Git directory compared with the one Git finds for
    // the folder, and read again to be sure nothing moved meanwhile. Throws the metadata failure,
    // GitConfigurationRead::MetadataChurn when only folder times moved, or Git's own failure.
    GitConfigurationRepositoryContext
    readVerifiedContext(const std::optional<FileURL>& repositoryURL, const GitBackendDescriptor& backend,
                        const std::optional<GitConfigurationRepositoryContext>& anchor,
                        std::stop_token stop) const;

    // The operation in progress, read from the marker files between two equal metadata contexts.
    static std::optional<RepositoryOperationContext>
    readAnchoredContext(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        std::stop_token stop);

    // One Git process for `invocation`, answered as `request`: what run does once the command line
    // is known. For the command lines that are built elsewhere.
    GitResponse runSpecification(const GitRequest& request, const GitCommandSpecification& invocation,
                                 const std::optional<FileURL>& repositoryURL,
                                 const GitBackendDescriptor& backend, std::stop_token stop) const;

    // Turns Git's standard output into the answer, or throws GitCommandFailure.
    using OutputDecoder = std::function<GitResponse(std::string_view standardOutput)>;
    // As above, with the output read by `decode` instead of the request's own decoding.
    GitResponse runSpecification(const GitRequest& request, const GitCommandSpecification& invocation,
                                 const std::optional<FileURL>& repositoryURL,
                                 const GitBackendDescriptor& backend, const OutputDecoder& decode,
                                 std::stop_token stop) const;

    // Deletes the reviewed branch only while it still points at the reviewed tip, then removes its
    // configuration section; a missing section is no failure.
    GitResponse deleteVerifiedBranch(const GitRequest& request, const LocalBranchDeletionTarget& target,
                                     const std::optional<FileURL>& repositoryURL,
                                     const GitBackendDescriptor& backend, std::stop_token stop) const;

    // The Unstage run with its index lines: each path's HEAD entry, read from Git just before.
    GitCommandSpecification withStagedEntriesRestored(const GitRequest& request,
                                                      GitCommandSpecification invocation,
                                                      const std::vector<RepositoryPath>& paths,
                                                      const std::optional<FileURL>& repositoryURL,
                                                      const GitBackendDescriptor& backend,
                                                      std::stop_token stop) const;

    // The side files of one run that its command line or environment names.
    struct RunFiles {
        std::optional<std::filesystem::path> messageFile{};
        std::optional<std::filesystem::path> previewDirectory{};
        std::optional<std::filesystem::path> leasedGlobalConfigurationFile{};
        const GitConfigurationRepositoryContext* verifiedContext = nullptr;
    };
    // The process of one Git run of `invocation` for `request`, as every run starts it: this runner's
    // Git in the repository's folder, the Git environment, the output limits of the request, a process
    // group of its own. Throws GitCommandFailure when the environment cannot be made.
    ProcessLaunch processLaunch(const GitRequest& request, const GitCommandSpecification& invocation,
                                const std::optional<FileURL>& repositoryURL,
                                const GitBackendDescriptor& backend, const RunFiles& files) const;

    // A cursor that keeps one `git log` of the scope running between pages, holding Git on a full
    // pipe while no page is asked for; it runs with this runner's environment and performance
    // bindings, as copied now.
    [[nodiscard]] std::unique_ptr<HistoryCursor>
    openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                      const std::optional<FileURL>& repositoryURL,
                      const GitBackendDescriptor& backend) override;

    // Builds a stash's index, untracked-files and stash commits in a private index on a private copy
    // of this runner, so that the repository's index, working tree and references stay untouched;
    // answers `stashObjects`. The private index is removed on every way out.
    GitResponse prepareStashObjects(const StashObjectPreparation& preparation,
                                    const std::optional<FileURL>& repositoryURL,
                                    const GitBackendDescriptor& backend, std::stop_token stop) const;

    // Lets Git create the tag inside a private tag object store, so that the tag object lands in the
    // repository's object database while the reference and every hook stay out of the repository;
    // answers with the tag as Git reports it. The store is removed on every way out.
    GitResponse prepareTagObject(const TagCreationRequest& request,
                                 const std::optional<FileURL>& repositoryURL,
                                 const GitBackendDescriptor& backend, std::stop_token stop) const;

private:
    GitResponse
    runGitProcess(const GitRequest& request, const GitCommandSpecification& invocation,
                  const std::optional<FileURL>& repositoryURL, const GitBackendDescriptor& backend,
                  const std::optional<GlobalConfigurationLease>& lease, const OutputDecoder* decode,
                  const ProgressHandler* onProgress, std::stop_token stop,
                  std::optional<std::filesystem::path> previewDirectory = std::nullopt,
                  const std::function<void()>* whileRunning = nullptr,
                  std::optional<GitConfigurationRepositoryContext> verifiedContext = std::nullopt) const;
    // The request's runs one after another, stopping at the first that fails; the last one answers.
    // The lease, when held, covers them all and ends however they end.
    GitResponse
    runGitProcesses(const GitRequest& request, const std::vector<GitCommandSpecification>& invocations,
                    const std::optional<FileURL>& repositoryURL, const GitBackendDescriptor& backend,
                    const std::optional<GlobalConfigurationLease>& lease, const ProgressHandler* onProgress,
                    std::stop_token stop, const std::function<void()>* whileRunning = nullptr) const;
    void eventTaskBody(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                       const GitBackendDescriptor& backend, EventStreamWriter<GitExecutionEvent>& writer,
                       std::stop_token stop) const;

    // Shared with this runner's copies: an environment is kept by all it was made of, whichever copy
    // made it.
    std::shared_ptr<GitEnvironmentMemo> environments_ = std::make_shared<GitEnvironmentMemo>();
};

// The global configuration file Git would write: GIT_CONFIG_GLOBAL when set (absolute, neither "/" nor
// "/dev/null", else refused), else ~/.gitconfig when something is there, else the XDG file when
// something is there, else ~/.gitconfig.
std::filesystem::path globalConfigurationFileToEdit(const ProcessEnvironment& environment,
                                                    const GitUserEnvironment& userEnvironment);

template <class Operation>
auto GitCLIExecutor::withMetadataRetry(Operation&& operation, std::stop_token stop) {
    throwIfStopRequested(stop);
    std::optional<GitConfigurationRepositoryContext> anchor;
    try {
        auto response = operation(std::optional<GitConfigurationRepositoryContext>());
        throwIfStopRequested(stop);
        return response;
    } catch (const GitConfigurationRead::MetadataChurn& churn) {
        anchor = churn.anchor;
    }
    throwIfStopRequested(stop);
    try {
        auto response = operation(anchor);
        throwIfStopRequested(stop);
        return response;
    } catch (const GitConfigurationRead::MetadataChurn&) {
        throwIfStopRequested(stop);
        throwRepositoryMetadataFailure();
    }
}

} // namespace vandrel
