#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

using Arguments = std::vector<std::string>;
using Command = RepositoryCommand;
using Result = std::optional<GitCommandSpecification>;

// Pinned on the command line so that no configured push option, tag following, mirror setting or
// submodule push changes what a reviewed push sends.
constexpr std::string_view guardedPushPrefix[] = {
    "-c",         "push.followTags=false", "push",        "--porcelain",
    "--progress", "--no-follow-tags",      "--no-mirror", "--recurse-submodules=no"};

GitCommandSpecification mutation(Arguments words) {
    GitCommandSpecification invocation = GitCommandSpecification::mutation({});
    invocation.arguments = std::move(words);
    return invocation;
}

// Git takes the paths on standard input: a whole section of tens of thousands of paths on the command
// line would exceed the kernel's limit on a program's arguments.
GitCommandSpecification withPaths(std::initializer_list<std::string_view> words,
                                  const std::vector<RepositoryPath>& paths) {
    return GitCommandSpecification::mutationWithPathspecInput(words, paths);
}

// Each path's bytes and a NUL, for "update-index -z --stdin". Git lists an untracked repository inside
// the working tree as its folder with a "/", which the index would pass over without a word: the entry
// it becomes has no "/".
std::string indexPathInput(const std::vector<RepositoryPath>& paths) {
    std::string input;
    for (const RepositoryPath& path : paths) {
        std::string_view bytes = path.bytes;
        while (bytes.size() > 1 && bytes.back() == '/') {
            bytes.remove_suffix(1);
        }
        input.append(bytes);
        input.push_back('\0');
    }
    return input;
}

// For the commands that take paths only on the command line (the submodule commands).
GitCommandSpecification withPathArguments(std::initializer_list<std::string_view> words,
                                          const std::vector<RepositoryPath>& paths) {
    std::vector<std::string> raw;
    raw.reserve(paths.size());
    for (const RepositoryPath& path : paths) {
        raw.push_back(path.bytes);
    }
    return GitCommandSpecification::mutation(words, std::move(raw));
}

// The path bytes one run of a submodule command puts on its command line at most, each path counted
// with its NUL and its pointer in the argument vector. The kernel allows 128 KiB at the least for the
// arguments and the environment together, and "git submodule" hands the paths on to a helper again.
constexpr std::size_t submodulePathBytesPerRun = 48 * 1024;

// The path list cut into consecutive parts of at most `submodulePathBytesPerRun` bytes, in order; a
// path longer than that alone makes a part of its own. An empty list stays one empty part: it names
// every submodule.
std::vector<std::vector<RepositoryPath>> submodulePathParts(const std::vector<RepositoryPath>& paths) {
    std::vector<std::vector<RepositoryPath>> parts(1);
    std::size_t partBytes = 0;
    for (const RepositoryPath& path : paths) {
        const std::size_t pathBytes = path.bytes.size() + 1 + sizeof(char*);
        if (!parts.back().empty() && partBytes + pathBytes > submodulePathBytesPerRun) {
            parts.emplace_back();
            partBytes = 0;
        }
        parts.back().push_back(path);
        partBytes += pathBytes;
    }
    return parts;
}

// The command for each part of a submodule command's path list; the command itself for any other.
std::vector<RepositoryCommand> commandRuns(const RepositoryCommand& command) {
    return std::visit(
        [&](const auto& value) -> std::vector<RepositoryCommand> {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, RepositoryCommand::SubmoduleInit> ||
                          std::is_same_v<Value, RepositoryCommand::SubmoduleUpdate> ||
                          std::is_same_v<Value, RepositoryCommand::SubmoduleSync>) {
                std::vector<std::vector<RepositoryPath>> parts = submodulePathParts(value.paths);
                // The command's other payloads, copied once without its long path list.
                Value rest = value;
                rest.paths.clear();
                std::vector<RepositoryCommand> runs;
                runs.reserve(parts.size());
                for (std::vector<RepositoryPath>& part : parts) {
                    Value run = rest;
                    run.paths = std::move(part);
                    runs.push_back(RepositoryCommand::of(std::move(run)));
                }
                return runs;
            } else if constexpr (std::is_same_v<Value, RepositoryCommand::RestoreRecoveryIndex>) {
                // The entries first, then the marks of the paths only intended to be added: "git add -N"
                // needs the entry of such a path gone.
                std::vector<RepositoryCommand> runs;
                if (!value.restore.entries.empty()) {
                    runs.push_back(RepositoryCommand::restoreRecoveryIndex(
                        RecoveryIndexRestore{.entries = value.restore.entries, .intentToAddPaths = {}}));
                }
                if (!value.restore.intentToAddPaths.empty()) {
                    runs.push_back(RepositoryCommand::restoreRecoveryIndex(RecoveryIndexRestore{
                        .entries = {}, .intentToAddPaths = value.restore.intentToAddPaths}));
                }
                return runs;
            } else {
                return {command};
            }
        },
        command.value);
}

GitCommandSpecification remoteRun(Arguments words, CredentialInteractionPolicy credentials) {
    GitCommandSpecification invocation = mutation(std::move(words));
    invocation.credentialInteractionPolicy = credentials;
    return invocation;
}

GitCommandSpecification localSilent(Arguments words, GitEditorPolicy editor = GitEditorPolicy::inherit) {
    GitCommandSpecification invocation = mutation(std::move(words));
    invocation.credentialInteractionPolicy = CredentialInteractionPolicy::silent;
    invocation.editorPolicy = editor;
    invocation.isLocalOnly = true;
    return invocation;
}

// The local branch name of a reference under "refs/heads/", else the whole name.
std::string branchOf(const GitReferenceName& reference) {
    return safeArgumentText(reference.localBranchName().value_or(reference.text()));
}

Arguments guardedPush(bool verify) {
    Arguments arguments(std::begin(guardedPushPrefix), std::end(guardedPushPrefix));
    if (verify) {
        arguments.insert(arguments.end() - 1, "--verify");
    }
    return arguments;
}

void appendOptional(Arguments& arguments, const std::optional<std::string>& value) {
    if (value) {
        arguments.push_back(safeArgumentText(*value));
    }
}

// Whether some hunk of the patch carries no context line, as a diff read with zero lines of context
// makes them. Git refuses such hunks unless told that they were made without context on purpose.
bool hasHunkWithoutContext(std::string_view patch) {
    bool inHunk = false;
    bool hunkHasContext = false;
    std::size_t start = 0;
    while (start < patch.size()) {
        std::size_t end = patch.find('\n', start);
        if (end == std::string_view::npos) {
            end = patch.size();
        }
        const std::string_view line = patch.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("@@")) {
            if (inHunk && !hunkHasContext) {
                return true;
            }
            inHunk = true;
            hunkHasContext = false;
        } else if (line.starts_with("diff ")) {
            if (inHunk && !hunkHasContext) {
                return true;
            }
            inHunk = false;
        } else if (inHunk && (line.empty() || line.front() == ' ')) {
            hunkHasContext = true;
        }
    }
    return inHunk && !hunkHasContext;
}

std::string localBranchReference(const GitReferenceName& reference) {
    if (!reference.localBranchName()) {
        throw UnsafeGitArgument(unsafeGitArgumentMessage);
    }
    return reference.text();
}

// One overload per command case and no catch-all: a new case without a vector does not compile.
struct CommandArguments {
    // The index takes each path as it stands: "git add" would match every path as a pathspec against
    // every file, which takes Git minutes for a section of 100,000 new files.
    Result operator()(const Command::Stage& command) const {
        GitCommandSpecification invocation =
            mutation({"update-index", "--add", "--remove", "--replace", "-z", "--stdin"});
        invocation.standardInput = indexPathInput(command.paths);
        return invocation;
    }
    // The index entries come from HEAD, read by the runner just before: see `unstagingInput`.
    Result operator()(const Command::Unstage&) const {
        GitCommandSpecification invocation = mutation({"update-index", "-z", "--index-info"});
        invocation.standardInput = std::string();
        return invocation;
    }
    Result operator()(const Command::ApplyPatch& command) const {
        Arguments arguments{"apply", "--whitespace=nowarn", "--recount"};
        if (command.cached) {
            arguments.emplace_back("--cached");
        }
        if (command.selection.reverse) {
            arguments.emplace_back("--reverse");
        }
        if (command.selection.madeWithoutContext.value_or(false) ||
            hasHunkWithoutContext(command.selection.patch)) {
            arguments.emplace_back("--unidiff-zero");
        }
        GitCommandSpecification invocation = mutation(std::move(arguments));
        invocation.standardInput = command.selection.patch;
        return invocation;
    }
    Result operator()(const Command::Discard& command) const {
        return withPaths({"--literal-pathspecs", "restore", "--worktree"}, command.paths);
    }
    Result operator()(const Command::Commit& command) const {
        Arguments arguments;
        if (command.identity && command.identity->isComplete()) {
            arguments = {"-c", "user.name=" + command.identity->name, "-c",
                         "user.email=" + command.identity->email};
        }
        arguments.emplace_back("commit");
        if (command.amend) {
            arguments.emplace_back("--amend");
        }
        arguments.emplace_back("-m");
        arguments.push_back(command.message);
        return mutation(std::move(arguments));
    }
    Result operator()(const Command::CreateBranch& command) const {
        Arguments arguments = command.checkout ? Arguments{"switch", "-c"} : Arguments{"branch"};
        arguments.push_back(safeArgumentText(command.name));
        if (command.startPoint) {
            arguments.emplace_back("--end-of-options");
            arguments.push_back(safeArgumentText(*command.startPoint));
        }
        return mutation(std::move(arguments));
    }
    Result operator()(const Command::Checkout& command) const {
        return mutation({"switch", "--end-of-options", safeArgumentText(command.reference)});
    }
    Result operator()(const Command::CheckoutCommit& command) const {
        return std::visit(
            [&](const auto& destination) -> GitCommandSpecification {
                using Destination = std::decay_t<decltype(destination)>;
                if constexpr (std::is_same_v<Destination, CommitCheckoutDestination::LocalBranch>) {
                    return mutation({"switch", "--no-guess", branchOf(destination.reference)});
                } else if constexpr (std::is_same_v<Destination, CommitCheckoutDestination::Detached>) {
                    return mutation({"switch", "--detach", fullObjectIDText(command.target.objectID)});
                } else {
                    return mutation({"switch", "--no-track", "-c", safeArgumentText(destination.name.text()),
                                     fullObjectIDText(command.target.objectID)});
                }
            },
            command.destination.value);
    }
    Result operator()(const Command::DeleteBranch& command) const {
        return mutation({"branch", command.force ? "-D" : "-d", "--", safeArgumentText(command.name)});
    }
    // A compare-and-swap on the reviewed tip: a branch that moved since the review stays. The runner
    // removes the branch's configuration section afterwards, as "git branch -d" would.
    Result operator()(const Command::DeleteVerifiedBranch& command) const {
        return localSilent({"update-ref", "--no-deref", "-d",
                            safeArgumentText(command.target.reference.text()),
                            fullObjectIDText(command.target.expectedObjectID)});
    }
    Result operator()(const Command::DeleteRemoteBranch& command) const {
        const BranchRemoteDeletionCandidate& candidate = command.target.candidate;
        Arguments arguments = guardedPush(false);
        arguments.push_back("--force-with-lease=" + safeArgumentText(candidate.reference.text()) + ":" +
                            fullObjectIDText(command.target.observedObjectID));
        arguments.emplace_back("--");
        arguments.push_back(credentialFreeRemoteAddress(candidate.destination.url));
        arguments.push_back(":" + candidate.reference.text());
        return mutation(std::move(arguments));
    }
    Result operator()(const Command::CreateTag& command) const {
        Arguments arguments{"tag"};
        if (command.message) {
            arguments.insert(arguments.end(), {"-a", "-m", *command.message});
        }
        arguments.emplace_back("--");
        arguments.push_back(safeArgumentText(command.name));
        appendOptional(arguments, command.target);
        return mutation(std::move(arguments));
    }
    Result operator()(const Command::CreateVerifiedTag& command) const {
        const TagCreationRequest& request = command.request;
        const bool signs = request.createsSignedTag();
        Arguments arguments{"tag", signs ? "--sign" : "--no-sign"};
        if (request.annotation) {
            if (!signs) {
                arguments.emplace_back("--annotate");
            }
            // Verbatim: Git keeps the reviewed annotation byte for byte, comment lines included.
            arguments.insert(arguments.end(), {"--file=-", "--cleanup=verbatim"});
        }
        arguments.emplace_back("--");
        arguments.push_back(safeArgumentText(request.name));
        arguments.push_back(fullObjectIDText(request.preview.targetObjectID));
        GitCommandSpecification invocation = localSilent(std::move(arguments));
        invocation.standardInput = request.annotationForGit();
        return invocation;
    }
    Result operator()(const Command::MoveVerifiedTag& command) const {
        return localSilent({"update-ref", "--no-deref", safeArgumentText(command.reference.text()),
                            fullObjectIDText(command.newObjectID),
                            fullObjectIDText(command.expectedObjectID)});
    }
    Result operator()(const Command::PushTag& command) const {
        Arguments arguments = guardedPush(false);
        arguments.emplace_back("--");
        arguments.push_back(credentialFreeRemoteAddress(command.target.destination.url));
        arguments.push_back(fullObjectIDText(command.target.objectID) + ":" +
                            safeArgumentText(command.target.reference.text()));
        return remoteRun(std::move(arguments), command.credentials);
    }
    Result operator()(const Command::DeleteTag& command) const {
        return mutation({"tag", "-d", safeArgumentText(command.name)});
    }
    Result operator()(const Command::DeleteVerifiedTag& command) const {
        return mutation({"update-ref", "--no-deref", "-d", safeArgumentText(command.reference.text()),
                         fullObjectIDText(command.expectedObjectID)});
    }
    // Kept only so that older journal records stay readable; nothing carries these out.
    Result operator()(const Command::StashPush&) const { return std::nullopt; }
    Result operator()(const Command::StashApply&) const { return std::nullopt; }
    Result operator()(const Command::StashDrop&) const { return std::nullopt; }
    Result operator()(const Command::Fetch& command) const {
        Arguments arguments{"fetch", "--progress"};
        if (command.prune) {
            arguments.emplace_back("--prune");
        }
        appendRemote(arguments, command.remote);
        return mutation(std::move(arguments));
    }
    // The branch goes to Git as a full reference, so that no text can name another one.
    Result operator()(const Command::Pull& command) const {
        Arguments arguments{"pull", "--progress", command.rebase ? "--rebase" : "--no-rebase"};
        appendRemote(arguments, command.remote);
        if (command.branch) {
            arguments.push_back(plainBranchReference(*command.branch));
        }
        return mutation(std::move(arguments));
    }
    Result operator()(const Command::Push& command) const {
        Arguments arguments{"push", "--progress"};
        if (command.forceWithLease) {
            arguments.emplace_back("--force-with-lease");
        }
        if (command.setUpstream) {
            arguments.emplace_back("--set-upstream");
        }
        appendRemote(arguments, command.remote);
        if (command.branch) {
            // The same branch on both sides: a refspec could delete or force another remote branch.
            const std::string reference = plainBranchReference(*command.branch);
            arguments.push_back(reference + ":" + reference);
        }
        return mutation(std::move(arguments));
    }
    Result operator()(const Command::FetchTarget& command) const {
        Arguments arguments{"fetch", "--progress"};
        if (command.prune) {
            arguments.emplace_back("--prune");
        }
        if (const auto* remote = std::get_if<vandrel::FetchTarget::Remote>(&command.target.value)) {
            arguments.push_back(safeArgumentText(remote->remote.text()));
        } else {
            arguments.emplace_back("--all");
        }
        return remoteRun(std::move(arguments), command.credentials);
    }
    Result operator()(const Command::PullTarget& command) const {
        const RemoteBranchTarget& remoteBranch = command.target.remoteBranch;
        return remoteRun({"pull", "--progress",
                          command.target.strategy == PullStrategy::rebase ? "--rebase" : "--no-rebase",
                          safeArgumentText(remoteBranch.remote.text()),
                          safeArgumentText(remoteBranch.branch.text())},
                         command.credentials);
    }
    Result operator()(const Command::PushTarget& command) const {
        const RemoteBranchTarget& remoteBranch = command.target.remoteBranch;
        const std::string remoteReference = remoteBranch.localReferenceName();
        Arguments arguments{"push", "--progress"};
        std::visit(
            [&](const auto& mode) {
                using Mode = std::decay_t<decltype(mode)>;
                if constexpr (std::is_same_v<Mode, PushMode::SetUpstream>) {
                    arguments.emplace_back("--set-upstream");
                } else if constexpr (std::is_same_v<Mode, PushMode::ForceWithLease>) {
                    arguments.push_back("--force-with-lease=" + remoteReference + ":" +
                                        fullObjectIDText(mode.expectedRemoteObjectID));
                }
            },
            command.mode.value);
        arguments.push_back(safeArgumentText(remoteBranch.remote.text()));
        // The target's own branch, never "HEAD": the user may have switched branches since the review.
        arguments.push_back(localBranchReference(command.target.localReference) + ":" +
                            safeArgumentText(remoteReference));
        return remoteRun(std::move(arguments), command.credentials);
    }
    Result operator()(const Command::ForcePushTarget& command) const {
        const vandrel::ForcePushTarget& target = command.target;
        const std::string remoteReference = target.pushTarget.remoteBranch.localReferenceName();
        Arguments arguments = guardedPush(false);
        arguments.push_back("--force-with-lease=" + safeArgumentText(remoteReference) + ":" +
                            fullObjectIDText(target.expectedRemoteObjectID));
        arguments.emplace_back("--");
        arguments.push_back(credentialFreeRemoteAddress(target.destination.url));
        arguments.push_back(fullObjectIDText(target.localObjectID) + ":" + remoteReference);
        return remoteRun(std::move(arguments), command.credentials);
    }
    Result operator()(const Command::PushMergedCommit& command) const {
        const MergePushPlan& plan = command.target.plan;
        Arguments arguments = guardedPush(true);
        arguments.emplace_back("--");
        arguments.push_back(credentialFreeRemoteAddress(plan.destination.url));
        arguments.push_back(fullObjectIDText(command.target.receipt.resultingHEAD) + ":" +
                            safeArgumentText(plan.pushTarget.remoteBranch.localReferenceName()));
        return remoteRun(std::move(arguments), command.credentials);
    }
    Result operator()(const Command::SetUpstream& command) const {
        if (command.upstream) {
            return mutation({"branch", "--set-upstream-to=" + safeArgumentText(command.upstream->text()),
                             branchOf(command.local)});
        }
        return mutation({"branch", "--unset-upstream", branchOf(command.local)});
    }
    Result operator()(const Command::StartMerge& command) const {
        const MergeTarget& target = command.target;
        Arguments arguments{
            "-c",
            "branch." +
                target.destinationReference.localBranchName().value_or(target.destinationReference.text()) +
                ".mergeOptions=",
            "merge", command.mode == MergeMode::alwaysCreateCommit ? "--no-ff" : "--ff", "--no-squash",
            "--commit", "--no-edit", "--no-autostash", "--no-overwrite-ignore", "--no-rerere-autoupdate",
            "--strategy=ort", "--no-log",
            // Last: the runner puts the message file's "--file=" argument in front of it.
            fullObjectIDText(target.incomingCommitObjectID)};
        GitCommandSpecification invocation = localSilent(std::move(arguments), GitEditorPolicy::vandrel);
        invocation.messageFileContents = command.message;
        return invocation;
    }
    Result operator()(const Command::CompleteMerge& command) const {
        GitCommandSpecification invocation =
            localSilent({"commit", "--file=-", "--no-edit"}, GitEditorPolicy::vandrel);
        invocation.standardInput = command.message;
        return invocation;
    }
    Result operator()(const Command::AbortMerge&) const { return localSilent({"merge", "--abort"}); }
    Result operator()(const Command::Merge&) const { return std::nullopt; }
    Result operator()(const Command::MergeContinue&) const { return std::nullopt; }
    Result operator()(const Command::MergeAbort&) const { return std::nullopt; }
    Result operator()(const Command::Rebase& command) const {
        return std::visit(
            [](const auto& action) -> GitCommandSpecification {
                using Action = std::decay_t<decltype(action)>;
                if constexpr (std::is_same_v<Action, RebaseAction::Start>) {
                    return mutation({"rebase", "--end-of-options", safeArgumentText(action.onto)});
                } else if constexpr (std::is_same_v<Action, RebaseAction::StartTarget>) {
                    GitCommandSpecification invocation =
                        mutation({"rebase", "--no-autostash", "--no-rebase-merges", "--no-update-refs",
                                  "--no-fork-point", "--empty=drop", "--no-reapply-cherry-picks",
                                  fullObjectIDText(action.target.targetObjectID)});
                    invocation.editorPolicy = GitEditorPolicy::vandrel;
                    return invocation;
                } else if constexpr (std::is_same_v<Action, RebaseAction::ContinueRebase>) {
                    GitCommandSpecification invocation = mutation({"rebase", "--continue"});
                    invocation.editorPolicy = GitEditorPolicy::vandrel;
                    return invocation;
                } else if constexpr (std::is_same_v<Action, RebaseAction::Skip>) {
                    return mutation({"rebase", "--skip"});
                } else {
                    return mutation({"rebase", "--abort"});
                }
            },
            command.action.value);
    }
    Result operator()(const Command::CherryPick& command) const {
        return mutation({"cherry-pick", fullObjectIDText(command.objectID)});
    }
    Result operator()(const Command::CherryPickContinue&) const {
        return mutation({"cherry-pick", "--continue"});
    }
    Result operator()(const Command::CherryPickAbort&) const { return mutation({"cherry-pick", "--abort"}); }
    Result operator()(const Command::Revert& command) const {
        return mutation({"revert", fullObjectIDText(command.objectID)});
    }
    Result operator()(const Command::RevertContinue&) const { return mutation({"revert", "--continue"}); }
    Result operator()(const Command::RevertAbort&) const { return mutation({"revert", "--abort"}); }
    Result operator()(const Command::Reset& command) const {
        // Git 2.39's reset refuses "--end-of-options" after its mode, so the target check is the only
        // thing that keeps "--hard" from being read as a second mode.
        const char* mode = command.mode == ResetMode::soft   ? "--soft"
                           : command.mode == ResetMode::hard ? "--hard"
                                                             : "--mixed";
        return mutation({"reset", mode, safeArgumentText(command.reference)});
    }
    Result operator()(const Command::LFSInstall& command) const {
        Arguments arguments{"lfs", "install"};
        if (command.local) {
            arguments.emplace_back("--local");
        }
        return mutation(std::move(arguments));
    }
    Result operator()(const Command::LFSPull& command) const {
        Arguments arguments{"lfs", "pull"};
        appendRemote(arguments, command.remote);
        return mutation(std::move(arguments));
    }
    Result operator()(const Command::LFSPush& command) const {
        Arguments arguments{"lfs", "push"};
        appendRemote(arguments, command.remote);
        const std::string& reference = command.reference;
        if (!isPlainLFSPushReference(reference)) {
            throw UnsafeGitArgument(isSafeArgumentText(reference) ? refspecArgumentMessage
                                                                  : unsafeGitArgumentMessage);
        }
        arguments.push_back(reference);
        return mutation(std::move(arguments));
    }
    // "git submodule" takes no "--pathspec-from-file": forCommandRuns cuts a long list into runs.
    Result operator()(const Command::SubmoduleInit& command) const {
        return withPathArguments({"submodule", "init", "--"}, command.paths);
    }
    Result operator()(const Command::SubmoduleUpdate& command) const {
        return command.recursive
                   ? withPathArguments({"submodule", "update", "--init", "--recursive", "--"}, command.paths)
                   : withPathArguments({"submodule", "update", "--init", "--"}, command.paths);
    }
    Result operator()(const Command::SubmoduleSync& command) const {
        return command.recursive
                   ? withPathArguments({"submodule", "sync", "--recursive", "--"}, command.paths)
                   : withPathArguments({"submodule", "sync", "--"}, command.paths);
    }
    Result operator()(const Command::SetConfiguration& command) const {
        const char* scope = command.scope == ConfigurationScope::worktree ? "--worktree"
                            : command.scope == ConfigurationScope::global ? "--global"
                                                                          : "--local";
        // A key is never empty and holds no control byte (Git refuses a line feed in it only once
        // it runs); a value may span lines.
        const std::string& key = safeArgumentText(command.key);
        if (command.value) {
            if (command.mode) {
                const char* mode = *command.mode == ConfigurationWriteMode::add ? "--add" : "--replace-all";
                return mutation({"config", scope, mode, "--", key, *command.value});
            }
            return mutation({"config", scope, "--", key, *command.value});
        }
        return mutation({"config", scope, "--unset-all", "--", key});
    }
    Result operator()(const Command::AddConfigurationFileValue& command) const {
        return mutation({"config", "--file", command.fileURL.path(), "--add", "--",
                         safeArgumentText(command.key), command.value});
    }
    Result operator()(const Command::ApplyRecoveryPatch& command) const {
        const RecoveryPatchApplication& application = command.application;
        Arguments arguments{"apply", "--whitespace=nowarn", "--recount"};
        if (application.checksOnly) {
            arguments.emplace_back("--check");
        }
        if (application.destination == RecoveryPatchDestination::indexAndWorktree) {
            arguments.emplace_back("--index");
        }
        GitCommandSpecification invocation = mutation(std::move(arguments));
        invocation.standardInput = std::string(application.bytes.begin(), application.bytes.end());
        return invocation;
    }
    Result operator()(const Command::UpdateRecoveryReference& command) const {
        const RecoveryReferenceUpdate& update = command.update;
        if (!update.target.isValidMutationTarget()) {
            throw UnsafeGitArgument(RecoveryReferenceUpdate::invalidTargetMessage);
        }
        for (const auto& objectID : {update.newObjectID, update.expectedOldObjectID}) {
            if (objectID) {
                static_cast<void>(fullObjectIDText(*objectID));
            }
        }
        // A deletion, or a change of the user's own branch or tag, only with the old object it expects.
        if (const auto reason = update.refusal()) {
            throw UnsafeGitArgument(*reason);
        }
        return mutation(update.updateRefArguments());
    }
    // Each entry exactly as kept, by "--index-info" (mode 0 removes the path); the paths meant to be added
    // only once no entry holds them. A command that carries both is run as two (see `commandRuns`).
    Result operator()(const Command::RestoreRecoveryIndex& command) const {
        if (!command.restore.entries.empty()) {
            std::string input;
            for (const RecoveryIndexEntry& entry : command.restore.entries) {
                if (entry.path.bytes.empty() || entry.path.bytes.find('\0') != std::string::npos) {
                    throw UnsafeGitArgument(unsafeGitArgumentMessage);
                }
                if (entry.isPresent()) {
                    const std::string& mode = *entry.mode;
                    if (mode.size() != 6 || mode.find_first_not_of("01234567") != std::string::npos) {
                        throw UnsafeGitArgument(unsafeGitArgumentMessage);
                    }
                    input += mode + ' ' + fullObjectIDText(*entry.objectID);
                } else {
                    // All zeros as long as the object IDs of the repository's format.
                    input += "0 " + std::string(entry.objectID && entry.objectID->isFullObjectID()
                                                    ? entry.objectID->text().str().size()
                                                    : 40,
                                                '0');
                }
                input += '\t';
                input += entry.path.bytes;
                input += '\0';
            }
            GitCommandSpecification invocation = localSilent({"update-index", "-z", "--index-info"});
            invocation.standardInput = std::move(input);
            return invocation;
        }
        if (!command.restore.intentToAddPaths.empty()) {
            GitCommandSpecification invocation = GitCommandSpecification::mutationWithPathspecInput(
                {"--literal-pathspecs", "add", "--intent-to-add"}, command.restore.intentToAddPaths);
            invocation.credentialInteractionPolicy = CredentialInteractionPolicy::silent;
            invocation.isLocalOnly = true;
            return invocation;
        }
        return std::nullopt;
    }
    Result operator()(const Command::RestoreDroppedStash& command) const {
        return mutation({"stash", "store", "-m", "Vandrel recovery " + command.restore.activityID.text(),
                         fullObjectIDText(command.restore.objectID)});
    }

    // Only a remote's name: an address or a refspec in its place would reach another host or change
    // other references.
    static void appendRemote(Arguments& arguments, const std::optional<std::string>& remote) {
        if (remote) {
            const std::string& name = safeArgumentText(credentialFreeRemoteAddress(*remote));
            if (!isPlainRemoteName(name)) {
                throw UnsafeGitArgument(refspecArgumentMessage);
            }
            arguments.push_back(name);
        }
    }
    // "refs/heads/NAME" for a plain branch name.
    static std::string plainBranchReference(const std::string& branch) {
        if (!isPlainBranchName(branch)) {
            throw UnsafeGitArgument(isSafeArgumentText(branch) ? refspecArgumentMessage
                                                               : unsafeGitArgumentMessage);
        }
        return "refs/heads/" + branch;
    }
};

} // namespace

GitCommandSpecification GitCommandSpecification::stagedChangesRead() {
    // "diff --cached" compares with the empty tree while HEAD has no commit yet; the options pin what
    // configuration could change in the raw records.
    return localRead({"diff", "--cached", "--raw", "-z", "--no-renames", "--no-abbrev", "--no-relative",
                      "--ignore-submodules=none", "--no-ext-diff", "--no-color"});
}

std::optional<std::string> GitCommandSpecification::unstagingInput(std::string_view stagedChanges,
                                                                   const std::vector<RepositoryPath>& paths) {
    // A path names itself and, like a pathspec, everything below it.
    std::unordered_set<std::string_view> selected;
    selected.reserve(paths.size());
    for (const RepositoryPath& path : paths) {
        std::string_view bytes = path.bytes;
        while (bytes.size() > 1 && bytes.back() == '/') {
            bytes.remove_suffix(1);
        }
        selected.insert(bytes);
    }
    const auto isSelected = [&](std::string_view path) {
        for (;;) {
            if (selected.contains(path)) {
                return true;
            }
            const std::size_t slash = path.rfind('/');
            if (slash == std::string_view::npos) {
                return false;
            }
            path = path.substr(0, slash);
        }
    };
    // Each record's HEAD side is what the index gets back; a path HEAD lacks leaves the index (mode 0),
    // and an entry at stage 0 replaces every stage of an unmerged path.
    const std::optional<std::vector<RawDiffRecord>> records = parseRawDiffRecords(stagedChanges);
    if (!records) {
        return std::nullopt;
    }
    std::string input;
    for (const RawDiffRecord& record : *records) {
        if (!isSelected(record.path)) {
            continue;
        }
        if (record.oldMode == "000000") {
            input += "0 ";
            input.append(record.oldObjectID.size(), '0');
        } else {
            input += record.oldMode;
            input += ' ';
            input += record.oldObjectID;
        }
        input += '\t';
        input += record.path;
        input += '\0';
    }
    return input;
}

std::optional<GitCommandSpecification> GitCommandSpecification::forCommand(const RepositoryCommand& command) {
    try {
        return std::visit(CommandArguments{}, command.value);
    } catch (const UnsafeGitArgument& refusal) {
        throw GitCommandFailure(GitRequest::command(command), std::nullopt, refusal.message);
    }
}

std::vector<GitCommandSpecification>
GitCommandSpecification::forCommandRuns(const RepositoryCommand& command) {
    std::vector<GitCommandSpecification> runs;
    try {
        for (const RepositoryCommand& part : commandRuns(command)) {
            if (std::optional<GitCommandSpecification> run = std::visit(CommandArguments{}, part.value)) {
                runs.push_back(std::move(*run));
            }
        }
    } catch (const UnsafeGitArgument& refusal) {
        throw GitCommandFailure(GitRequest::command(command), std::nullopt, refusal.message);
    }
    return runs;
}

} // namespace vandrel
