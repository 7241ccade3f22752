#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Session/RefreshAssembly.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace refresh_assembly_tests {

using namespace std::chrono_literals;
using enum RepositoryRefreshComponent;
using testing::TemporaryRepository;

// --- builders ---------------------------------------------------------------------------------------

GitObjectID objectID(char digit) {
    return GitObjectID{std::string(40, digit)};
}

BranchState branchState(std::optional<std::string> headName, std::optional<GitObjectID> id) {
    return BranchState{.headName = std::move(headName),
                       .objectID = std::move(id),
                       .upstreamName = std::nullopt,
                       .aheadCount = 0,
                       .behindCount = 0,
                       .upstreamComparison = std::nullopt};
}

RepositoryStatus statusOn(std::optional<std::string> headName, std::optional<GitObjectID> id) {
    return RepositoryStatus{.branch = branchState(std::move(headName), std::move(id)), .changes = {}};
}

GitReference localBranch(std::string_view name, GitObjectID id, std::int64_t aheadCount = 0) {
    return GitReference{.fullName = "refs/heads/" + std::string(name),
                        .shortName = std::string(name),
                        .objectID = std::move(id),
                        .upstream = std::nullopt,
                        .symbolicTarget = std::nullopt,
                        .kind = GitReferenceKind::localBranch,
                        .sync = BranchSyncMetadata::make(BranchUpstreamState::none(), std::nullopt,
                                                         aheadCount, 0, std::nullopt, std::nullopt)};
}

CommitSummary commit(char digit, std::string subject = "commit") {
    return CommitSummary::make(objectID(digit), {}, "Author", "author@vandrel.invalid",
                               Date::fromUnixSeconds(0), {}, std::move(subject), SignatureStatus::unknown);
}

RepositorySnapshot snapshotOnMain() {
    RepositorySnapshot snapshot =
        RepositorySnapshot::starting(FileURL::fromPath("/tmp/repository").value(), Date::fromUnixSeconds(10));
    snapshot.generation = 4;
    snapshot.hasLoadedStatus = true;
    snapshot.status = statusOn("main", objectID('a'));
    snapshot.references = {localBranch("main", objectID('a'))};
    snapshot.history = {commit('a')};
    return snapshot;
}

RefreshComponents components(std::initializer_list<RepositoryRefreshComponent> list) {
    return RefreshComponents(list);
}

std::vector<RepositoryRefreshComponent> inOrder(const RefreshComponents& set) {
    std::vector<RepositoryRefreshComponent> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

const RefreshPart* partFor(const std::vector<RefreshPart>& parts, RepositoryRefreshComponent component) {
    const auto found = std::find_if(parts.begin(), parts.end(),
                                    [&](const RefreshPart& part) { return part.component() == component; });
    return found == parts.end() ? nullptr : &*found;
}

std::string failureMessage(const RefreshPart* part) {
    if (!part) {
        return "<no part>";
    }
    const auto* failure = std::get_if<RefreshPart::Failure>(&part->value);
    return failure ? failure->message : "<success>";
}

// --- pure steps -------------------------------------------------------------------------------------

TEST(RefreshAssemblyTests, HeadIdentityComparesNameObjectAndDetachedState) {
    struct Case {
        const char* name;
        BranchState previous;
        BranchState current;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"same branch and commit", branchState("main", objectID('a')), branchState("main", objectID('a')),
         false},
        {"commit moved", branchState("main", objectID('a')), branchState("main", objectID('b')), true},
        {"first commit on an unborn branch", branchState("main", std::nullopt),
         branchState("main", objectID('a')), true},
        {"other branch, same commit", branchState("main", objectID('a')), branchState("other", objectID('a')),
         true},
        {"detached at the same commit", branchState("main", objectID('a')),
         branchState(std::string(BranchState::detachedHeadName), objectID('a')), true},
        {"branch line appeared", branchState(std::nullopt, objectID('a')), branchState("main", objectID('a')),
         true},
        {"ahead count alone", branchState("main", objectID('a')),
         [] {
             BranchState state = branchState("main", objectID('a'));
             state.aheadCount = 3;
             return state;
         }(),
         false},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(headIdentityChanged(testCase.previous, testCase.current), testCase.changed)
            << testCase.name;
    }
}

TEST(RefreshAssemblyTests, FollowUpReadsWhatMovedAndNothingReadAlready) {
    const RepositorySnapshot current = snapshotOnMain();
    const RefreshPart movedHEAD =
        RefreshPart::success(status, GitResponse::status(statusOn("main", objectID('b'))));
    const RefreshPart sameHEAD =
        RefreshPart::success(status, GitResponse::status(statusOn("main", objectID('a'))));
    const RefreshPart aheadReferences =
        RefreshPart::success(references, GitResponse::references({localBranch("main", objectID('a'), 1)}));
    const RefreshPart sameReferences =
        RefreshPart::success(references, GitResponse::references(current.references));
    struct Case {
        const char* name;
        std::vector<RefreshPart> firstPass;
        RefreshComponents readSet;
        bool librarySync;
        bool headChanged;
        std::vector<RepositoryRefreshComponent> followUp;
    };
    const std::vector<Case> cases = {
        {"moved HEAD, status only",
         {movedHEAD},
         components({status}),
         false,
         true,
         {references, history, operation}},
        {"moved HEAD with references and history read",
         {movedHEAD, aheadReferences},
         components({status, references, history}),
         false,
         true,
         {operation}},
        {"moved HEAD in a library-sync session",
         {movedHEAD},
         components({status}),
         true,
         true,
         {references, operation}},
        {"same HEAD, changed references",
         {sameHEAD, aheadReferences},
         components({status, references}),
         false,
         false,
         {history}},
        {"same HEAD, changed references, history read",
         {aheadReferences},
         components({references, history}),
         false,
         false,
         {}},
        {"changed references in a library-sync session",
         {aheadReferences},
         components({references}),
         true,
         false,
         {}},
        {"nothing moved", {sameHEAD, sameReferences}, components({status, references}), false, false, {}},
        {"status read failed",
         {RefreshPart::failure(status, "status failed")},
         components({status}),
         false,
         false,
         {}},
    };
    for (const Case& testCase : cases) {
        const RefreshFollowUp followUp =
            decideRefreshFollowUp(testCase.firstPass, current, testCase.readSet, testCase.librarySync);
        EXPECT_EQ(followUp.headIdentityChanged, testCase.headChanged) << testCase.name;
        EXPECT_EQ(inOrder(followUp.components), testCase.followUp) << testCase.name;
    }
}

TEST(RefreshAssemblyTests, LibrarySyncAndConfigurationNarrowWhatIsRead) {
    EXPECT_TRUE(refreshComponentsFor(components({history, stashes, lfs, submodules}), true).empty());
    EXPECT_EQ(
        inOrder(refreshComponentsFor(components({status, history, remotes, operation, configuration}), true)),
        (std::vector{status, remotes, operation}));
    EXPECT_EQ(inOrder(refreshComponentsFor(components({history, configuration}), false)),
              (std::vector{history, configuration}));
    EXPECT_TRUE(refreshReadSet(components({configuration})).empty());
    EXPECT_EQ(inOrder(refreshReadSet(components({status, configuration}))), (std::vector{status}));
}

TEST(RefreshAssemblyTests, HistoryLimitNeverLoadsFewerCommitsThanShown) {
    for (const auto& [loaded, limit] :
         std::vector<std::pair<std::size_t, std::int64_t>>{{0, 200}, {12, 200}, {200, 200}, {350, 350}}) {
        RepositorySnapshot snapshot = snapshotOnMain();
        snapshot.history = std::vector<CommitSummary>(loaded, commit('c'));
        EXPECT_EQ(refreshHistoryLimit(snapshot), limit) << loaded;
    }
}

TEST(RefreshAssemblyTests, MergeReplacesReadFieldsAndKeepsTheRest) {
    const RepositorySnapshot current = snapshotOnMain();
    const RepositoryOperationContext merging{.kind = RepositoryOperationKind::merge,
                                             .phase = RepositoryOperationContextPhase::paused,
                                             .origin = RepositoryOperationOrigin::external,
                                             .branchReference = reference("refs/heads/main"),
                                             .originalHEAD = objectID('a'),
                                             .targetReference = std::nullopt,
                                             .targetObjectID = objectID('b'),
                                             .currentCommitObjectID = std::nullopt,
                                             .currentCommitSubject = std::nullopt,
                                             .step = std::nullopt,
                                             .total = std::nullopt,
                                             .merge = std::nullopt};
    const std::vector<RefreshPart> parts = {
        RefreshPart::success(status, GitResponse::status(statusOn("main", objectID('b')))),
        RefreshPart::success(references, GitResponse::references({localBranch("main", objectID('b'))})),
        RefreshPart::success(history, GitResponse::history({commit('b'), commit('a')})),
        RefreshPart::success(remotes, GitResponse::remotes({})),
        RefreshPart::success(operation, GitResponse::operationContext(merging)),
        RefreshPart::failure(stashes, "stashes failed"),
    };
    const HistoryScope scope = HistoryScope::head();
    const RefreshWorkingCopy merged = mergeRefreshParts(current, parts, scope, true);

    EXPECT_EQ(merged.snapshot.status, statusOn("main", objectID('b')));
    EXPECT_EQ(merged.snapshot.hasLoadedStatus, true);
    EXPECT_EQ(merged.snapshot.references, (std::vector{localBranch("main", objectID('b'))}));
    EXPECT_TRUE(merged.referencesMerged);
    EXPECT_EQ(merged.snapshot.historyScope, scope);
    EXPECT_EQ(merged.snapshot.history.size(), 2u);
    EXPECT_EQ(merged.snapshot.operationContext, merging);
    EXPECT_EQ(merged.snapshot.stashes, current.stashes);
    EXPECT_EQ(merged.snapshot.generation, current.generation);
    EXPECT_EQ(inOrder(merged.successfulComponents),
              (std::vector{status, references, history, remotes, operation}));
    EXPECT_EQ(merged.failures, (std::vector<RepositoryRefreshFailure>{{stashes, "stashes failed"}}));

    // An operation read that finds nothing clears the context; a failed one keeps it.
    RepositorySnapshot withOperation = current;
    withOperation.operationContext = merging;
    const RefreshWorkingCopy cleared = mergeRefreshParts(
        withOperation, {RefreshPart::success(operation, GitResponse::operationContext(std::nullopt))}, scope,
        true);
    EXPECT_EQ(cleared.snapshot.operationContext, std::nullopt);
    EXPECT_TRUE(operationReadClearsMergeActivity(cleared));
    const RefreshWorkingCopy kept =
        mergeRefreshParts(withOperation, {RefreshPart::failure(operation, "unreadable")}, scope, true);
    EXPECT_EQ(kept.snapshot.operationContext, merging);
    EXPECT_FALSE(operationReadClearsMergeActivity(kept));
}

TEST(RefreshAssemblyTests, HistoryOfALeftScopeIsDroppedWithoutTrace) {
    const RepositorySnapshot current = snapshotOnMain();
    for (const RefreshPart& part : {RefreshPart::success(history, GitResponse::history({commit('z')})),
                                    RefreshPart::failure(history, "history failed")}) {
        const RefreshWorkingCopy merged =
            mergeRefreshParts(current, {part}, HistoryScope::reference(reference("refs/heads/other")), false);
        EXPECT_EQ(merged.snapshot.history, current.history);
        EXPECT_EQ(merged.snapshot.historyScope, current.historyScope);
        EXPECT_TRUE(merged.successfulComponents.empty());
        EXPECT_TRUE(merged.failures.empty());
    }
}

TEST(RefreshAssemblyTests, StatusIsLoadedWhenReadOrWhenTheSnapshotCameFromARead) {
    struct Case {
        std::optional<bool> recorded;
        std::uint64_t generation;
        bool statusRead;
        bool loaded;
    };
    for (const Case& testCase : std::vector<Case>{{std::nullopt, 0, false, false},
                                                  {std::nullopt, 3, false, true},
                                                  {std::nullopt, 0, true, true},
                                                  {false, 3, false, false},
                                                  {true, 0, false, true}}) {
        RepositorySnapshot current = snapshotOnMain();
        current.hasLoadedStatus = testCase.recorded;
        current.generation = testCase.generation;
        std::vector<RefreshPart> parts;
        if (testCase.statusRead) {
            parts.push_back(RefreshPart::success(status, GitResponse::status(current.status)));
        }
        const RefreshWorkingCopy merged = mergeRefreshParts(current, parts, HistoryScope::head(), true);
        EXPECT_EQ(merged.snapshot.hasLoadedStatus, std::optional<bool>(testCase.loaded))
            << testCase.generation << " " << testCase.statusRead;
    }
}

TEST(RefreshAssemblyTests, FallbackOnlyWhenTheScopedReferenceIsGoneFromMergedReferences) {
    const HistoryScope gone = HistoryScope::reference(reference("refs/heads/gone"));
    const HistoryScope present = HistoryScope::reference(reference("refs/heads/main"));
    RefreshWorkingCopy merged = mergeRefreshParts(
        snapshotOnMain(),
        {RefreshPart::success(references, GitResponse::references({localBranch("main", objectID('a'))}))},
        gone, true);
    RefreshWorkingCopy emptyReferences = mergeRefreshParts(
        snapshotOnMain(), {RefreshPart::success(references, GitResponse::references({}))}, present, true);
    const RefreshWorkingCopy notMerged = mergeRefreshParts(snapshotOnMain(), {}, gone, true);

    EXPECT_TRUE(needsHistoryFallback(merged, gone, true));
    EXPECT_TRUE(needsHistoryFallback(emptyReferences, present, true));
    EXPECT_FALSE(needsHistoryFallback(merged, present, true));
    EXPECT_FALSE(needsHistoryFallback(merged, gone, false));
    EXPECT_FALSE(needsHistoryFallback(notMerged, gone, true));
    EXPECT_FALSE(needsHistoryFallback(merged, HistoryScope::allHistory(), true));
    EXPECT_FALSE(needsHistoryFallback(merged, HistoryScope::head(), true));
}

TEST(RefreshAssemblyTests, FallbackResultReplacesEveryHistoryFailure) {
    const HistoryScope gone = HistoryScope::reference(reference("refs/heads/gone"));
    const std::vector<RefreshPart> parts = {RefreshPart::failure(history, "bad revision"),
                                            RefreshPart::failure(status, "status failed")};

    RefreshWorkingCopy succeeded = mergeRefreshParts(snapshotOnMain(), parts, gone, true);
    EXPECT_TRUE(applyHistoryFallback(succeeded, {std::vector{commit('f')}}));
    EXPECT_EQ(succeeded.snapshot.historyScope, HistoryScope::allHistory());
    EXPECT_EQ(succeeded.snapshot.history, (std::vector{commit('f')}));
    EXPECT_TRUE(succeeded.successfulComponents.contains(history));
    EXPECT_EQ(succeeded.failures, (std::vector<RepositoryRefreshFailure>{{status, "status failed"}}));

    RefreshWorkingCopy failed = mergeRefreshParts(snapshotOnMain(), parts, gone, true);
    failed.successfulComponents.insert(history);
    EXPECT_FALSE(applyHistoryFallback(failed, {std::string("fallback failed")}));
    EXPECT_EQ(failed.snapshot.historyScope, snapshotOnMain().historyScope);
    EXPECT_EQ(failed.snapshot.history, snapshotOnMain().history);
    EXPECT_FALSE(failed.successfulComponents.contains(history));
    EXPECT_EQ(failed.failures, (std::vector<RepositoryRefreshFailure>{{status, "status failed"},
                                                                      {history, "fallback failed"}}));
}

TEST(RefreshAssemblyTests, OperationContextIsStampedWithWhatTheSessionKnows) {
    RepositoryOperationContext context{.kind = RepositoryOperationKind::merge,
                                       .phase = RepositoryOperationContextPhase::paused,
                                       .origin = RepositoryOperationOrigin::vandrel,
                                       .branchReference = reference("refs/heads/main"),
                                       .originalHEAD = std::nullopt,
                                       .targetReference = reference("refs/heads/reported"),
                                       .targetObjectID = std::nullopt,
                                       .currentCommitObjectID = std::nullopt,
                                       .currentCommitSubject = std::nullopt,
                                       .step = std::nullopt,
                                       .total = std::nullopt,
                                       .merge = std::nullopt};
    const RepositoryOperationContext external = stampOperationContext(context, std::nullopt);
    EXPECT_EQ(external.origin, RepositoryOperationOrigin::external);
    EXPECT_EQ(external.targetReference, reference("refs/heads/reported"));
    EXPECT_EQ(external.phase, RepositoryOperationContextPhase::paused);

    const RepositoryOperationContext own = stampOperationContext(context, reference("refs/heads/topic"));
    EXPECT_EQ(own.origin, RepositoryOperationOrigin::vandrel);
    EXPECT_EQ(own.targetReference, reference("refs/heads/topic"));
}

TEST(RefreshAssemblyTests, FailuresSortByComponentNameStably) {
    struct Case {
        std::vector<RepositoryRefreshComponent> collected;
        std::vector<RepositoryRefreshComponent> sorted;
    };
    const std::vector<Case> cases = {
        {{status, references, configuration}, {configuration, references, status}},
        {{remotes, references}, {references, remotes}},
        {{status, stashes}, {stashes, status}},
        {{submodules, status, stashes, remotes, references, operation, lfs, history, configuration},
         {configuration, history, lfs, operation, references, remotes, stashes, status, submodules}},
        {{}, {}},
    };
    for (const Case& testCase : cases) {
        std::vector<RepositoryRefreshFailure> failures;
        for (const RepositoryRefreshComponent component : testCase.collected) {
            failures.push_back({component, std::string(rawValue(component))});
        }
        sortRefreshFailures(failures);
        std::vector<RepositoryRefreshComponent> sorted;
        for (const RepositoryRefreshFailure& failure : failures) {
            sorted.push_back(failure.component);
        }
        EXPECT_EQ(sorted, testCase.sorted);
    }
    std::vector<RepositoryRefreshFailure> equalNames = {{status, "first"}, {lfs, "lfs"}, {status, "second"}};
    sortRefreshFailures(equalNames);
    EXPECT_EQ(equalNames,
              (std::vector<RepositoryRefreshFailure>{{lfs, "lfs"}, {status, "first"}, {status, "second"}}));
}

TEST(RefreshAssemblyTests, FailureEventsDependOnWhoAskedForTheRefresh) {
    const HistoryScope scope = HistoryScope::reference(reference("refs/heads/old"));
    const auto failure = [](RepositoryRefreshComponent component) {
        return RepositoryRefreshFailure{component, std::string(rawValue(component)) + " failed"};
    };
    struct Case {
        const char* name;
        std::vector<RepositoryRefreshComponent> failed;
        bool automatic;
        std::vector<RepositoryEvent> events;
    };
    const std::vector<Case> cases = {
        {"no failure", {}, false, {}},
        {"no failure, automatic", {}, true, {}},
        {"automatic announces each",
         {configuration, references, status},
         true,
         {RepositoryEvent::automaticRefreshFailed(failure(configuration)),
          RepositoryEvent::automaticRefreshFailed(failure(references)),
          RepositoryEvent::automaticRefreshFailed(failure(status))}},
        {"history and lfs",
         {history, lfs},
         false,
         {RepositoryEvent::historyReadFailed(scope, 7, "history failed"),
          RepositoryEvent::failure("lfs failed")}},
        {"status and submodules", {status, submodules}, false, {RepositoryEvent::failure("status failed")}},
        {"history alone", {history}, false, {RepositoryEvent::historyReadFailed(scope, 7, "history failed")}},
        {"history and status, automatic",
         {history, status},
         true,
         {RepositoryEvent::automaticRefreshFailed(failure(history)),
          RepositoryEvent::automaticRefreshFailed(failure(status))}},
    };
    for (const Case& testCase : cases) {
        std::vector<RepositoryRefreshFailure> failures;
        for (const RepositoryRefreshComponent component : testCase.failed) {
            failures.push_back(failure(component));
        }
        EXPECT_EQ(refreshFailureEvents(failures, testCase.automatic, scope, 7), testCase.events)
            << testCase.name;
    }
}

TEST(RefreshAssemblyTests, PublishedSnapshotCarriesTheRefreshAndItsMetadata) {
    RefreshWorkingCopy merged =
        mergeRefreshParts(snapshotOnMain(),
                          {RefreshPart::success(status, GitResponse::status(statusOn("main", objectID('a')))),
                           RefreshPart::failure(remotes, "remotes failed")},
                          HistoryScope::head(), true);
    std::map<RepositoryRefreshComponent, Date> lastSuccessfulRead = {{history, Date::fromUnixSeconds(5)}};
    recordSuccessfulReads(lastSuccessfulRead, merged.successfulComponents, Date::fromUnixSeconds(99));
    const RepositoryRefreshReason reason{RepositoryRefreshReason::ConfigurationChanged{}};

    const RepositorySnapshot published = buildRefreshedSnapshot(
        merged, RefreshPublication{.repositoryURL = FileURL::fromPath("/tmp/repository").value(),
                                   .generation = 9,
                                   .publicationRevision = 3,
                                   .refreshedAt = Date::fromUnixSeconds(99),
                                   .effectiveImpact = {.components = components({status, remotes}),
                                                       .worktreePaths = std::nullopt,
                                                       .indexChanged = true,
                                                       .headChanged = true},
                                   .reasons = {reason},
                                   .lastSuccessfulRead = lastSuccessfulRead});
    EXPECT_EQ(published.generation, 9u);
    EXPECT_EQ(published.publicationRevision, 3u);
    EXPECT_EQ(published.refreshedAt, Date::fromUnixSeconds(99));
    EXPECT_EQ(published.hasLoadedStatus, true);
    ASSERT_TRUE(published.refreshMetadata);
    const RepositoryRefreshMetadata& metadata = *published.refreshMetadata;
    EXPECT_EQ(metadata.impact, (RepositoryRefreshImpact{.components = components({status, remotes}),
                                                        .worktreePaths = std::nullopt,
                                                        .indexChanged = true,
                                                        .headChanged = true}));
    EXPECT_EQ(metadata.reasons, (std::unordered_set{reason}));
    EXPECT_EQ(metadata.successfulComponents, components({status}));
    EXPECT_EQ(metadata.failures, (std::vector<RepositoryRefreshFailure>{{remotes, "remotes failed"}}));
    EXPECT_EQ(metadata.lastSuccessfulRead,
              (std::map<RepositoryRefreshComponent, Date>{{status, Date::fromUnixSeconds(99)},
                                                          {history, Date::fromUnixSeconds(5)}}));
}

// --- reads against a real repository ----------------------------------------------------------------

FileURL urlOf(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string()).value();
}

GitBackendDescriptor systemGit(bool withLFS) {
    std::stringstream folders{
        std::string(ProcessEnvironment::capture().value("PATH").value_or("/usr/bin:/bin"))};
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "git";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return GitBackendDescriptor::makeSystem(urlOf(candidate), {2, 45, 0}, withLFS);
        }
    }
    throw std::runtime_error("no git on PATH");
}

GitCLIExecutor executorFor(const TemporaryRepository& repository) {
    ProcessEnvironment environment;
    for (const std::string& entry : repository.gitEnvironment()) {
        const std::size_t equals = entry.find('=');
        environment.set(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return GitCLIExecutor(
        GitCLIConfiguration{.gitEditorExecutableURL = auxiliaryExecutableURL("VandrelGitEditor"),
                            .maximumCollectedOutputBytes = 134'217'728,
                            .automaticFetchTimeout = 120s},
        {}, std::move(environment));
}

// The real runner with a hook in front of it: records every request and lets a test answer or fail
// one in place of Git, or hold it.
class InterceptingExecutor final : public GitCommandExecuting {
public:
    using Hook = std::function<std::optional<GitResponse>(const GitRequest&)>;

    InterceptingExecutor(GitCommandExecuting& real, Hook hook) : real_(real), hook_(std::move(hook)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        if (hook_) {
            if (std::optional<GitResponse> answer = hook_(request)) {
                return *answer;
            }
        }
        return real_.execute(request, repositoryURL, backend, stop);
    }

    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return real_.events(request, repositoryURL, backend);
    }

    std::vector<GitRequest> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    GitCommandExecuting& real_;
    Hook hook_;
    mutable std::mutex mutex_;
    std::vector<GitRequest> requests_;
};

const RefreshComponents everyComponent =
    components({status, references, history, stashes, remotes, lfs, submodules, operation, configuration});

TEST(RefreshAssemblyTests, ReadsEveryComponentOfARealRepository) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string first = repository.commitFile("tracked.txt", "one\n", "First");
    const std::string second = repository.commitFile("tracked.txt", "two\n", "Second");
    repository.writeFile("tracked.txt", "stashed\n");
    repository.git({"stash", "push", "-q", "-m", "kept"});
    repository.writeFile("untracked.txt", "new\n");
    const TemporaryRepository remote = repository.makeBareRemote("origin");
    GitCLIExecutor real = executorFor(repository);
    InterceptingExecutor executor(real, {});

    const std::vector<RefreshPart> parts = readRefreshParts(
        executor, urlOf(repository.path()), systemGit(false), everyComponent, HistoryScope::head(), 1, {});

    ASSERT_EQ(parts.size(), 8u);
    EXPECT_EQ(partFor(parts, configuration), nullptr);
    std::vector<RepositoryRefreshComponent> read;
    for (const RefreshPart& part : parts) {
        read.push_back(part.component());
        ASSERT_TRUE(std::holds_alternative<RefreshPart::Success>(part.value)) << failureMessage(&part);
    }
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (std::vector{status, references, history, stashes, remotes, lfs, submodules, operation}));

    const auto response = [&](RepositoryRefreshComponent component) -> const GitResponse::Value& {
        return std::get<RefreshPart::Success>(partFor(parts, component)->value).response.value();
    };
    const auto& readStatus = std::get<GitResponse::Status>(response(status)).status;
    EXPECT_EQ(readStatus.branch.headName, "main");
    EXPECT_EQ(readStatus.branch.objectID, GitObjectID{second});
    EXPECT_EQ(readStatus.changes.size(), 1u);
    const auto& readReferences = std::get<GitResponse::References>(response(references)).references;
    EXPECT_TRUE(std::any_of(readReferences.begin(), readReferences.end(),
                            [](const GitReference& each) { return each.fullName == "refs/heads/main"; }));
    const auto& readHistory = std::get<GitResponse::History>(response(history)).commits;
    ASSERT_EQ(readHistory.size(), 1u);
    EXPECT_EQ(readHistory.front().objectID, GitObjectID{second});
    EXPECT_EQ(std::get<GitResponse::Stashes>(response(stashes)).stashes.size(), 1u);
    const auto& readRemotes = std::get<GitResponse::Remotes>(response(remotes)).remotes;
    ASSERT_EQ(readRemotes.size(), 1u);
    EXPECT_TRUE(std::get<GitResponse::LFSFiles>(response(lfs)).files.empty());
    EXPECT_TRUE(std::get<GitResponse::Submodules>(response(submodules)).submodules.empty());
    EXPECT_EQ(std::get<GitResponse::OperationContext>(response(operation)).context, std::nullopt);

    // No Git for LFS without the capability; the history page is exactly the one asked for.
    const std::vector<GitRequest> requests = executor.requests();
    EXPECT_EQ(requests.size(), 7u);
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::lfsFiles;
    }));
    const auto historyRequest = std::find_if(requests.begin(), requests.end(), [](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::history;
    });
    ASSERT_NE(historyRequest, requests.end());
    EXPECT_EQ(*historyRequest, GitRequest::history(HistoryRequest::make(HistoryScope::head(), 1, 0)));
    (void)first;
}

// A repository with one commit, then whatever `prepare` adds.
TemporaryRepository committedRepository(const std::function<void(TemporaryRepository&)>& prepare) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "First");
    if (prepare) {
        prepare(repository);
    }
    return repository;
}

// Commits an LFS pointer under the LFS filter.
void commitLFSPointer(TemporaryRepository& repository) {
    repository.writeFile(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
    repository.writeFile("data/a.bin", "version https://git-lfs.github.com/spec/v1\n"
                                       "oid sha256:2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\n"
                                       "size 5\n");
    repository.git({"add", "."});
    repository.git({"commit", "-q", "-m", "Pointer"});
}

// Commits `inner` as the submodule "sub".
void commitSubmodule(TemporaryRepository& repository, const TemporaryRepository& inner) {
    repository.git(
        {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.path().string(), "sub"});
    repository.git({"commit", "-q", "-m", "Submodule"});
}

// Listing LFS files and the submodule status each cost far more than a look at the index on a large
// repository; they run only where the index shows something for them to find.
TEST(RefreshAssemblyTests, LFSFilesAndSubmodulesAreReadOnlyWhereTheIndexShowsThem) {
    constexpr GitRequest::Case indexLook = GitRequest::Case::anyTrackedPath;
    constexpr GitRequest::Case lfsList = GitRequest::Case::lfsFiles;
    constexpr GitRequest::Case submoduleStatus = GitRequest::Case::submodules;
    TemporaryRepository inner = TemporaryRepository::create();
    inner.commitFile("inner.txt", "inner\n", "Inner");
    struct Case {
        std::string name;
        std::function<void(TemporaryRepository&)> prepare;
        RepositoryRefreshComponent component;
        std::size_t entries;
        std::vector<GitRequest::Case> requests;
    };
    const std::vector<Case> cases = {
        {"no LFS filter", {}, lfs, 0, {indexLook}},
        {"a pointer under the LFS filter",
         commitLFSPointer,
         lfs,
         1,
         {indexLook, lfsList}},
        {"no .gitmodules", {}, submodules, 0, {indexLook}},
        {"a submodule",
         [&](TemporaryRepository& r) { commitSubmodule(r, inner); },
         submodules,
         1,
         {submoduleStatus}},
        {"a submodule whose .gitmodules is deleted but still staged",
         [&](TemporaryRepository& r) {
             commitSubmodule(r, inner);
             std::filesystem::remove(r.path() / ".gitmodules");
         },
         submodules,
         1,
         {indexLook, submoduleStatus}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const TemporaryRepository repository = committedRepository(each.prepare);
        GitCLIExecutor real = executorFor(repository);
        InterceptingExecutor executor(real, {});

        const RefreshPart part = readRefreshPart(executor, urlOf(repository.path()), systemGit(true),
                                                 each.component, HistoryScope::head(), 200, {});

        ASSERT_EQ(failureMessage(&part), "<success>");
        const GitResponse::Value& response = std::get<RefreshPart::Success>(part.value).response.value();
        EXPECT_EQ(each.component == lfs ? std::get<GitResponse::LFSFiles>(response).files.size()
                                        : std::get<GitResponse::Submodules>(response).submodules.size(),
                  each.entries);
        std::vector<GitRequest::Case> requests;
        for (const GitRequest& request : executor.requests()) {
            requests.push_back(request.requestCase());
        }
        EXPECT_EQ(requests, each.requests);
    }
}

// Read together, the two share one look at the index, which answers for both where neither is found.
TEST(RefreshAssemblyTests, LFSAndSubmoduleReadsShareOneLookAtTheIndex) {
    TemporaryRepository inner = TemporaryRepository::create();
    inner.commitFile("inner.txt", "inner\n", "Inner");
    struct Case {
        std::string name;
        std::function<void(TemporaryRepository&)> prepare;
        std::size_t lfsFiles;
        std::size_t submoduleEntries;
        // Looks at the index, LFS lists and submodule status reads.
        std::array<std::size_t, 3> reads;
    };
    const std::vector<Case> cases = {
        {"neither", {}, 0, 0, {1, 0, 0}},
        {"an LFS pointer",
         commitLFSPointer,
         1,
         0,
         {3, 1, 0}},
        {"a submodule",
         [&](TemporaryRepository& r) { commitSubmodule(r, inner); },
         0,
         1,
         {1, 0, 1}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const TemporaryRepository repository = committedRepository(each.prepare);
        GitCLIExecutor real = executorFor(repository);
        InterceptingExecutor executor(real, {});

        const std::vector<RefreshPart> parts =
            readRefreshParts(executor, urlOf(repository.path()), systemGit(true), components({lfs, submodules}),
                             HistoryScope::head(), 200, {});

        ASSERT_EQ(parts.size(), 2U);
        for (const RefreshPart& part : parts) {
            ASSERT_EQ(failureMessage(&part), "<success>");
            const GitResponse::Value& response = std::get<RefreshPart::Success>(part.value).response.value();
            if (part.component() == lfs) {
                EXPECT_EQ(std::get<GitResponse::LFSFiles>(response).files.size(), each.lfsFiles);
            } else {
                EXPECT_EQ(std::get<GitResponse::Submodules>(response).submodules.size(), each.submoduleEntries);
            }
        }
        std::array<std::size_t, 3> reads{};
        for (const GitRequest& request : executor.requests()) {
            switch (request.requestCase()) {
            case GitRequest::Case::anyTrackedPath:
                ++reads[0];
                break;
            case GitRequest::Case::lfsFiles:
                ++reads[1];
                break;
            case GitRequest::Case::submodules:
                ++reads[2];
                break;
            default:
                ADD_FAILURE() << "an unexpected read";
            }
        }
        EXPECT_EQ(reads, each.reads);
    }
}

TEST(RefreshAssemblyTests, NothingToReadStartsNoGit) {
    TemporaryRepository repository = TemporaryRepository::create();
    GitCLIExecutor real = executorFor(repository);
    InterceptingExecutor executor(real, {});
    for (const RefreshComponents& set : {RefreshComponents{}, components({configuration})}) {
        EXPECT_TRUE(readRefreshParts(executor, urlOf(repository.path()), systemGit(true), set,
                                     HistoryScope::allHistory(), 200, {})
                        .empty());
    }
    EXPECT_TRUE(executor.requests().empty());
    EXPECT_EQ(readRefreshPart(executor, urlOf(repository.path()), systemGit(true), configuration,
                              HistoryScope::allHistory(), 200, {}),
              RefreshPart::failure(configuration, "Unexpected configuration refresh."));
}

TEST(RefreshAssemblyTests, FailedReadsLeaveRedactedSentencesAndSpareTheOthers) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "First");
    // Without a .gitmodules file the submodule status would not be asked for at all.
    repository.writeFile(".gitmodules", "");
    GitCLIExecutor real = executorFor(repository);
    InterceptingExecutor executor(real, [](const GitRequest& request) -> std::optional<GitResponse> {
        switch (request.requestCase()) {
        case GitRequest::Case::stashes:
            throw GitCommandFailure(
                request, 128, "fatal: could not read https://builder:hunter2secret@example.com/repo.git");
        case GitRequest::Case::remotes:
            return GitResponse::references({});
        case GitRequest::Case::submodules:
            return GitResponse::completed();
        case GitRequest::Case::operationContext:
            return GitResponse::operationState(RepositoryOperationState{RepositoryOperationState::Idle{}});
        default:
            return std::nullopt;
        }
    });

    const std::vector<RefreshPart> parts =
        readRefreshParts(executor, urlOf(repository.path()), systemGit(false),
                         components({status, history, stashes, remotes, submodules, operation}),
                         HistoryScope::reference(reference("refs/heads/missing")), 200, {});

    ASSERT_EQ(parts.size(), 6u);
    const std::string stashMessage = failureMessage(partFor(parts, stashes));
    EXPECT_EQ(stashMessage.find("hunter2secret"), std::string::npos) << stashMessage;
    EXPECT_NE(stashMessage.find("fatal: could not read"), std::string::npos) << stashMessage;
    EXPECT_NE(stashMessage.find(SensitiveDataRedactor::marker), std::string::npos) << stashMessage;
    // Real Git refuses the history of a reference that does not exist.
    EXPECT_NE(failureMessage(partFor(parts, history)), "<success>");
    EXPECT_FALSE(failureMessage(partFor(parts, history)).empty());
    EXPECT_EQ(failureMessage(partFor(parts, remotes)), "Git returned an unexpected local remotes response.");
    EXPECT_EQ(failureMessage(partFor(parts, submodules)),
              "Git returned an unexpected local submodules response.");
    EXPECT_EQ(failureMessage(partFor(parts, operation)),
              "Git returned incomplete active-operation metadata. Refresh before continuing.");
    EXPECT_EQ(failureMessage(partFor(parts, status)), "<success>");
}

TEST(RefreshAssemblyTests, WrongCaseSentencesNameEachComponent) {
    TemporaryRepository repository = TemporaryRepository::create();
    GitCLIExecutor real = executorFor(repository);
    InterceptingExecutor executor(real, [](const GitRequest& request) -> std::optional<GitResponse> {
        if (request.requestCase() == GitRequest::Case::status) {
            return GitResponse::references({});
        }
        return GitResponse::status(statusOn("main", std::nullopt));
    });
    for (const RepositoryRefreshComponent component :
         {status, references, history, stashes, remotes, lfs, submodules}) {
        const RefreshPart part = readRefreshPart(executor, urlOf(repository.path()), systemGit(true),
                                                 component, HistoryScope::head(), 200, {});
        EXPECT_EQ(failureMessage(&part),
                  "Git returned an unexpected local " + std::string(rawValue(component)) + " response.");
    }
}

TEST(RefreshAssemblyTests, PartsComeInTheOrderTheReadsFinished) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "First");
    GitCLIExecutor real = executorFor(repository);
    std::mutex mutex;
    std::condition_variable changed;
    bool referencesDone = false;
    InterceptingExecutor executor(real, [&](const GitRequest& request) -> std::optional<GitResponse> {
        if (request.requestCase() == GitRequest::Case::references) {
            GitResponse response = real.execute(request, urlOf(repository.path()), systemGit(false), {});
            {
                const std::lock_guard lock(mutex);
                referencesDone = true;
            }
            changed.notify_all();
            return response;
        }
        // Status waits until the references read is over, so it must come second. The references
        // part is kept a moment after its read returns: the status read gives it that moment, which a
        // loaded machine may otherwise spend elsewhere.
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return referencesDone; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::nullopt;
    });
    // Twice, so that a list that happened to follow the order of the set is caught either way.
    for (int round = 0; round < 2; ++round) {
        referencesDone = false;
        const std::vector<RefreshPart> parts =
            readRefreshParts(executor, urlOf(repository.path()), systemGit(false),
                             components({status, references}), HistoryScope::head(), 200, {});
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].component(), references);
        EXPECT_EQ(parts[1].component(), status);
    }
}

TEST(RefreshAssemblyTests, StoppedReadsStillGiveOnePartEach) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "First");
    GitCLIExecutor executor = executorFor(repository);
    std::stop_source stop;
    stop.request_stop();
    const std::vector<RefreshPart> parts = readRefreshParts(
        executor, urlOf(repository.path()), systemGit(false),
        components({status, references, history, operation}), HistoryScope::head(), 200, stop.get_token());
    ASSERT_EQ(parts.size(), 4u);
    for (const RefreshPart& part : parts) {
        EXPECT_EQ(failureMessage(&part), CancellationError().what());
    }
}

TEST(RefreshAssemblyTests, FallbackReadsAllHistoryOrExplainsWhy) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string first = repository.commitFile("tracked.txt", "one\n", "First");
    repository.createBranch("side");
    repository.checkout("side");
    const std::string side = repository.commitFile("side.txt", "side\n", "Side");
    repository.checkout("main");
    GitCLIExecutor real = executorFor(repository);

    InterceptingExecutor recorded(real, {});
    const HistoryFallbackResult all =
        readHistoryFallback(recorded, urlOf(repository.path()), systemGit(false), 200, {});
    const auto* commits = std::get_if<std::vector<CommitSummary>>(&all.value);
    ASSERT_NE(commits, nullptr);
    EXPECT_EQ(commits->size(), 2u);
    EXPECT_EQ(recorded.requests(),
              (std::vector{GitRequest::history(HistoryRequest::make(HistoryScope::allHistory(), 200, 0))}));

    InterceptingExecutor wrongCase(real, [](const GitRequest&) { return GitResponse::completed(); });
    EXPECT_EQ(readHistoryFallback(wrongCase, urlOf(repository.path()), systemGit(false), 200, {}).value,
              (HistoryFallbackResult{std::string("Git returned an unexpected History response.")}.value));

    InterceptingExecutor failing(real, [](const GitRequest& request) -> std::optional<GitResponse> {
        throw GitCommandFailure(request, 128, "fatal: https://token:ghp_secretvalue@example.com failed");
    });
    const HistoryFallbackResult failed =
        readHistoryFallback(failing, urlOf(repository.path()), systemGit(false), 200, {});
    const auto* message = std::get_if<std::string>(&failed.value);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->find("ghp_secretvalue"), std::string::npos) << *message;
    (void)first;
    (void)side;
}

} // namespace refresh_assembly_tests
} // namespace vandrel
