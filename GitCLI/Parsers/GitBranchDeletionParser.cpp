/*
 * Reads the Git output that a branch deletion depends on, the worktree list and a branch's remote
 * mapping, and checks the names, object IDs and remote details inside deletion requests. Each rule
 * goes through require, which throws Invalid, so a caller gets a complete value or an exception.
 * Output is checked for size and UTF-8 before it is split at NULs, and references must be exact
 * local branch names.
 */
#include "GitCLI/Parsers/GitBranchDeletionParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>

namespace vandrel {

namespace {

using Invalid = GitBranchDeletionParser::Invalid;

void require(bool condition) {
    if (!condition) {
        throw Invalid();
    }
}

// The part below the local branch prefix must also pass as a branch name and come back unchanged,
// so a name that GitBranchName would alter is refused.
bool isLocalBranchReference(const GitReferenceName& reference) {
    const auto name = reference.localBranchName();
    if (!name) {
        return false;
    }
    const auto branch = GitBranchName::make(*name);
    return branch && branch->text() == *name;
}

std::optional<GitReferenceName> exactReference(std::string_view text) {
    // Comparing the result with the input means a reference is accepted only as it was spelled,
    // and no altered form of it can be used for a deletion.
    auto reference = GitReferenceName::make(text);
    if (!reference || reference->text() != text) {
        return std::nullopt;
    }
    return reference;
}

// Keeps empty pieces and gives at least one, even for empty text, so front() on the result exists.
// The separator must not be empty, because the search advances by its length.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

BranchDeletionWorktree parseWorktreeRecord(std::string_view record) {
    constexpr std::string_view worktreePrefix = "worktree ";
    constexpr std::string_view headPrefix = "HEAD ";
    constexpr std::string_view branchPrefix = "branch ";
    // The explicit length is needed: built from the literal alone, the view would stop at the NUL
    // and be empty.
    const std::vector<std::string_view> attributes = splitAt(record, std::string_view("\0", 1));
    require(attributes.front().starts_with(worktreePrefix));
    BranchDeletionWorktree worktree{.path = std::string(attributes.front().substr(worktreePrefix.size())),
                                    .head = std::nullopt,
                                    .branch = std::nullopt,
                                    .isBare = false};
    require(worktree.path.starts_with('/'));
    // Flags are kept because the fields cannot show a repeat: an all-zero HEAD counts as seen yet
    // leaves head empty.
    bool sawHead = false;
    bool sawBranch = false;
    for (std::size_t index = 1; index < attributes.size(); ++index) {
        const std::string_view attribute = attributes[index];
        if (attribute.starts_with(headPrefix)) {
            require(!sawHead);
            sawHead = true;
            const std::string_view head = attribute.substr(headPrefix.size());
            require(isFullObjectID(head));
            // Git prints zeros for a worktree whose branch has no commit yet. That is valid and is
            // kept as no head, not as an ID.
            if (head.find_first_not_of('0') != std::string_view::npos) {
                worktree.head = GitObjectID{.rawValue = std::string(head)};
            }
        } else if (attribute.starts_with(branchPrefix)) {
            require(!sawBranch);
            sawBranch = true;
            auto branch = exactReference(attribute.substr(branchPrefix.size()));
            require(branch && isLocalBranchReference(*branch));
            worktree.branch = std::move(branch);
        } else if (attribute == "bare") {
            worktree.isBare = true;
        } else {
            // Locked and prunable may be followed by a reason, hence the prefix match. An unknown
            // attribute makes the list invalid instead of being passed over.
            require(attribute == "detached" || attribute.starts_with("locked") ||
                    attribute.starts_with("prunable"));
        }
    }
    return worktree;
}

} // namespace

void GitBranchDeletionParser::validateRemoteCandidate(const BranchRemoteDeletionCandidate& candidate) {
    require(isLocalBranchReference(candidate.reference));
    require(isFullObjectID(candidate.sourceObjectID.rawValue));
    // The remote is named twice in a candidate, and the two must agree, or the deletion could go
    // to a remote other than the one it was worked out for.
    require(candidate.destination.remote.text() == candidate.remote.text());
    require(isSafeArgumentText(candidate.destination.url));
}

// Looks only into the request kinds that carry data for a branch deletion. Other requests, and
// other commands inside a Command, return without a check, so a new deletion kind needs a branch
// of its own here.
void GitBranchDeletionParser::validateRequest(const GitRequest& request) {
    const auto& value = request.value();
    if (const auto* count = std::get_if<GitRequest::BranchDeletionCount>(&value)) {
        require(isFullObjectID(count->request.tip.rawValue));
        for (const GitObjectID& excluded : count->request.excluding) {
            require(isFullObjectID(excluded.rawValue));
        }
    } else if (const auto* mapping = std::get_if<GitRequest::BranchDeletionRemoteMapping>(&value)) {
        require(isLocalBranchReference(mapping->reference));
    } else if (const auto* remote = std::get_if<GitRequest::BranchDeletionRemoteObjectID>(&value)) {
        validateRemoteCandidate(remote->candidate);
    } else if (const auto* command = std::get_if<GitRequest::Command>(&value)) {
        if (const auto* local =
                std::get_if<RepositoryCommand::DeleteVerifiedBranch>(&command->command.value)) {
            require(isLocalBranchReference(local->target.reference));
            require(isFullObjectID(local->target.expectedObjectID.rawValue));
        } else if (const auto* remoteBranch =
                       std::get_if<RepositoryCommand::DeleteRemoteBranch>(&command->command.value)) {
            validateRemoteCandidate(remoteBranch->target.candidate);
            // The observed ID lies outside the candidate, so the shared check does not cover it.
            require(isFullObjectID(remoteBranch->target.observedObjectID.rawValue));
        }
    }
}

std::vector<BranchDeletionWorktree> GitBranchDeletionParser::parseWorktreeList(std::string_view bytes) {
    constexpr std::string_view recordSeparator("\0\0", 2);
    require(bytes.size() <= maximumWorktreeListBytes);
    require(isValidUTF8(bytes));
    // The end of the last record must be there, so output cut off in the middle of a record is
    // refused and not read as a shorter list.
    require(bytes.ends_with(recordSeparator));
    std::vector<BranchDeletionWorktree> worktrees;
    // Two records "A\0\0B\0\0" split into "A", "B" and an empty piece after the final separator,
    // which is skipped.
    for (const std::string_view record : splitAt(bytes, recordSeparator)) {
        if (record.empty()) {
            continue;
        }
        BranchDeletionWorktree worktree = parseWorktreeRecord(record);
        // A path stands for one worktree, so a second record with the same path makes the whole
        // list invalid.
        require(std::none_of(worktrees.begin(), worktrees.end(), [&](const BranchDeletionWorktree& earlier) {
            return earlier.path == worktree.path;
        }));
        worktrees.push_back(std::move(worktree));
    }
    // Separators alone would get this far with no record, yet Git lists at least the main
    // worktree.
    require(!worktrees.empty());
    return worktrees;
}

// Empty text is a valid answer and means that no branch is set. Text that is not an exact local
// branch throws, so the two cases stay apart.
std::optional<GitReferenceName> GitBranchDeletionParser::parseOptionalBranchReference(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    auto reference = exactReference(text);
    require(reference && isLocalBranchReference(*reference));
    return reference;
}

BranchDeletionRemoteMapping GitBranchDeletionParser::parseRemoteMapping(std::string_view bytes,
                                                                        std::string_view reference) {
    require(bytes.size() <= maximumRemoteMappingBytes);
    require(isValidUTF8(bytes));
    const std::vector<std::string_view> pieces = splitAt(bytes, std::string_view("\0", 1));
    // Five fields, each ended by a NUL, leave the newline as the sixth piece. A branch with
    // neither upstream nor push target still gives six, with pieces 1 to 4 empty. A second line of
    // output would raise the count and be refused.
    require(pieces.size() == 6);
    // The first field repeats the reference asked for, which ties the answer to that branch and
    // not to another with a similar name.
    require(pieces[0] == reference && pieces[5] == "\n");
    auto requested = exactReference(reference);
    require(requested.has_value());
    const auto optionalText = [](std::string_view text) {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    return BranchDeletionRemoteMapping{.reference = std::move(*requested),
                                       .upstreamRemote = optionalText(pieces[1]),
                                       .upstreamReference = parseOptionalBranchReference(pieces[2]),
                                       .pushRemote = optionalText(pieces[3]),
                                       .pushReference = parseOptionalBranchReference(pieces[4])};
}

} // namespace vandrel
