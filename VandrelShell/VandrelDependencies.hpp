#pragma once

#include "RepositoryEngine/Coordination/RepositoryLibraryAutomaticFetchService.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Library/RepositoryLauncherSummary.hpp"
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelDomain/Records/RepositoryRecoveryReceipt.hpp"
#include "VandrelDomain/Remotes/CloneRequest.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

class ActivityJournalReading;
class AutomaticFetchCoordinator;
class RecoveryArtifactCatalog;
class RepositorySession;

// The one record through which windows reach the engine and the application's services. Built once at
// start-up and copied into every window; the services it carries are shared. Every operation may be
// called from any thread, blocks until it is done (windows call it from a worker, never from the Qt
// thread), and reports failure by throwing. An optional facility the run lacks is an empty function.
struct VandrelDependencies {
    // (repository folder, whether it came from the repository's bookmark, per-repository Git override).
    using MakeSession = std::function<std::shared_ptr<RepositorySession>(
        const FileURL& repositoryURL, bool securityScoped, std::optional<GitBackendKind> backendOverride,
        std::stop_token stop)>;
    // Each progress line as Git reports it, from any thread, only while the clone runs.
    using CloneProgress = std::function<void(const std::string& line)>;
    using CloneRepository =
        std::function<FileURL(const CloneRequest& request, CloneProgress progress, std::stop_token stop)>;
    using ExternalTools = std::function<std::vector<ExternalToolTemplate>()>;
    using LaunchExternalTool = std::function<void(const ExternalToolTemplate& tool, const FileURL& targetURL,
                                                  const FileURL& repositoryURL)>;
    using ProbeRepository = std::function<RepositoryLauncherSummary(
        const FileURL& repositoryURL, std::optional<GitBackendKind> backendOverride, std::stop_token stop)>;
    // A probe of one lane of the library's probes, which runs them one after another on one thread: as
    // ProbeRepository, and `whileGitRuns` runs at most once before the probe returns, while the probe's
    // Git runs (not at all when the probe ends before its Git has started).
    using LaneProbe = std::function<RepositoryLauncherSummary(
        const FileURL& repositoryURL, std::optional<GitBackendKind> backendOverride, std::stop_token stop,
        const std::function<void()>& whileGitRuns)>;
    struct ProbeLane {
        // Makes the lane's Git ready for probes that ask for `backendOverride`, on the lane's thread
        // before its first probe, so that the first probe starts its Git at once. Never throws: a Git
        // that cannot be made ready is the first probe's failure.
        std::function<void(std::optional<GitBackendKind> backendOverride)> prepare;
        LaneProbe probe;
    };
    using BeginProbeLane = std::function<ProbeLane()>;
    // (a folder). The top of the working tree that holds the folder, as Git finds it looking from there
    // (within its ceiling directories and the file system it starts on); nothing when Git finds the
    // folder outside any repository. Throws the admission's, the Git resolution's or Git's own error
    // otherwise, such as for a bare repository or a folder inside a Git directory.
    using FindWorkingTreeTop =
        std::function<std::optional<FileURL>(const FileURL& folder, std::stop_token stop)>;
    // Throws GitInstallationIssue when no usable Git is found.
    using CheckGitInstallation =
        std::function<GitBackendDescriptor(std::optional<GitBackendKind> kind, std::stop_token stop)>;

    // (repository folder, per-repository Git override, the interval after which a fetch is due). The
    // library store chooses the interval; the result is the row's report.
    using AutomaticallyFetchLibraryRepository = std::function<RepositoryLibraryAutomaticFetchResult(
        const FileURL& repositoryURL, std::optional<GitBackendKind> backendOverride,
        std::chrono::duration<double> interval, std::stop_token stop)>;

    // (the record whose recovery artifact to restore, the name of a recovery branch to create, if any).
    // Writes an activity record of its own for the restore and finishes it with the outcome; throws
    // VandrelDependencyError when the run has no recovery service, and otherwise the admission's, the Git
    // resolution's or the recovery service's error unchanged.
    using RecoverActivity = std::function<RepositoryRecoveryReceipt(
        const RepositoryActivityRecord& record, const std::optional<std::string>& branchName,
        std::stop_token stop)>;

    // (the record whose restore is about to be confirmed). The refusal that restore would meet before it
    // changed anything (a deleted branch that exists again, say), or nothing when the checks pass.
    // Changes nothing and writes no activity record; throws as RecoverActivity does.
    using PreflightRecovery = std::function<std::optional<std::string>(const RepositoryActivityRecord& record,
                                                                       std::stop_token stop)>;
    // (the same record). The files a restore of discarded changes would write, and those it would leave
    // as they are; empty for other records. Changes nothing; throws as RecoverActivity does.
    using PlanRecovery =
        std::function<RecoveryRestorePlan(const RepositoryActivityRecord& record, std::stop_token stop)>;

    // A session made ahead of its window, with the window's first refresh begun on it.
    struct BegunSession {
        std::shared_ptr<RepositorySession> session;
        // Blocks until that first refresh has ended (its snapshot is then published), or `stop`.
        std::function<void(std::stop_token stop)> awaitFirstRefresh;
    };
    // (repository folder, per-repository Git override). Starts making the folder's session and its first
    // refresh at once, without waiting, for the window that opens the folder next.
    using BeginSession =
        std::function<void(const FileURL& repositoryURL, std::optional<GitBackendKind> backendOverride)>;
    // The session begun for the folder with the same override, taken once and waited for; nothing when
    // none was begun for them or its making failed (the window then makes its own and meets the failure
    // itself).
    using TakeBegunSession = std::function<std::optional<BegunSession>(
        const FileURL& repositoryURL, std::optional<GitBackendKind> backendOverride, std::stop_token stop)>;
    // Whether a session was begun for the folder with the same override and not taken yet, without
    // waiting for its making.
    using HasBegunSession =
        std::function<bool(const FileURL& repositoryURL, std::optional<GitBackendKind> backendOverride)>;
    // As `TakeBegunSession`, without waiting: the session begun for the folder when it is made already;
    // nothing (and it stays for a later take) while it is still being made.
    using TakeMadeBegunSession = std::function<std::optional<BegunSession>(
        const FileURL& repositoryURL, std::optional<GitBackendKind> backendOverride)>;

    MakeSession makeSession;
    // Empty: no session is made ahead of its window.
    BeginSession beginSession;
    TakeBegunSession takeBegunSession;
    HasBegunSession hasBegunSession;
    TakeMadeBegunSession takeMadeBegunSession;
    // Starts resolving the preferred Git at once, without waiting, for the first session made after it
    // (a launch calls it before building the windows whose sessions will need that Git). Empty: nothing
    // is resolved ahead.
    std::function<void()> beginGitResolution;
    CloneRepository cloneRepository;
    std::vector<GitBackendKind> availableBackendKinds;
    ExternalTools externalTools;
    // Empty: opening something in an external tool does nothing and says nothing.
    LaunchExternalTool launchExternalTool;
    // The process-wide coordinator; never null once composed.
    AutomaticFetchCoordinator* automaticFetchCoordinator = nullptr;
    ProbeRepository probeRepository;
    // As probeRepository, but the Git and its runner are made ready once for a lane (by its `prepare`, or
    // else at its first probe) and serve its next probes for a short while: the probes of one Refresh follow
    // each other within milliseconds, and looking at the Git's files again for each would cost every row. A
    // lane reports each result while its next probe's Git runs. Empty: every probe of a lane is a
    // probeRepository.
    BeginProbeLane beginProbeLane;
    // Asks the preferred Git, the one resolved ahead for the launch when there is one. Empty: a folder is
    // taken as it is named.
    FindWorkingTreeTop findWorkingTreeTop;
    AutomaticallyFetchLibraryRepository automaticallyFetchLibraryRepository;
    std::shared_ptr<ActivityJournalReading> activityJournal;
    // Empty: a window whose load failed for lack of Git shows the failure text, not the Git set-up.
    CheckGitInstallation checkGitInstallation;
    bool allowsSystemGit = true;
    // Null when no recovery folder could be had in this run.
    std::shared_ptr<RecoveryArtifactCatalog> recoveryCatalog;
    RecoverActivity recoverActivity;
    // Empty: a restore is confirmed without a check ahead of it.
    PreflightRecovery preflightRecovery;
    // Empty: the confirmation names no files.
    PlanRecovery planRecovery;
};

// A facility the running build does not have.
class VandrelDependencyError : public std::exception {
public:
    enum class Kind { repositoryProbeUnavailable, recoveryUnavailable };

    static constexpr std::string_view repositoryProbeUnavailableMessage =
        "Repository status preview is unavailable in this build.";
    static constexpr std::string_view recoveryUnavailableMessage = "Recovery is unavailable in this build.";

    explicit VandrelDependencyError(Kind kind) : kind(kind) {}
    const char* what() const noexcept override;

    Kind kind;
};

} // namespace vandrel
