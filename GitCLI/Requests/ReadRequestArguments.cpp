/*
 * Turns a typed request into the Git command line that answers it, without running anything.
 * GitCommandSpecification::forRequest visits the request with ReadArguments, whose overloads fill
 * in a specification through shared helpers, or return nothing where no command line is built
 * here. Text from a request mostly passes through the checks of GitArgumentSafety, which throw
 * UnsafeGitArgument. forRequest alone turns that exception into a GitCommandFailure;
 * forHistoryStream and forCompareRead let it through to their caller.
 */
#include "GitCLI/Parsers/GitReferenceParser.hpp"
#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

using Arguments = std::vector<std::string>;
using Request = GitRequest;

// A record opens with the byte 0x1e and ends every field with NUL, so a subject or author name may
// hold spaces or punctuation without upsetting the split. The parents (%P) share one field,
// separated by spaces. The order of the fields is a contract with whatever reads the output.
constexpr std::string_view historyFormat =
    "--format=%x1e%H%x00%P%x00%an%x00%ae%x00%at%x00%D%x00%s%x00%G?%x00%ct%x00";
constexpr std::string_view shortCommitFormat = "--format=%x1e%H%x00%s%x00";
// for-each-ref writes a byte as %1e or %00, without the "x" that the formats of git log need.
// Fields that don't apply to an object stay empty but keep their NUL: an annotated tag, for
// example, has no committerdate.
constexpr std::string_view referenceFormat =
    "--format=%1e%(refname)%00%(refname:short)%00%(objectname)%00%(upstream:short)%00%(symref)%00%("
    "upstream)%00%(upstream:track)%00%(push)%00%(contents:subject)%00%(committerdate:unix)%00";
// The %(if) block emits the raw object for an annotated tag and leaves the field empty for a
// lightweight one, where %(raw) would otherwise print the commit. Raw text spans several lines, so
// the NUL ends the field and a line break does not. No record mark is needed, as the request asks
// for one reference.
constexpr std::string_view tagFormat =
    "--format=%(refname)%00%(objectname)%00%(objecttype)%00%(*objectname)%00%(*objecttype)%00%("
    "taggername)%00%(taggerdate:unix)%00%(if:equals=tag)%(objecttype)%(then)%(raw)%(end)%00%(symref)%00";
constexpr std::string_view mappingFormat =
    "--format=%(refname)%00%(upstream:remotename)%00%(upstream:remoteref)%00%(push:remotename)%00%(push:"
    "remoteref)%00";
// Here 0x1e closes a record, whereas the history formats open one with it.
constexpr std::string_view stashFormat = "--format=%gd%x00%H%x00%gs%x00%at%x1e";
// The ".*" lets a remote's name hold dots, as in "remote.my.fork.url". Git lowercases the section
// and the variable name before matching, so a key written as "pushURL" is found too.
constexpr std::string_view remoteAddressPattern = "^remote\\..*\\.(url|pushurl)$";
// Five words shared by the three remote listings: "--exit-code" turns a missing reference into status 2.
constexpr std::string_view remoteListingWords[] = {"ls-remote", "--quiet", "--refs", "--exit-code", "--"};

GitCommandSpecification localRead(Arguments words) {
    return GitCommandSpecification::localRead(words);
}

// A page size below 0 makes "log -n" list every commit, and a negative skip is no page at all: both are
// raised to 0 before they reach Git.
std::string pageNumber(std::int64_t value) {
    return std::to_string(std::max<std::int64_t>(value, 0));
}

void appendComparison(Arguments& arguments, const DiffComparison& comparison) {
    // "--cached" compares the index with HEAD, and two object IDs compare parent with commit.
    // Other comparisons add nothing, which leaves "git diff" comparing the working tree with the
    // index. A commit without a parent would fall into that group, so callers must ask rootCommit
    // first.
    if (std::holds_alternative<DiffComparison::IndexToHEAD>(comparison.value)) {
        arguments.emplace_back("--cached");
    } else if (const auto* commit = std::get_if<DiffComparison::Commit>(&comparison.value);
               commit != nullptr && commit->parent) {
        arguments.push_back(fullObjectIDText(*commit->parent));
        arguments.push_back(fullObjectIDText(commit->commit));
    }
}

const DiffComparison::Commit* rootCommit(const DiffComparison& comparison) {
    const auto* commit = std::get_if<DiffComparison::Commit>(&comparison.value);
    // The pointer leads into the caller's comparison and is valid only while that object lives.
    // Null covers both a commit with a parent and a comparison that isn't of a commit.
    return commit != nullptr && !commit->parent ? commit : nullptr;
}

// The raw change list of a comparison; a root commit is compared with the empty tree. `listing` adds
// the line counts (overview) or full object names (file preview).
GitCommandSpecification rawDiff(const DiffComparison& comparison, const char* listing) {
    Arguments arguments{"--literal-pathspecs",
                        "diff",
                        "--no-ext-diff",
                        "--no-textconv",
                        "--no-color",
                        "--find-renames",
                        "--raw",
                        listing,
                        "-z"};
    if (const auto* root = rootCommit(comparison)) {
        // Index 1 is the subcommand because the global option "--literal-pathspecs" has to stand
        // before it; keep that order when adding words. "--root" shows a parentless commit as
        // additions, "-r" descends into folders, and "--no-commit-id" drops the line with the
        // commit's ID, which would otherwise precede the first entry.
        arguments[1] = "diff-tree";
        arguments.insert(arguments.end(), {"--root", "--no-commit-id", "-r", fullObjectIDText(root->commit)});
    } else {
        appendComparison(arguments, comparison);
    }
    return localRead(std::move(arguments));
}

GitCommandSpecification diffOverview(const DiffComparison& comparison) {
    return rawDiff(comparison, "--numstat");
}

std::optional<GitCommandSpecification> filePreviewChanges(const DiffComparison& comparison) {
    if (std::holds_alternative<DiffComparison::WorktreeToIndex>(comparison.value) ||
        std::holds_alternative<DiffComparison::UntrackedFile>(comparison.value)) {
        return std::nullopt;
    }
    // Full object names are needed if an ID from this list is to go into another request, because
    // fullObjectIDText refuses an abbreviated one.
    return rawDiff(comparison, "--no-abbrev");
}

GitCommandSpecification diffArguments(const DiffRequest& request) {
    Arguments arguments{"--literal-pathspecs", "diff",       "--no-ext-diff",
                        "--no-textconv",       "--no-color", "--find-renames"};
    arguments.push_back("--unified=" +
                        std::to_string(std::max<std::int64_t>(request.context.lineCount(), 0)));
    const bool untracked = std::holds_alternative<DiffComparison::UntrackedFile>(request.comparison.value);
    if (untracked) {
        // An untracked file is in neither the index nor a commit, so it is compared with /dev/null
        // and shows up as wholly added. "--no-index" implies "--exit-code": Git ends with status 1
        // when the two differ, which is the normal outcome here and not a failure.
        arguments.emplace_back("--no-index");
    }
    if (request.whitespace == DiffWhitespacePolicy::ignoreAll) {
        arguments.emplace_back("--ignore-all-space");
    }
    if (const auto* root = rootCommit(request.comparison)) {
        // As in rawDiff, this swaps the subcommand at index 1. "--patch" has to be asked for,
        // since diff-tree prints the raw list by default.
        arguments[1] = "diff-tree";
        arguments.insert(arguments.end(),
                         {"--root", "--no-commit-id", "-r", "--patch", fullObjectIDText(root->commit)});
    } else {
        appendComparison(arguments, request.comparison);
    }
    if (request.path) {
        arguments.emplace_back("--");
        if (untracked) {
            arguments.emplace_back("/dev/null");
        }
        arguments.push_back(request.path->bytes);
        // With the old name beside the new one, rename detection can pair the two. Limited to the
        // new path, Git would report the file as added. An untracked file must not get a third
        // path, because "--no-index" takes exactly two.
        if (request.originalPath && !untracked && *request.originalPath != *request.path) {
            arguments.push_back(request.originalPath->bytes);
        }
    }
    return localRead(std::move(arguments));
}

GitCommandSpecification remoteListing(const std::string& url, const GitReferenceName& reference,
                                      CredentialInteractionPolicy credentials) {
    GitCommandSpecification invocation{.disablesOptionalLocks = true,
                                       .credentialInteractionPolicy = credentials,
                                       .editorPolicy = GitEditorPolicy::inherit,
                                       .isLocalOnly = false};
    invocation.arguments.assign(std::begin(remoteListingWords), std::end(remoteListingWords));
    // The address follows the "--" that ends remoteListingWords, so neither it nor the reference
    // can be read as an option. An http or https address with user information throws here, before
    // a specification exists.
    invocation.arguments.push_back(credentialFreeRemoteAddress(url));
    invocation.arguments.push_back(reference.text());
    return invocation;
}

// Without a page size, Git lists the scope's history from `skip` to its end.
GitCommandSpecification historyRead(const HistoryScope& scope, std::optional<std::int64_t> limit,
                                    std::int64_t skip, HistoryOrder order = HistoryOrder::date) {
    Arguments arguments{"log"};
    // Without an ordering flag Git lists commits as its walk meets them, so the first page comes
    // before the whole scope was walked.
    if (order == HistoryOrder::date) {
        arguments.emplace_back("--date-order");
    }
    arguments.insert(arguments.end(), {"--decorate=full", "--no-show-signature"});
    if (limit) {
        // A limit is raised to at least 1, unlike pageNumber, which lets 0 through: "-n 0" would
        // list nothing and a negative number would lift the limit. Limits of 0 and -5 both become
        // 1.
        arguments.insert(arguments.end(), {"-n", std::to_string(std::max<std::int64_t>(*limit, 1))});
    }
    arguments.push_back("--skip=" + std::to_string(std::max<std::int64_t>(skip, 0)));
    arguments.emplace_back(historyFormat);
    std::visit(
        [&](const auto& scope) {
            using Scope = std::decay_t<decltype(scope)>;
            if constexpr (std::is_same_v<Scope, HistoryScope::AllHistory>) {
                // HEAD is named beside the three groups so that commits reached only from a
                // detached HEAD are listed too. "--ignore-missing" makes Git treat a HEAD that
                // resolves to no object as though it had not been given.
                arguments.insert(arguments.end(),
                                 {"--branches", "--remotes", "--tags", "--ignore-missing", "HEAD"});
            } else if constexpr (std::is_same_v<Scope, HistoryScope::Head>) {
                arguments.insert(arguments.end(), {"--ignore-missing", "HEAD"});
            } else {
                // Any scope other than the two above lands here and must have a name. Nothing
                // separates the name from the options before it, so the check for a leading "-" is
                // what keeps it a revision.
                arguments.push_back(safeArgumentText(scope.name.text()));
            }
        },
        scope.value);
    return localRead(std::move(arguments));
}

GitCommandSpecification historyRead(const HistoryRequest& request) {
    return historyRead(request.scope, request.limit, request.skip, request.effectiveOrder());
}

std::string mergeRange(const MergeRangeRequest& range) {
    // Two dots select what incoming reaches and destination does not. If incoming is two commits
    // ahead of a shared point, the range holds those two, however far destination has moved since.
    return fullObjectIDText(range.destinationObjectID) + ".." + fullObjectIDText(range.incomingObjectID);
}

std::string rebaseRange(const RebaseRangeRequest& range) {
    // Three dots select the commits on either side that the other lacks, with target on the left
    // and source on the right. The rebase reads need both sides: "--cherry-pick" can drop a source
    // commit only by finding the same patch on the target side, and "--right-only" then hides the
    // target's own commits.
    return fullObjectIDText(range.targetObjectID) + "..." + fullObjectIDText(range.sourceObjectID);
}

GitCommandSpecification cloneRun(const CloneRequest& request) {
    GitCommandSpecification invocation{.disablesOptionalLocks = false,
                                       .credentialInteractionPolicy =
                                           CredentialInteractionPolicy::interactive,
                                       .editorPolicy = GitEditorPolicy::inherit,
                                       .isLocalOnly = false};
    Arguments& arguments = invocation.arguments;
    arguments = {"clone", "--progress"};
    if (request.recurseSubmodules) {
        arguments.emplace_back("--recurse-submodules");
    }
    // An empty branch name counts as none, so Git checks out the branch that the remote's HEAD
    // names. Passed on, it would be refused by safeArgumentText and fail the clone.
    if (request.branch && !request.branch->empty()) {
        arguments.emplace_back("--branch");
        arguments.push_back(safeArgumentText(*request.branch));
    }
    arguments.emplace_back("--");
    arguments.push_back(credentialFreeRemoteAddress(request.remoteURL));
    arguments.push_back(request.destinationURL.path());
    return invocation;
}

GitCommandSpecification automaticFetchRun(const AutomaticFetchContext& context) {
    GitCommandSpecification invocation{.disablesOptionalLocks = false,
                                       .credentialInteractionPolicy = CredentialInteractionPolicy::silent,
                                       .editorPolicy = GitEditorPolicy::inherit,
                                       .isLocalOnly = false};
    Arguments& arguments = invocation.arguments;
    // No redirect is followed: at another host Git would ask that host's credential helpers, which
    // were never judged for this endpoint. A redirect fails the fetch instead.
    arguments = {"-c", "fetch.pruneTags=false", "-c", "fetch.all=false", "-c", "http.followRedirects=false",
                 "fetch", "--progress", "--atomic", "--prune", "--no-prune-tags",
                 // Empty: only the refspecs named below update references, never the remote's own.
                 "--refmap=", "--recurse-submodules=no", "--no-auto-maintenance", "--no-write-commit-graph",
                 "--no-write-fetch-head"};
    if (!context.automaticallyFollowTags) {
        arguments.emplace_back("--no-tags");
    }
    arguments.emplace_back("--");
    arguments.push_back(credentialFreeRemoteAddress(context.endpoint));
    for (const std::string& refspec : context.fetchRefspecs) {
        arguments.push_back(safeArgumentText(refspec));
    }
    return invocation;
}

GitCommandSpecification withStandardInput(GitCommandSpecification invocation, std::string input) {
    invocation.standardInput = std::move(input);
    return invocation;
}

// One overload per request case and no catch-all: a new case without a vector does not compile.
struct ReadArguments {
    using Result = std::optional<GitCommandSpecification>;

    Result operator()(const Request::AutomaticFetch& read) const { return automaticFetchRun(read.context); }
    Result operator()(const Request::AutomaticFetchConfiguration&) const {
        return localRead({"config", "--null", "--list"});
    }
    Result operator()(const Request::AutomaticFetchStatus&) const { return statusRead(false); }
    Result operator()(const Request::AutomaticFetchURLs& read) const {
        // "get-url" answers with addresses after Git's insteadOf rewriting, which a plain read of
        // the configuration would not show. Without "--all" it would print only the first address.
        return localRead({"remote", "get-url", "--all", "--", read.remote.text()});
    }
    Result operator()(const Request::Version&) const { return localRead({"--version"}); }
    Result operator()(const Request::Clone& read) const { return cloneRun(read.request); }
    Result operator()(const Request::Status& read) const { return statusRead(read.includeIgnored); }
    Result operator()(const Request::IgnoreCommonDirectory&) const {
        // "--path-format" affects only the options after it, so it has to come before
        // "--git-common-dir". In a linked worktree the answer is the folder shared with the main
        // worktree.
        return localRead({"rev-parse", "--path-format=absolute", "--git-common-dir"});
    }
    Result operator()(const Request::CheckIgnored& read) const {
        // The path travels on standard input and ends with NUL, so a leading "-" or a line break
        // in it is plain data. The terminator is the character '\0'; the string literal "\0" would
        // append nothing. Git ends with status 1 when the path is not ignored, which is an answer
        // and not an error.
        return withStandardInput(localRead({"check-ignore", "--stdin", "-z"}), read.path.bytes + '\0');
    }
    Result operator()(const Request::BranchDeletionWorktrees&) const {
        return localRead({"worktree", "list", "--porcelain", "-z"});
    }
    Result operator()(const Request::BranchDeletionCount& read) const {
        // "--not" turns every revision after it into an exclusion, so the tip must precede it. The
        // count is of commits that the tip reaches and no excluded ID does: a tip three commits
        // beyond its one excluded ID gives 3. With no exclusions the tip's whole history is
        // counted.
        Arguments arguments{"rev-list", "--count", fullObjectIDText(read.request.tip), "--not"};
        for (const GitObjectID& excluded : read.request.excluding) {
            arguments.push_back(fullObjectIDText(excluded));
        }
        arguments.emplace_back("--");
        return localRead(std::move(arguments));
    }
    Result operator()(const Request::BranchDeletionRemoteMapping& read) const {
        // A for-each-ref pattern also matches names beneath it: refs/heads/a finds refs/heads/a/b
        // when refs/heads/a does not exist. The format's first field gives the name that matched.
        return localRead({"for-each-ref", "--count=1", std::string(mappingFormat), read.reference.text()});
    }
    Result operator()(const Request::BranchDeletionRemoteObjectID& read) const {
        return remoteListing(read.candidate.destination.url, read.candidate.reference, read.credentials);
    }
    Result operator()(const Request::References& read) const {
        return localRead(
            {"for-each-ref",
             std::string(read.isListingOnly() ? GitReferenceParser::listingFormatArgument : referenceFormat),
             "refs/heads", "refs/remotes", "refs/tags", "refs/stash"});
    }
    Result operator()(const Request::Stashes&) const {
        return localRead({"stash", "list", std::string(stashFormat)});
    }
    Result operator()(const Request::StashOperation&) const {
        // The private stash index builds these runs itself, each against its own index file.
        throw UnsafeGitArgument(stashOperationWithoutIndexMessage);
    }
    Result operator()(const Request::CompareRead& read) const {
        return GitCommandSpecification::forCompareRead(read.read);
    }
    Result operator()(const Request::Remotes&) const {
        // Git ends with status 1 when no key matches, which here means that no remote has a
        // configured address.
        return localRead({"config", "--null", "--get-regexp", std::string(remoteAddressPattern)});
    }
    Result operator()(const Request::TagDetails& read) const {
        return localRead({"for-each-ref", "--count=1", std::string(tagFormat), read.reference.text()});
    }
    // No result means that no command line is built here for this request; it isn't a refusal,
    // which would throw.
    Result operator()(const Request::PrepareTagObject&) const { return std::nullopt; }
    Result operator()(const Request::TagObjectDirectory&) const {
        return localRead({"rev-parse", "--path-format=absolute", "--git-path", "objects"});
    }
    Result operator()(const Request::TagPreparationConfiguration&) const {
        return localRead({"config", "--null", "--list"});
    }
    Result operator()(const Request::TagPeeledObjectID& read) const {
        // "^{}" follows tag objects until it reaches something that isn't a tag. An annotated tag
        // thus gives the object it marks, and a lightweight tag gives the object it already names.
        return localRead({"rev-parse", "--verify", "--end-of-options", read.reference.text() + "^{}"});
    }
    Result operator()(const Request::TagObjectType& read) const {
        return localRead({"cat-file", "-t", fullObjectIDText(read.objectID)});
    }
    Result operator()(const Request::TagSigningRequired&) const {
        // "--type=bool" reduces spellings such as "yes", "on" or "1" to "true". An unset key
        // prints nothing and ends with status 1.
        return localRead({"config", "--type=bool", "--get", "tag.gpgSign"});
    }
    Result operator()(const Request::ResolveTagCreationTarget& read) const {
        // The revision is free text and doesn't pass safeArgumentText, so "--end-of-options" is
        // what makes Git read a leading "-" as part of a revision. The "^{commit}" suffix follows
        // tags to their commit and fails for a file or folder object.
        return localRead({"rev-parse", "--verify", "--end-of-options", read.revision + "^{commit}"});
    }
    Result operator()(const Request::TagPushURLs& read) const {
        // "--push" lists the addresses a push would use, which are the fetch addresses when no
        // separate push address is configured. There is no "--" before the name, so
        // safeArgumentText guards it.
        return localRead({"remote", "get-url", "--push", "--all", safeArgumentText(read.remote.text())});
    }
    Result operator()(const Request::TagRemoteObjectID& read) const {
        return remoteListing(read.target.destination.url, read.target.reference, read.credentials);
    }
    Result operator()(const Request::ForcePushRemoteObjectID& read) const {
        return remoteListing(read.destination.url, read.reference, read.credentials);
    }
    // The one local change among the reads: a push confirmed on the remote brings the remote-tracking
    // reference along, as a push by the remote's name would have, and only from the value seen before it.
    Result operator()(const Request::RemoteTrackingUpdate& update) const {
        // Without a new object the push deleted the branch, and the reference goes with it.
        std::vector<std::string> arguments;
        if (!update.newObjectID) {
            arguments.emplace_back("-d");
        }
        // update-ref reads its operands by position: reference, new ID, old ID, or with "-d" just
        // reference and old ID. The expected ID must therefore stay last. Git compares it with the
        // current value and refuses the change if the reference has moved meanwhile.
        arguments.push_back(safeArgumentText(update.reference.text()));
        if (update.newObjectID) {
            arguments.push_back(fullObjectIDText(*update.newObjectID));
        }
        arguments.push_back(fullObjectIDText(update.expectedObjectID));
        // "--no-deref" changes the named reference itself; if it were symbolic, Git would
        // otherwise change the reference it points to.
        GitCommandSpecification invocation =
            GitCommandSpecification::mutation({"update-ref", "--no-deref"}, std::move(arguments));
        invocation.credentialInteractionPolicy = CredentialInteractionPolicy::silent;
        invocation.isLocalOnly = true;
        return invocation;
    }
    Result operator()(const Request::AnyTrackedPath& read) const {
        Arguments arguments{"ls-files", "-z", "--"};
        // These are pathspecs and not literal paths: without "--literal-pathspecs", wildcards keep
        // their meaning. An empty list limits nothing, so Git lists the tracked files beneath the
        // folder it runs in.
        arguments.insert(arguments.end(), read.pathspecs.begin(), read.pathspecs.end());
        return localRead(std::move(arguments));
    }
    Result operator()(const Request::LFSFiles&) const { return localRead({"lfs", "ls-files", "--json"}); }
    Result operator()(const Request::Submodules&) const {
        return localRead({"submodule", "status", "--recursive"});
    }
    Result operator()(const Request::History& read) const { return historyRead(read.request); }
    Result operator()(const Request::DiffOverview& read) const {
        return diffOverview(read.request.comparison);
    }
    Result operator()(const Request::Diff& read) const { return diffArguments(read.request); }
    Result operator()(const Request::FilePreviewHEAD&) const {
        // In a repository without a commit HEAD resolves to nothing; "--quiet" turns that into a
        // failing status without an error message.
        return localRead({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
    }
    Result operator()(const Request::FilePreviewFileMode&) const {
        return localRead({"config", "--bool", "--get", "core.filemode"});
    }
    Result operator()(const Request::FilePreviewAttributes& read) const {
        return withStandardInput(localRead({"check-attr", "--all", "-z", "--stdin"}), read.path.bytes + '\0');
    }
    Result operator()(const Request::FilePreviewAutoCRLF&) const {
        return localRead({"config", "--bool", "--get", "core.autocrlf"});
    }
    Result operator()(const Request::FilePreviewChanges& read) const {
        return filePreviewChanges(read.comparison);
    }
    Result operator()(const Request::FilePreviewBlobSize& read) const {
        return localRead({"cat-file", "-s", fullObjectIDText(read.objectID)});
    }
    Result operator()(const Request::FilePreviewBlob& read) const {
        return localRead({"cat-file", "blob", fullObjectIDText(read.objectID)});
    }
    Result operator()(const Request::FilePreviewRaw&) const { return std::nullopt; }
    Result operator()(const Request::ConflictBlob& read) const {
        // A conflicted path has stage 1 for the base, 2 for ours and 3 for theirs. Clamping turns
        // 0 into 1 and 7 into 3, so stage 0, the merged entry, can't be asked for. The word starts
        // with ":", as in ":2:notes.txt", so a path beginning with "-" is not read as an option.
        const std::int64_t stage = std::clamp<std::int64_t>(read.stage, 1, 3);
        return localRead({"show", ":" + std::to_string(stage) + ":" + read.path.bytes});
    }
    Result operator()(const Request::ConflictIndex& read) const {
        // "--unmerged" lists only the conflict stages, whereas the "--stage" of WorkingCopyIndex
        // also shows a merged entry at stage 0. "--literal-pathspecs" makes a file named "a*.txt"
        // match itself alone.
        return localRead({"--literal-pathspecs", "ls-files", "--unmerged", "-z", "--", read.path.bytes});
    }
    Result operator()(const Request::WorkingCopyIndex& read) const {
        return localRead({"--literal-pathspecs", "ls-files", "--stage", "-z", "--", read.path.bytes});
    }
    Result operator()(const Request::ConflictObject& read) const {
        return localRead({"cat-file", "blob", fullObjectIDText(read.objectID)});
    }
    Result operator()(const Request::ConflictWorkingTreeObject& read) const {
        // "--filters" gives the contents as a checkout would write them, with line endings and
        // filters chosen by the attributes of "--path". The "cat-file blob" of ConflictObject
        // gives the stored bytes unchanged.
        return localRead(
            {"cat-file", "--filters", "--path=" + read.path.bytes, fullObjectIDText(read.objectID)});
    }
    Result operator()(const Request::ConflictResolutionObjectID& read) const {
        // Written, because only the writing form refuses a conversion that staging would refuse; the
        // runner points this run at an object folder of its own, so the repository gains no object.
        // Without an index Git cannot apply its rule that leaves CR alone in a file whose index entry
        // holds CR, so core.safecrlf must not turn the line-ending step it would skip into a refusal.
        return withStandardInput(localRead({"-c", "core.safecrlf=false", "hash-object", "-w",
                                            "--path=" + read.path.bytes, "--stdin"}),
                                 std::string(read.bytes.begin(), read.bytes.end()));
    }
    Result operator()(const Request::StageConflictVersion& update) const {
        // "--cacheinfo" takes everything after the second comma as the path, commas included; an entry
        // at stage 0 replaces the path's unmerged stages.
        GitCommandSpecification invocation = GitCommandSpecification::mutation(
            {"update-index", "--cacheinfo"},
            {update.mode + "," + fullObjectIDText(update.objectID) + "," + update.path.bytes});
        invocation.credentialInteractionPolicy = CredentialInteractionPolicy::silent;
        invocation.isLocalOnly = true;
        return invocation;
    }
    Result operator()(const Request::ClearFinishedMerge&) const {
        // "--quit" forgets the merge in progress and leaves the index and the working tree as they
        // are, unlike "--abort", which would restore the state before the merge.
        GitCommandSpecification invocation = GitCommandSpecification::mutation({"merge", "--quit"});
        invocation.credentialInteractionPolicy = CredentialInteractionPolicy::silent;
        invocation.isLocalOnly = true;
        return invocation;
    }
    Result operator()(const Request::ConflictMarkerSize& read) const {
        // With the attribute named, Git answers even when nothing sets it, and then gives the
        // value "unspecified".
        return withStandardInput(localRead({"check-attr", "-z", "--stdin", "conflict-marker-size"}),
                                 read.path.bytes + '\0');
    }
    Result operator()(const Request::Configuration&) const {
        return localRead({"config", "--null", "--show-origin", "--show-scope", "--list"});
    }
    Result operator()(const Request::ConfigurationRepositoryDirectory&) const {
        return localRead({"rev-parse", "--absolute-git-dir"});
    }
    Result operator()(const Request::ConfigurationFile& read) const {
        // With "--file" Git reads that file alone and doesn't follow its include directives unless
        // told to, so the answer holds just what the file itself contains.
        return localRead(
            {"config", "--file", read.fileURL.path(), "--null", "--show-origin", "--show-scope", "--list"});
    }
    Result operator()(const Request::MergeBase& read) const {
        return localRead({"merge-base", fullObjectIDText(read.range.sourceObjectID),
                          fullObjectIDText(read.range.targetObjectID)});
    }
    Result operator()(const Request::ResolveMergeReference& read) const {
        const std::string& reference = safeArgumentText(read.reference.text());
        // The output pairs the object the name refers to with the commit it leads to. The two IDs
        // differ for an annotated tag and are equal for a branch.
        return localRead({"rev-parse", "--revs-only", reference, reference + "^{commit}"});
    }
    Result operator()(const Request::MergeBases& read) const {
        // "--all" matters for histories that merged into each other both ways, where several
        // equally good bases exist; without it Git prints one. No common ancestor gives status 1
        // and no output.
        return localRead({"merge-base", "--all", fullObjectIDText(read.range.destinationObjectID),
                          fullObjectIDText(read.range.incomingObjectID)});
    }
    Result operator()(const Request::MergeIncomingCount& read) const {
        return localRead({"rev-list", "--count", mergeRange(read.range)});
    }
    Result operator()(const Request::MergeIncomingCommits& read) const {
        return localRead({"log", "--date-order", "--no-show-signature", "-n", pageNumber(read.request.limit),
                          "--skip=" + pageNumber(read.request.skip), std::string(shortCommitFormat),
                          mergeRange(read.request.range)});
    }
    Result operator()(const Request::MergeCommitParents& read) const {
        // The output is one line, the commit's own ID followed by its parents, so a merge of two
        // branches gives three IDs and a root commit gives one.
        return localRead({"rev-list", "--parents", "-n", "1", fullObjectIDText(read.objectID)});
    }
    Result operator()(const Request::RebaseReplayCount& read) const {
        // Counts what a rebase would replay. If target added T1 and source added S1 and S2, and S1
        // makes the same change as T1, the count is 1. Merges are left out here and counted by
        // RebaseMergeCommitCount.
        return localRead(
            {"rev-list", "--cherry-pick", "--right-only", "--no-merges", "--count", rebaseRange(read.range)});
    }
    Result operator()(const Request::RebaseMergeCommitCount& read) const {
        return localRead({"rev-list", "--right-only", "--merges", "--count", rebaseRange(read.range)});
    }
    Result operator()(const Request::RebaseCommits& read) const {
        // Git applies "--skip" and "-n" before "--reverse", so a page is cut from the newest end
        // and then turned round. Of commits 1 to 5, a limit of 2 and a skip of 0 give 4 and then
        // 5.
        return localRead({"log", "--cherry-pick", "--right-only", "--no-merges", "--reverse", "-n",
                          pageNumber(read.request.limit), "--skip=" + pageNumber(read.request.skip),
                          std::string(shortCommitFormat), rebaseRange(read.request.range)});
    }
    Result operator()(const Request::VerifyCommit& read) const {
        // On a full object ID "--verify" alone succeeds without looking the object up. The
        // "^{commit}" suffix makes Git read it, so an object that is absent or not a commit fails.
        return localRead({"rev-parse", "--verify", fullObjectIDText(read.objectID) + "^{commit}"});
    }
    Result operator()(const Request::RecoveryPatch& read) const {
        // The prefixes and the whole-tree paths are fixed because the patch is kept to be applied later
        // with `git apply`: the user's diff.noprefix, diff.mnemonicPrefix or diff.relative would make it
        // write into other files, or not apply at all.
        Arguments arguments{"--literal-pathspecs", "diff",          "--binary",
                            "--full-index",        "--no-renames",  "--no-ext-diff",
                            "--no-textconv",       "--no-color",    "--src-prefix=a/",
                            "--dst-prefix=b/",     "--no-relative", "--ignore-submodules=none"};
        // A scope adds what sets its comparison apart: "--cached" for HEAD against the index,
        // paths alone for index against working tree, and a commit with paths for that commit
        // against the working tree. A new scope needs its own branch, for without one it would
        // compile as a plain "git diff". With an empty path list, the "--" limits nothing and the
        // whole tree is compared.
        std::visit(
            [&](const auto& scope) {
                using Scope = std::decay_t<decltype(scope)>;
                if constexpr (std::is_same_v<Scope, RecoveryPatchScope::HeadToIndex>) {
                    arguments.emplace_back("--cached");
                } else if constexpr (std::is_same_v<Scope, RecoveryPatchScope::TrackedWorktreePaths>) {
                    arguments.emplace_back("--");
                    for (const RepositoryPath& path : scope.paths) {
                        arguments.push_back(path.bytes);
                    }
                } else if constexpr (std::is_same_v<Scope, RecoveryPatchScope::CommitToWorktreePaths>) {
                    arguments.push_back(fullObjectIDText(scope.commit));
                    arguments.emplace_back("--");
                    for (const RepositoryPath& path : scope.paths) {
                        arguments.push_back(path.bytes);
                    }
                }
            },
            read.request.scope.value);
        return localRead(std::move(arguments));
    }
    Result operator()(const Request::RecoveryObjectID& read) const {
        return localRead({"rev-parse", "--verify", safeArgumentText(read.request.revision())});
    }
    Result operator()(const Request::SparseCheckoutEnabled&) const {
        return localRead({"config", "--bool", "--get", "core.sparseCheckout"});
    }
    Result operator()(const Request::OperationContext&) const { return std::nullopt; }
    Result operator()(const Request::OperationState&) const { return std::nullopt; }
    Result operator()(const Request::WorkingTreeTop&) const {
        return localRead({"rev-parse", "--show-toplevel"});
    }
    Result operator()(const Request::Command& read) const {
        return GitCommandSpecification::forCommand(read.command);
    }
    // The files are the engine's own private ones, named by absolute paths; the labels follow "-L" as
    // separate arguments, so nothing in them reads as an option.
    Result operator()(const Request::ConflictMergeFile& read) const {
        const ConflictMergeFileRequest& merge = read.request;
        for (const std::string* file : {&merge.currentFile, &merge.baseFile, &merge.otherFile}) {
            // An absolute path can't begin with "-", so it needs no other check against being read
            // as an option. A NUL inside would end the argument early, because a program receives
            // its arguments as C strings.
            if (!file->starts_with('/') || file->find('\0') != std::string::npos) {
                throw UnsafeGitArgument(unsafeGitArgumentMessage);
            }
        }
        // "-p" sends the merged text to standard output instead of overwriting the current file.
        // The exit status is the number of conflicts, so a status above 0 can still come with
        // usable output. The marker size is kept within 1 and 1024: 0 becomes 1 and 5000 becomes
        // 1024.
        std::vector<std::string> words{
            "merge-file", "-p",
            "--marker-size=" + std::to_string(std::clamp<std::int64_t>(merge.markerSize, 1, 1024))};
        // Another style adds no option and leaves the choice to Git, so unexpected text in this
        // field never reaches the command line.
        if (merge.style == "diff3" || merge.style == "zdiff3") {
            words.push_back("--" + merge.style);
        }
        // Git assigns labels by position, so their order must match that of the files below:
        // current, base, other.
        for (const std::string* label : {&merge.currentLabel, &merge.baseLabel, &merge.otherLabel}) {
            words.push_back("-L");
            words.push_back(*label);
        }
        words.push_back(merge.currentFile);
        words.push_back(merge.baseFile);
        words.push_back(merge.otherFile);
        return localRead(words);
    }
    Result operator()(const Request::RecoveryStagedEntries& read) const {
        GitCommandSpecification invocation = GitCommandSpecification::stagedChangesRead();
        if (read.against) {
            // The ID is appended to the words stagedChangesRead already laid out, so those must
            // not end in a "--" of their own. The "--" added here makes Git take the ID as a
            // revision and not as a path.
            invocation.arguments.push_back(fullObjectIDText(*read.against));
            invocation.arguments.push_back("--");
        }
        return invocation;
    }
    // One entry a present object, named by its position: the names only have to differ.
    Result operator()(const Request::RecoveryTree& read) const {
        std::string input;
        std::size_t position = 0;
        for (const RecoveryIndexEntry& entry : read.entries) {
            // This test comes before the mode and the object ID are dereferenced below, and an
            // absent entry uses up no position: absent, present, present gives the names "0" and
            // "1".
            if (!entry.isPresent()) {
                continue;
            }
            const std::string& mode = *entry.mode;
            // The mode is copied into mktree's input, so six octal digits are required; a space,
            // tab or NUL there would shift the fields after it. Folders are refused because the
            // type written next is either commit or blob.
            if (mode.size() != 6 || mode.find_first_not_of("01234567") != std::string::npos ||
                mode == "040000") {
                throw UnsafeGitArgument(unsafeGitArgumentMessage);
            }
            input += mode;
            // The type has to agree with the mode, or mktree refuses the entry. An entry then
            // reads as mode, space, type, space, ID, tab, name, NUL.
            input += mode == "160000" ? " commit " : " blob ";
            input += fullObjectIDText(*entry.objectID);
            input += '\t';
            input += std::to_string(position++);
            input += '\0';
        }
        // With no present entries the input is empty and mktree writes the empty tree. It checks
        // that the blobs exist, since "--missing" is not given.
        GitCommandSpecification invocation = GitCommandSpecification::mutation({"mktree", "-z"});
        invocation.credentialInteractionPolicy = CredentialInteractionPolicy::silent;
        invocation.isLocalOnly = true;
        invocation.standardInput = std::move(input);
        return invocation;
    }

    static GitCommandSpecification statusRead(bool includeIgnored) {
        // With "-z" paths arrive unquoted and a renamed entry's old path follows as a separate
        // NUL-ended field. "--untracked-files=all" names the files inside a new folder, where Git
        // would otherwise show just the folder.
        Arguments arguments{"status", "--porcelain=v2",       "--branch", "--ahead-behind",
                            "-z",     "--untracked-files=all"};
        if (includeIgnored) {
            // "matching" reports a folder that an ignore pattern matches as one entry, without
            // listing the files in it.
            arguments.emplace_back("--ignored=matching");
        }
        return localRead(std::move(arguments));
    }

    static constexpr std::string_view stashOperationWithoutIndexMessage =
        "Stash steps run only against the stash's private index. Nothing was run.";
};

std::string compareRangeText(const CompareRangeRequest& range, CompareSide side) {
    // fullObjectIDText returns a new string; binding it to a const reference keeps it alive to the
    // end of the function.
    const std::string& first = fullObjectIDText(range.objectIDA);
    const std::string& second = fullObjectIDText(range.objectIDB);
    // The chosen side goes on the right, because a range holds what its right end reaches and its
    // left end doesn't. Side a gives "B..A", the commits found only in A, and the other side gives
    // "A..B".
    return side == CompareSide::a ? second + ".." + first : first + ".." + second;
}

} // namespace

std::optional<GitCommandSpecification> GitCommandSpecification::forRequest(const GitRequest& request) {
    try {
        // The visit builds the whole specification before anything is returned, so a refused
        // argument leaves no partly built command behind.
        return std::visit(ReadArguments{}, request.value());
    } catch (const UnsafeGitArgument& refusal) {
        throw GitCommandFailure(request, std::nullopt, refusal.message);
    }
}

GitCommandSpecification GitCommandSpecification::forHistoryStream(const HistoryScope& scope,
                                                                  std::int64_t skip) {
    // No limit is passed and the default order applies, so the stream is requested with
    // "--date-order".
    return historyRead(scope, std::nullopt, skip);
}

GitCommandSpecification GitCommandSpecification::forCompareRead(const CompareGitRead& read) {
    return std::visit(
        [](const auto& compare) -> GitCommandSpecification {
            using Read = std::decay_t<decltype(compare)>;
            if constexpr (std::is_same_v<Read, CompareGitRead::ResolveEndpoint>) {
                const std::string text = std::visit(
                    [](const auto& endpoint) -> std::string {
                        if constexpr (std::is_same_v<std::decay_t<decltype(endpoint)>,
                                                     CompareEndpoint::Reference>) {
                            // A reference may begin with any text its type allows, hence the
                            // check; the other kind of endpoint holds an object ID, which must be
                            // full.
                            return safeArgumentText(endpoint.reference.text());
                        } else {
                            return fullObjectIDText(endpoint.objectID);
                        }
                    },
                    compare.endpoint.value);
                return localRead({"rev-parse", "--verify", "--end-of-options", text});
            } else if constexpr (std::is_same_v<Read, CompareGitRead::PeelCommit>) {
                // A reference can resolve to a tag object, so this follows a full ID to its commit
                // and fails if it leads to none.
                return localRead({"rev-parse", "--verify", "--end-of-options",
                                  fullObjectIDText(compare.objectID) + "^{commit}"});
            } else if constexpr (std::is_same_v<Read, CompareGitRead::MergeBases>) {
                return localRead({"merge-base", "--all", fullObjectIDText(compare.range.objectIDA),
                                  fullObjectIDText(compare.range.objectIDB)});
            } else if constexpr (std::is_same_v<Read, CompareGitRead::UniqueCount>) {
                return localRead(
                    {"rev-list", "--count", compareRangeText(compare.range, compare.side), "--"});
            } else if constexpr (std::is_same_v<Read, CompareGitRead::UniqueCommits>) {
                const CompareCommitRequest& page = compare.request;
                return localRead({"log", "--date-order", "--no-show-signature", "--no-decorate", "-n",
                                  pageNumber(page.limit), "--skip=" + pageNumber(page.skip),
                                  std::string(shortCommitFormat), compareRangeText(page.range, page.side),
                                  "--"});
            } else {
                // Presents the two objects as a commit and its parent, so that the path for
                // ordinary commits compares from with to. They need not be related in history. Any
                // read without a branch of its own above ends up here and must have these two
                // members.
                return diffOverview(
                    DiffComparison{DiffComparison::Commit{.parent = compare.from, .commit = compare.to}});
            }
        },
        read.value);
}

} // namespace vandrel
