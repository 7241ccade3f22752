// The library's quick operations: a Fetch, Pull or Push, or setting the checked-out branch's upstream
// followed by Pull, prepared and reviewed on a session of their own and then run exactly once, only while
// the repository is still what the review showed.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Sync/LibrarySyncFailureReport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Names/ControlCharacters.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace vandrel {

namespace {

using Command = RepositoryCommand;

// Being noreturn lets functions with a result, such as librarySyncTarget, end in a refusal without
// a return statement.
[[noreturn]] void refuseLibrarySync(std::string_view message) {
    throw GitCommandFailure(GitRequest::status(false), std::nullopt, std::string(message));
}

template <class Case>
const Case* as(const RepositoryCommand& command) {
    // Null when the command holds another case. The pointer aims into the command itself, so the
    // command must outlive its use; do not pass a temporary.
    return std::get_if<Case>(&command.value);
}

// The answer's payload when Git answered the case asked for; else the refusal.
template <class Case>
Case expect(GitResponse response, std::string_view message) {
    auto* found = std::get_if<Case>(&response.value());
    if (!found) {
        refuseLibrarySync(message);
    }
    // The payload lives inside the by-value parameter, so it has to leave by value; a reference or
    // pointer to it would dangle after the return.
    return std::move(*found);
}

// The value of the last entry with exactly this key.
std::optional<std::string> lastValue(const std::vector<GitConfigurationEntry>& entries,
                                     const std::string& key) {
    // Walks backwards because Git lets the last entry win for a single-valued key: with "origin"
    // followed by "fork", the result is "fork".
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->key == key) {
            return entry->value;
        }
    }
    return std::nullopt;
}

// The values of every entry with exactly this key, in order.
std::vector<std::string> allValues(const std::vector<GitConfigurationEntry>& entries,
                                   const std::string& key) {
    std::vector<std::string> values;
    for (const GitConfigurationEntry& entry : entries) {
        if (entry.key == key) {
            values.push_back(entry.value);
        }
    }
    return values;
}

// Whether the configuration sends the branch's Pull to `remote`'s `remoteBranch` and nowhere else: the
// last remote entry names the remote, and the one and only merge entry names the branch.
bool upstreamNames(const std::vector<GitConfigurationEntry>& entries, std::string_view branch,
                   const RemoteBranchTarget& remoteBranch) {
    const std::optional<std::string> remote = lastValue(entries, upstreamRemoteKey(branch));
    // The merge values are compared as a whole list, so a second merge entry, even a repeat of the
    // first, makes the lengths differ and the answer false. No merge entry at all fails the same
    // way.
    return remote && *remote == remoteBranch.remote.rawValue() &&
           allValues(entries, upstreamMergeKey(branch)) ==
               std::vector<std::string>{remoteBranch.localReferenceName()};
}

// A URL Git takes as the one address of the remote, and never as an option.
bool isExactEndpoint(const std::vector<std::string>& urls) {
    // The order matters: the count comes before front(), and the empty test before the first
    // character is read. A leading '-' is turned down because a command line could take it for an
    // option.
    return urls.size() == 1 && !urls.front().empty() && !containsControlCharacter(urls.front()) &&
           urls.front().front() != '-';
}

} // namespace

// ---- checks that read no session state ----

LibrarySyncTarget RepositorySession::librarySyncTarget(const std::vector<RepositoryCommand>& commands) {
    // Works from the commands alone, so the run can derive the same target again from the frozen
    // commands that the preparation derived from the reviewed ones.
    if (commands.empty() || commands.size() > 2) {
        refuseLibrarySync(chooseQuickOperationMessage);
    }
    if (commands.size() == 2) {
        const auto* setUpstream = as<Command::SetUpstream>(commands[0]);
        const auto* pull = as<Command::PullTarget>(commands[1]);
        // A pair is accepted only as SetUpstream and then PullTarget on the same remote branch.
        // Choosing origin/main and pulling origin/dev is refused, and so are the reverse order and
        // a SetUpstream that removes the upstream.
        if (!setUpstream || !pull || pull->credentials != CredentialInteractionPolicy::interactive ||
            !setUpstream->upstream ||
            setUpstream->upstream != pull->target.remoteBranch.remoteReferenceName()) {
            refuseLibrarySync(upstreamBeforePullOnlyMessage);
        }
    }
    const RepositoryCommand& last = commands.back();
    if (const auto* fetch = as<Command::FetchTarget>(last)) {
        // Only a Fetch that names one remote qualifies; other fetch targets drop to the refusal at
        // the end. No branch is singled out, hence the empty remoteReference.
        const auto* remote = std::get_if<FetchTarget::Remote>(&fetch->target.value);
        if (remote && fetch->credentials == CredentialInteractionPolicy::interactive) {
            return {.remote = remote->remote, .remoteReference = std::nullopt, .isPush = false};
        }
    } else if (const auto* pull = as<Command::PullTarget>(last)) {
        if (pull->credentials == CredentialInteractionPolicy::interactive) {
            const RemoteBranchTarget& remoteBranch = pull->target.remoteBranch;
            // This is the branch's name inside the remote, the same form that upstreamNames
            // expects in the merge entry, not the name of the local tracking reference.
            return {.remote = remoteBranch.remote,
                    .remoteReference = GitReferenceName::make(remoteBranch.localReferenceName()),
                    .isPush = false};
        }
    } else if (const auto* push = as<Command::PushTarget>(last)) {
        if (push->credentials == CredentialInteractionPolicy::interactive) {
            // Gets a message of its own ahead of the general one, since a Push is otherwise
            // available here.
            if (std::holds_alternative<PushMode::ForceWithLease>(push->mode.value)) {
                refuseLibrarySync(forcePushNeedsReviewMessage);
            }
            const RemoteBranchTarget& remoteBranch = push->target.remoteBranch;
            return {.remote = remoteBranch.remote,
                    .remoteReference = GitReferenceName::make(remoteBranch.localReferenceName()),
                    .isPush = true};
        }
    }
    // Reached by a SetUpstream on its own, a Fetch that does not name a remote, any command whose
    // credentials are not interactive, and every other kind of command.
    refuseLibrarySync(unavailableFromLibraryMessage);
}

// Returns quietly when the commands fit the facts and throws otherwise. It asks Git nothing, which
// lets prepareLibrarySyncPreview call it while holding the actor lock.
void RepositorySession::verifyLibrarySyncCommands(const std::vector<RepositoryCommand>& commands,
                                                  const LibrarySyncFacts& facts) {
    if (commands.empty()) {
        refuseLibrarySync(chooseOperationFirstMessage);
    }
    const RepositoryCommand& last = commands.back();
    // A Fetch does not need a checked-out branch, so a detached HEAD or an unfinished merge does
    // not stop it.
    if (as<Command::FetchTarget>(last)) {
        return;
    }
    const std::optional<std::string> branch =
        facts.localReference ? facts.localReference->localBranchName() : std::nullopt;
    // Status and the reference list must agree: the listed branch has to carry HEAD's name and
    // point at HEAD's object. A detached HEAD has no name, a branch without commits has no object,
    // and an operation in progress fails at the first term.
    const bool onLocalBranch = !facts.operation && facts.localReference && facts.head &&
                               isFullObjectID(facts.head->rawValue) && facts.localTip &&
                               facts.localTip == facts.head && branch == facts.headName;
    if (!onLocalBranch || !branch) {
        refuseLibrarySync(checkOutLocalBranchMessage);
    }
    if (const auto* pull = as<Command::PullTarget>(last)) {
        // The configuration still holds the old upstream at this point, so comparing it with the
        // Pull would refuse a correct pair. Only the branch is checked here;
        // verifyUpstreamBeforePull checks the configuration once the first command has run.
        if (commands.size() == 2) {
            const auto* setUpstream = as<Command::SetUpstream>(commands.front());
            if (!setUpstream || setUpstream->local != facts.localReference) {
                refuseLibrarySync(upstreamChoiceOtherBranchMessage);
            }
            return;
        }
        // A lone Pull relies on the stored upstream: if the review chose origin/main and the
        // branch's merge entry now names another branch, it is refused.
        if (!upstreamNames(facts.configuration, *branch, pull->target.remoteBranch)) {
            refuseLibrarySync(configuredUpstreamChangedMessage);
        }
        return;
    }
    if (const auto* push = as<Command::PushTarget>(last)) {
        if (push->target.localReference != facts.localReference) {
            refuseLibrarySync(pushSourceChangedMessage);
        }
        // This mode names its own destination and makes it the upstream, so there is no configured
        // one to compare with.
        if (std::holds_alternative<PushMode::SetUpstream>(push->mode.value)) {
            return;
        }
        if (std::holds_alternative<PushMode::Normal>(push->mode.value)) {
            // A separate push destination takes precedence over the upstream. With a push
            // reference on fork/main and an upstream on origin/main, only a Push to fork/main
            // passes. When there is neither, the destination stays empty and the Push is refused.
            std::optional<GitReferenceName> destination = facts.pushReference;
            if (!destination && facts.upstream) {
                if (const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&facts.upstream->value)) {
                    destination = tracked->upstream;
                }
            }
            const std::optional<GitReferenceName> pushed = push->target.remoteBranch.remoteReferenceName();
            if (!destination || !pushed || *destination != *pushed) {
                refuseLibrarySync(configuredPushBranchChangedMessage);
            }
            return;
        }
    }
    // Reached by a Push in a mode other than the two above, and by a last command that is not a
    // Fetch, Pull or Push.
    refuseLibrarySync(unavailableFromLibraryMessage);
}

// ---- facts ----

void RepositorySession::throwUnlessLibrarySyncUsable(const TaskContext& context) const {
    // Takes the actor lock itself, so it is meant for callers that do not hold it;
    // prepareLibrarySyncPreview makes the same checks inside its own locked stretch. A closed
    // session reports cancellation rather than a refusal.
    Lock lock(actor_);
    if (isClosed_ || context.isCancelled()) {
        throw CancellationError();
    }
    if (!isLibrarySyncSession_) {
        refuseLibrarySync(libraryOperationRequiredMessage);
    }
}

// Gathers all that a review depends on through eight Git requests, without holding the actor lock
// while they run. The run compares whole results of this method, so a value added to the compared
// facts must come out the same as long as the repository has not changed.
LibrarySyncFacts RepositorySession::readLibrarySyncFacts(const GitRemoteName& remote, bool isPush,
                                                         const TaskContext& context) {
    throwUnlessLibrarySyncUsable(context);
    // Strictly one after another: the second status and configuration reads bracket the others.
    const auto read = [&](GitRequest request) {
        return executor_->executeWithin(request, repositoryURL_, backend_, context);
    };
    const RepositoryStatus firstStatus =
        expect<GitResponse::Status>(read(GitRequest::status(false)), repositoryUnverifiedMessage).status;
    std::vector<GitConfigurationEntry> configuration =
        expect<GitResponse::Configuration>(read(GitRequest::configuration()), repositoryUnverifiedMessage)
            .entries;
    const std::vector<GitRemote> remotes =
        expect<GitResponse::Remotes>(read(GitRequest::remotes()), repositoryUnverifiedMessage).remotes;
    // Confirms that the remote is listed before Git is asked for its addresses.
    if (std::none_of(remotes.begin(), remotes.end(),
                     [&](const GitRemote& known) { return known.name == remote.rawValue(); })) {
        refuseLibrarySync(repositoryUnverifiedMessage);
    }
    // Git can keep a push address apart from the fetch address, so the kind of operation decides
    // which one is read, shown and later compared.
    const std::vector<std::string> urls =
        isPush ? expect<GitResponse::TagPushURLs>(read(GitRequest::tagPushURLs(remote)),
                                                  pushDestinationUnverifiedMessage)
                     .urls
               : expect<GitResponse::AutomaticFetchURLs>(read(GitRequest::automaticFetchURLs(remote)),
                                                         fetchDestinationUnverifiedMessage)
                     .urls;
    if (!isExactEndpoint(urls)) {
        refuseLibrarySync(oneExactEndpointMessage);
    }
    const std::vector<GitReference> references =
        expect<GitResponse::References>(read(GitRequest::references()), branchChangedWhilePreparingMessage)
            .references;
    std::optional<RepositoryOperationContext> operation =
        expect<GitResponse::OperationContext>(read(GitRequest::operationContext()),
                                              branchChangedWhilePreparingMessage)
            .context;
    const RepositoryStatus secondStatus =
        expect<GitResponse::Status>(read(GitRequest::status(false)), branchChangedWhilePreparingMessage)
            .status;
    const std::vector<GitConfigurationEntry> secondConfiguration =
        expect<GitResponse::Configuration>(read(GitRequest::configuration()),
                                           branchChangedWhilePreparingMessage)
            .entries;
    const BranchState& before = firstStatus.branch;
    const BranchState& after = secondStatus.branch;
    // The configuration is compared whole, order included, but of the status only the branch's
    // name, object and upstream count. Editing a file during the reads therefore does not refuse
    // the operation, while a commit or a switch of branch does.
    if (secondConfiguration != configuration || before.headName != after.headName ||
        before.objectID != after.objectID || before.upstreamName != after.upstreamName) {
        refuseLibrarySync(branchChangedWhilePreparingMessage);
    }
    // The reads take time, so a session closed or a caller stopped meanwhile is noticed before the
    // facts are used.
    throwUnlessLibrarySyncUsable(context);

    // The first configuration can be moved in because it was just found equal to the second.
    // urls.front() exists because isExactEndpoint accepted the list.
    LibrarySyncFacts facts{.headName = after.headName,
                           .head = after.objectID,
                           .upstreamName = after.upstreamName,
                           .localReference = std::nullopt,
                           .localTip = std::nullopt,
                           .upstream = std::nullopt,
                           .pushReference = std::nullopt,
                           .operation = std::move(operation),
                           .configuration = std::move(configuration),
                           .endpoint = urls.front()};
    // The local fields stay empty for a detached HEAD, and also for a new branch without commits,
    // which has a name but no reference yet. verifyLibrarySyncCommands then refuses a Pull or
    // Push.
    if (after.headName) {
        const auto local =
            std::find_if(references.begin(), references.end(), [&](const GitReference& reference) {
                return reference.kind == GitReferenceKind::localBranch &&
                       reference.shortName == *after.headName;
            });
        if (local != references.end()) {
            facts.localReference = GitReferenceName::make(local->fullName);
            facts.localTip = local->objectID;
            facts.upstream = local->sync.upstreamState;
            facts.pushReference = local->sync.pushReference;
        }
    }
    return facts;
}

// ---- preparation ----

LibrarySyncPreview
RepositorySession::prepareLibrarySyncPreview(const std::vector<RepositoryCommand>& commands,
                                             const TaskContext& context) {
    // Works in three stretches: under the lock it drops old previews and takes a revision, without
    // the lock it reads from Git, and under the lock again it checks that revision and stores the
    // result. Slow reads thus do not hold up the rest of the session.
    std::uint64_t revision = 0;
    {
        Lock lock(actor_);
        if (isClosed_ || context.isCancelled()) {
            throw CancellationError();
        }
        if (!isLibrarySyncSession_) {
            refuseLibrarySync(libraryOperationRequiredMessage);
        }
        // From here on no earlier preview of this session can run, whatever comes of this one.
        librarySyncPreviews_.clear();
        // Marks this preparation as the newest. If one takes revision 4 and another takes 5 while
        // the first is still reading, the first finds 5 and is cancelled, and the second may still
        // store its preview.
        revision = ++librarySyncPreviewRevision_;
    }
    const LibrarySyncTarget target = librarySyncTarget(commands);
    LibrarySyncFacts facts = readLibrarySyncFacts(target.remote, target.isPush, context);

    // Held until the return, so no other preparation or run can slip in between the revision check
    // and the storing of the preview.
    Lock lock(actor_);
    if (librarySyncPreviewRevision_ != revision) {
        // Another preparation, or a run, began while the facts were read.
        throw CancellationError();
    }
    verifyLibrarySyncCommands(commands, facts);
    // The caller gets the address in display form only; the full one stays in the frozen facts,
    // where the run needs it for comparison.
    LibrarySyncPreview preview{.id = UUID::random(),
                               .commands = commands,
                               .localReference = facts.localReference,
                               .localObjectID = facts.head,
                               .remote = target.remote,
                               .remoteReference = target.remoteReference,
                               .redactedEndpoint = RemoteAddressDisplay::displayText(facts.endpoint)};
    librarySyncPreviews_.clear();
    // Stored with the facts it was judged by. The map was just cleared, so it holds this one
    // preview.
    librarySyncPreviews_.emplace(preview.id,
                                 LibrarySyncFrozenState{.preview = preview, .facts = std::move(facts)});
    return preview;
}

// ---- the run ----

RepositorySnapshot RepositorySession::runLibrarySyncPreview(const LibrarySyncPreview& preview,
                                                            const TaskContext& context) {
    // Filled by accept and read by the queued work, which runs later, so the dereference of frozen
    // depends on accept having succeeded.
    std::optional<LibrarySyncFrozenState> frozen;
    Date requestedAt{};
    // Accepting is one stretch under the actor lock, ending with the queueing: nothing else of this
    // session comes between taking the preview out and taking the run's place in the queue.
    const auto accept = [&] {
        if (context.isCancelled()) {
            throw CancellationError();
        }
        if (!isLibrarySyncSession_) {
            refuseLibrarySync(libraryOperationRequiredMessage);
        }
        // Consumed whether or not it matches: a preview runs at most once.
        auto stored = librarySyncPreviews_.extract(preview.id);
        // The whole preview must match, not just its ID. A changed copy with a valid ID is
        // refused, and the stored one is used up by then, so the user has to prepare again.
        if (stored.empty() || !(stored.mapped().preview == preview)) {
            refuseLibrarySync(reviewNoLongerCurrentMessage);
        }
        // Makes a preparation that is still reading find a newer revision and give up. The time
        // taken next is that of acceptance, not of the run's turn in the queue.
        ++librarySyncPreviewRevision_;
        requestedAt = clock_.now();
        frozen = std::move(stored.mapped());
    };
    return runQueuedMutation(
        [&](const TaskContext& turnContext) {
            // The wait for the lease gets a token that cannot be stopped. The caller's
            // cancellation still travels in turnContext and is looked at first thing in
            // performLibrarySyncRun.
            return mutationCoordinator_.withRepositoryLease(
                repositoryURL_,
                [&](const RepositoryLeaseOwner&) {
                    return performLibrarySyncRun(*frozen, requestedAt, turnContext);
                },
                std::stop_token{});
        },
        context, accept);
}

RepositorySnapshot RepositorySession::performLibrarySyncRun(const LibrarySyncFrozenState& frozen,
                                                            Date requestedAt, const TaskContext& context) {
    throwUnlessLibrarySyncUsable(context);
    const std::vector<RepositoryCommand>& commands = frozen.preview.commands;
    const LibrarySyncTarget target = librarySyncTarget(commands);
    // Time has passed in the queue and while waiting for the lease, so everything is read again
    // and compared whole. A commit made since the review, for example, changes the head and
    // refuses the run before any command has started.
    if (readLibrarySyncFacts(target.remote, target.isPush, context) != frozen.facts) {
        refuseLibrarySync(changedAfterReviewMessage);
    }
    RepositorySnapshot working = currentSnapshot();
    // What each step expects to find. It starts as the reviewed facts and is replaced before the
    // Pull of a pair, because setting the upstream changes the configuration on purpose.
    LibrarySyncFacts expected = frozen.facts;
    for (std::size_t position = 0; position < commands.size(); ++position) {
        const RepositoryCommand& command = commands[position];
        try {
            throwUnlessLibrarySyncUsable(context);
            if (position > 0) {
                expected = verifyUpstreamBeforePull(commands, position, expected, target, context);
            }
            // Captures copies, so the check keeps the facts of its own step. It goes along with
            // the command as a precondition and repeats the full comparison when called.
            const MutationPrecondition beforeExecution = [this, expected,
                                                          target](const TaskContext& checkContext) {
                verifyLibrarySyncFactsUnchanged(expected, target, checkContext);
            };
            // Fetch and Pull go through the general dispatcher, while SetUpstream and Push go
            // straight to performMutation. Both routes receive the same precondition.
            if (as<Command::FetchTarget>(command) || as<Command::PullTarget>(command)) {
                working = dispatchCommand(command, requestedAt, beforeExecution, context);
            } else {
                working = performMutation(command, false, std::nullopt, std::nullopt, true, beforeExecution,
                                          std::nullopt, context)
                              .snapshot;
            }
        } catch (...) {
            // By the second command the upstream has already been set, so a failure, cancellation
            // included, is wrapped to say so. When the first command fails, its exception passes
            // unchanged.
            if (position > 0) {
                throw upstreamSetPullFailure(std::current_exception());
            }
            throw;
        }
        // Git stopped in the middle of something: the user looks at that before anything else runs.
        if (working.operationContext || !working.status.conflicts().empty()) {
            return working;
        }
    }
    return working;
}

// The precondition's body: a full new reading, where any difference refuses the command.
void RepositorySession::verifyLibrarySyncFactsUnchanged(const LibrarySyncFacts& expected,
                                                        const LibrarySyncTarget& target,
                                                        const TaskContext& context) {
    if (readLibrarySyncFacts(target.remote, target.isPush, context) != expected) {
        refuseLibrarySync(changedAfterReviewMessage);
    }
}

// Stands in for the plain equality check between SetUpstream and Pull, where the branch's upstream
// keys are expected to differ. It returns the fresh facts, which become the baseline for the
// Pull's own precondition.
LibrarySyncFacts RepositorySession::verifyUpstreamBeforePull(const std::vector<RepositoryCommand>& commands,
                                                             std::size_t pullPosition,
                                                             const LibrarySyncFacts& expected,
                                                             const LibrarySyncTarget& target,
                                                             const TaskContext& context) {
    // The flag is false because a pair ends in a Pull, so the fetch address is the one that
    // matters.
    LibrarySyncFacts fresh = readLibrarySyncFacts(target.remote, false, context);
    const auto* setUpstream = commands.empty() ? nullptr : as<Command::SetUpstream>(commands.front());
    const auto* pull =
        pullPosition < commands.size() ? as<Command::PullTarget>(commands[pullPosition]) : nullptr;
    if (!setUpstream || !pull) {
        refuseLibrarySync(upstreamChangedBeforePullMessage);
    }
    const std::optional<std::string> branch = setUpstream->local.localBranchName();
    const RemoteBranchTarget& remoteBranch = pull->target.remoteBranch;
    const std::optional<GitReferenceName> tracking = remoteBranch.remoteReferenceName();
    // Everything except this branch's upstream keys must be as before. An altered "pull.rebase"
    // entry, for instance, refuses the Pull. The presence of branch is tested first because the
    // later terms dereference it.
    const bool unchanged = branch && tracking && setUpstream->upstream == tracking &&
                           fresh.sameReceivingBranch(expected) && fresh.endpoint == expected.endpoint &&
                           configurationWithoutUpstreamKeys(fresh.configuration, *branch) ==
                               configurationWithoutUpstreamKeys(expected.configuration, *branch);
    // Only the last remote entry counts, as for Git; every merge entry does.
    const std::optional<std::string> remote =
        unchanged ? lastValue(fresh.configuration, upstreamRemoteKey(*branch)) : std::nullopt;
    // Confirms that the new upstream is really in place: the remote entry in force names the
    // target, and exactly one merge entry names its branch. The test of unchanged comes first and
    // guards the use of branch further on.
    if (!unchanged || !remote || *remote != target.remote.rawValue() ||
        allValues(fresh.configuration, upstreamMergeKey(*branch)) !=
            std::vector<std::string>{remoteBranch.localReferenceName()}) {
        refuseLibrarySync(upstreamChangedBeforePullMessage);
    }
    return fresh;
}

// ---- close and inspect ----

void RepositorySession::closeLibrarySyncLocked() {
    // Changes state guarded by the actor lock without taking it, so the caller must hold it. With
    // the map empty, a later run finds no preview to take out and is refused.
    librarySyncPreviews_.clear();
}

// Also needs the actor lock to be held by the caller. The count is 0 or 1, since a preparation
// clears the map before it stores; the revision grows with each preparation begun and each run
// accepted.
void RepositorySession::inspectLibrarySyncLocked(Inspection& inspection) const {
    inspection.librarySyncPreviewCount = librarySyncPreviews_.size();
    inspection.librarySyncPreviewRevision = librarySyncPreviewRevision_;
}

} // namespace vandrel
