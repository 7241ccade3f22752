/*
 * Builds the commits of a stash in a private index and returns their IDs without storing a stash
 * reference itself. A copy of the executor is pointed at the private index, reads the
 * configuration and derives fallback identity variables from it. It then runs a fixed series of
 * read-tree, replace-entries, write-tree and commit-tree steps. Each step depends on what the
 * previous ones left in that single index, so their order matters. The index is removed on success
 * and on failure alike.
 */
#include "GitCLI/Runner/StashObjectPreparation.hpp"

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "GitCLI/Runner/GitPrivateStashIndex.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vandrel::PrivateStashPreparation {

namespace {

std::string lowercasedKey(std::string_view text) {
    std::string result(text);
    // The lambda takes an unsigned char because `std::tolower` is undefined for negative values,
    // which bytes above 0x7f would be where char is signed.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return result;
}

// The value of the last entry whose key is `key` (compared in lower case), if any.
std::optional<std::string_view> lastValue(const std::vector<GitConfigurationEntry>& configuration,
                                          std::string_view key) {
    // Only the entry's key is lowered here, so callers must pass a lower-case `key`. Searching
    // from the back lets a later entry win: with user.name=A followed by User.Name=B the result is
    // B.
    for (auto entry = configuration.rbegin(); entry != configuration.rend(); ++entry) {
        if (lowercasedKey(entry->key) == key) {
            return entry->value;
        }
    }
    return std::nullopt;
}

} // namespace

std::map<std::string, std::string> identityFallback(const std::vector<GitConfigurationEntry>& configuration,
                                                    const ProcessEnvironment& inherited) {
    struct Field {
        std::string_view name;
        std::string_view fallback;
    };
    std::map<std::string, std::string> fallback;
    for (const Field field : {Field{"NAME", fallbackName}, Field{"EMAIL", fallbackEmail}}) {
        for (const std::string_view role : {"AUTHOR", "COMMITTER"}) {
            const std::string variable = "GIT_" + std::string(role) + "_" + std::string(field.name);
            const std::string fieldKey = lowercasedKey(field.name);
            // Looks up the role's own key first, for example "author.name" for GIT_AUTHOR_NAME,
            // and "user.name" only when that key is absent.
            std::optional<std::string_view> value =
                lastValue(configuration, lowercasedKey(role) + "." + fieldKey);
            if (!value) {
                value = lastValue(configuration, "user." + fieldKey);
            }
            // With an empty author.name, user.name=Ann and neither variable inherited, the author
            // lookup stops at the empty value and GIT_AUTHOR_NAME gets the fallback. The committer
            // lookup reaches Ann, so GIT_COMMITTER_NAME is not set.
            if (inherited.value(variable) || (value && !value->empty())) {
                continue;
            }
            fallback[variable] = std::string(field.fallback);
        }
    }
    return fallback;
}

} // namespace vandrel::PrivateStashPreparation

namespace vandrel {

namespace {

using Private = StashPrivateIndexCommand;

GitRequest privateIndexRequest(Private::Value step) {
    return GitRequest::stashOperation(
        StashGitOperation{StashGitOperation::PrivateIndex{Private{std::move(step)}}});
}

// Used on the answers of the write-tree and commit-tree steps, whose IDs feed later steps. Any
// other kind of answer ends the preparation with a failure that carries no exit status.
GitObjectID expectObjectID(const GitResponse& answer) {
    const auto* objectID = std::get_if<GitResponse::ObjectID>(&answer.value());
    if (objectID == nullptr) {
        throw GitCommandFailure(GitRequest::stashes(), std::nullopt,
                                std::string(PrivateStashPreparation::objectNotPreparedMessage));
    }
    return objectID->objectID;
}

} // namespace

GitResponse GitCLIExecutor::prepareStashObjects(const StashObjectPreparation& preparation,
                                                const std::optional<FileURL>& repositoryURL,
                                                const GitBackendDescriptor& backend,
                                                std::stop_token stop) const {
    using namespace PrivateStashPreparation;
    // Checked before the private index is created, so this failure has nothing to clean up.
    if (!repositoryURL) {
        throw GitCommandFailure(GitRequest::stashes(), std::nullopt, std::string(repositoryRequiredMessage));
    }
    const GitPrivateStashIndex index = GitPrivateStashIndex::create();
    try {
        // The private settings go on a copy, which leaves this const executor and its other runs
        // unaffected.
        GitCLIExecutor isolated = *this;
        isolated.privateStores.stashIndexDirectory = index.directory;
        // The fallback is computed from the configuration read below, so that read must not carry
        // one left over from the copied executor.
        isolated.privateStores.stashIdentityFallback.clear();

        const GitRequest configurationRead = GitRequest::configuration();
        const GitResponse configuration = withMetadataRetry(
            [&](const std::optional<GitConfigurationRepositoryContext>& anchor) {
                return isolated.run(configurationRead, repositoryURL, backend, anchor, stop);
            },
            stop);
        const auto* entries = std::get_if<GitResponse::Configuration>(&configuration.value());
        if (entries == nullptr) {
            throw GitCommandFailure(GitRequest::stashes(), std::nullopt,
                                    std::string(identityPolicyUnreadableMessage));
        }
        // Must be in place before the first commit-tree step, since commits need an author and a
        // committer.
        isolated.privateStores.stashIdentityFallback =
            identityFallback(entries->entries, inheritedEnvironment);

        // Every step runs against the private index only; the index file is tightened after each,
        // before its answer is looked at.
        const auto step = [&](Private::Value command) {
            GitResponse answer = isolated.run(privateIndexRequest(std::move(command)), repositoryURL, backend,
                                              std::nullopt, stop);
            index.restrictIndexPermissions();
            return answer;
        };
        // Taken from the head's own text, so the entries follow the repository's object format: 40
        // for a full SHA-1 ID, 64 for SHA-256.
        const auto objectLength = static_cast<std::int64_t>(preparation.head.text().size());
        const std::string abbreviatedHead = preparation.head.abbreviated();

        (void)step(Private::ReadTree{preparation.head});
        if (!preparation.trackedPaths.empty()) {
            (void)step(Private::ReplaceEntries{.paths = preparation.trackedPaths,
                                               .entries = preparation.indexEntries,
                                               .objectIDLength = objectLength});
        }
        // This tree has to be written before the tracked paths are replaced again, because the
        // same private index then moves on to the working tree's state.
        const GitObjectID indexTree = expectObjectID(step(Private::WriteTree{}));
        const GitObjectID indexCommit =
            expectObjectID(step(Private::CommitTree{.tree = indexTree,
                                                    .parents = {preparation.head},
                                                    .message = "index on " + abbreviatedHead + "\n"}));

        // Replaces the same paths a second time, now with the working tree's entries. Without
        // tracked paths both replacements are skipped and both trees are written from the index as
        // read from the head.
        if (!preparation.trackedPaths.empty()) {
            (void)step(Private::ReplaceEntries{.paths = preparation.trackedPaths,
                                               .entries = preparation.worktreeEntries,
                                               .objectIDLength = objectLength});
        }
        const GitObjectID worktreeTree = expectObjectID(step(Private::WriteTree{}));

        std::optional<GitObjectID> untrackedCommit;
        // The working tree's tree is already written, so the index can be reused. Reading no tree,
        // instead of the head, keeps tracked files out of the untracked tree, and the commit made
        // from it has no parents.
        if (!preparation.untrackedPaths.empty()) {
            (void)step(Private::ReadTree{std::nullopt});
            (void)step(Private::ReplaceEntries{.paths = preparation.untrackedPaths,
                                               .entries = preparation.untrackedEntries,
                                               .objectIDLength = objectLength});
            const GitObjectID untrackedTree = expectObjectID(step(Private::WriteTree{}));
            untrackedCommit = expectObjectID(
                step(Private::CommitTree{.tree = untrackedTree,
                                         .parents = {},
                                         .message = "untracked files on " + abbreviatedHead + "\n"}));
        }

        // Git finds the parts of a stash by parent position: first the head, second the index
        // commit, third the untracked commit. The third exists only when there are untracked
        // files, so the stash has two or three parents.
        std::vector<GitObjectID> parents = {preparation.head, indexCommit};
        if (untrackedCommit) {
            parents.push_back(*untrackedCommit);
        }
        const GitObjectID stashCommit = expectObjectID(step(Private::CommitTree{
            .tree = worktreeTree, .parents = std::move(parents), .message = preparation.message + "\n"}));

        GitResponse answer = GitResponse::stashObjects(StashPreparedObjects{
            .index = indexCommit, .worktree = stashCommit, .untracked = untrackedCommit});
        index.remove();
        return answer;
    } catch (...) {
        // Covers a failure in any step, including an answer without an object ID, then passes the
        // original exception on.
        index.remove();
        throw;
    }
}

} // namespace vandrel
