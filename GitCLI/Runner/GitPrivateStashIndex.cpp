/*
 * Turns stash steps into Git command lines and checks those steps before they run. A step is a
 * variant: validateStashPreparation is meant to visit it first and throws through refuse on bad
 * input, while invocation visits the same value and returns the words and standard input for Git
 * without checking them again. PrepareObjects yields no command of its own, and the index commands
 * it needs work in the folder that create makes. That folder lives until its holder calls remove,
 * and its index file needs restrictIndexPermissions after Git has written it.
 */
#include "GitCLI/Runner/GitPrivateStashIndex.hpp"

#include "GitCLI/Parsers/FilePreviewMetadataParser.hpp"
#include "GitCLI/Runner/GitRequestDispatch.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

namespace vandrel {

namespace {

namespace fs = std::filesystem;

using Operation = StashGitOperation;
using PrivateCommand = StashPrivateIndexCommand;

// Always throws, so a check needs no else branch: code after a refused condition may rely on it,
// as ContentsOverview does when it dereferences the commit pointer. The exit status is empty
// because no Git process has ended at this point.
[[noreturn]] void refuse(std::string_view message) {
    throw GitCommandFailure(GitRequest::stashes(), std::nullopt, std::string(message));
}

// A full ID names one object for good, whereas a branch name or an abbreviation could come to mean
// something else between two steps.
void requireFullObjectID(const GitObjectID& objectID) {
    if (!isFullObjectID(objectID.text())) {
        refuse(stashObjectIDRequiredMessage);
    }
}

// A NUL would cut the message short as a command-line argument. The limit is inclusive: 131,072
// bytes pass and 131,073 do not. An empty message passes.
bool isAcceptableMessage(std::string_view message) {
    return message.find('\0') == std::string_view::npos && message.size() <= maximumStashMessageBytes;
}

// Walks the path from slash to slash and refuses it at the first bad component. "src/a.c" gives
// "src" and "a.c" and passes; "/src", "src/" and "a//b" each give an empty component and fail,
// which is how absolute paths and trailing slashes are kept out. Names that merely begin with a
// dot, such as ".gitignore", pass.
bool isSafePath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos || path == "/") {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component.empty() || component == "." || component == ".." || component == ".git") {
            return false;
        }
        // No slash is left, so the component just checked was the last one.
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// A regular file at stage 0 with a full object ID: the only entries a stash commit is built from.
bool isPlainEntry(const StashIndexEntry& entry) {
    return entry.stage == 0 && (entry.mode == "100644" || entry.mode == "100755") &&
           isFullObjectID(entry.objectID.text());
}

bool contains(const std::vector<RepositoryPath>& paths, const RepositoryPath& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

bool hasDistinctPaths(const std::vector<StashIndexEntry>& entries) {
    std::set<std::string_view> seen;
    for (const StashIndexEntry& entry : entries) {
        if (!seen.insert(entry.path.bytes).second) {
            return false;
        }
    }
    return true;
}

// Checks that the lists of a preparation agree with each other. Index entries must lie within the
// tracked paths, worktree entries within the index entries, and untracked entries must match the
// untracked paths exactly. The order matters, since the later checks use the index paths gathered
// on the way.
void validatePreparation(const StashObjectPreparation& preparation) {
    requireFullObjectID(preparation.head);
    if (!isAcceptableMessage(preparation.message)) {
        refuse(stashNothingToSaveMessage);
    }
    // validateStashPathSet refuses an empty list, but here one of the two lists may be empty as
    // long as the other is not, so each is passed on only when it has paths.
    if (!preparation.trackedPaths.empty()) {
        validateStashPathSet(preparation.trackedPaths);
    }
    if (preparation.trackedPaths.empty() && preparation.untrackedPaths.empty()) {
        refuse(stashNothingToSaveMessage);
    }
    if (!preparation.untrackedPaths.empty()) {
        validateStashPathSet(preparation.untrackedPaths);
    }

    // A tracked path may lack an index entry, for example when its deletion is staged; it is then
    // simply absent from this list.
    std::vector<RepositoryPath> indexPaths;
    for (const StashIndexEntry& entry : preparation.indexEntries) {
        if (!contains(preparation.trackedPaths, entry.path) || !isPlainEntry(entry)) {
            refuse(stashIndexEntriesUnsupportedMessage);
        }
        indexPaths.push_back(entry.path);
    }
    // Compared with the index entries and not with the tracked paths: a path whose deletion is
    // staged while a file still lies on disk may be both tracked and untracked.
    for (const RepositoryPath& path : preparation.untrackedPaths) {
        if (contains(indexPaths, path)) {
            refuse(stashIndexEntriesUnsupportedMessage);
        }
    }

    // A worktree entry needs an index entry for the same path, but not the other way round, so an
    // indexed file that is gone from the worktree can be left out.
    for (const StashIndexEntry& entry : preparation.worktreeEntries) {
        if (!contains(indexPaths, entry.path) || !isPlainEntry(entry)) {
            refuse(stashFrozenEntriesInvalidMessage);
        }
    }
    // The views point into the preparation's own path bytes, so both sets are valid only while the
    // preparation is alive.
    std::set<std::string_view> untrackedEntryPaths;
    for (const StashIndexEntry& entry : preparation.untrackedEntries) {
        if (!contains(preparation.untrackedPaths, entry.path) || !isPlainEntry(entry)) {
            refuse(stashFrozenEntriesInvalidMessage);
        }
        untrackedEntryPaths.insert(entry.path.bytes);
    }
    const std::set<std::string_view> untrackedPaths = [&] {
        std::set<std::string_view> paths;
        for (const RepositoryPath& path : preparation.untrackedPaths) {
            paths.insert(path.bytes);
        }
        return paths;
    }();
    // Sets hide repetition: with the untracked path "a" and two entries for "a" the sets are
    // equal, and only hasDistinctPaths finds the second entry. Two entries for one path would
    // leave it open which content the stash gets.
    if (untrackedEntryPaths != untrackedPaths || !hasDistinctPaths(preparation.worktreeEntries) ||
        !hasDistinctPaths(preparation.untrackedEntries) || !hasDistinctPaths(preparation.indexEntries)) {
        refuse(stashFrozenEntriesInvalidMessage);
    }
}

// Builds the input of "update-index -z --index-info", where mode 0 removes a path. Removals come
// first, so a path that is in both lists ends up with its new entry; in the reverse order it would
// be lost. With an ID length of 40 the path "a.txt" gives "0 ", 40 zeros, a tab, "a.txt" and a
// NUL.
std::string replacementRecords(const PrivateCommand::ReplaceEntries& replace) {
    std::string records;
    // A negative length becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned size.
    const std::string zeros(static_cast<std::size_t>(std::max<std::int64_t>(replace.objectIDLength, 0)), '0');
    for (const RepositoryPath& path : replace.paths) {
        records += "0 ";
        records += zeros;
        records += '\t';
        records += path.bytes;
        records += '\0';
    }
    for (const StashIndexEntry& entry : replace.entries) {
        records += entry.mode;
        records += ' ';
        records += entry.objectID.text();
        records += '\t';
        records += entry.path.bytes;
        records += '\0';
    }
    return records;
}

// The words name no index file. Git uses the private one only when GIT_INDEX_FILE points to it;
// without that, the steps that change an index would change the repository's own, which is why
// validateStashPreparation asks for executorOwnsPrivateIndex.
GitCommandSpecification privateIndexSpecification(const PrivateCommand& command) {
    using Words = std::vector<std::string>;
    return std::visit(
        [](const auto& step) -> GitCommandSpecification {
            using Step = std::decay_t<decltype(step)>;
            // With an object ID the index is filled from that tree; without one it is emptied, so
            // later steps start from nothing.
            if constexpr (std::is_same_v<Step, PrivateCommand::ReadTree>) {
                return GitCommandSpecification::stashCommand(
                    step.objectID ? Words{"read-tree", step.objectID->text()} : Words{"read-tree", "--empty"},
                    std::nullopt, false);
            } else if constexpr (std::is_same_v<Step, PrivateCommand::ReplaceEntries>) {
                return GitCommandSpecification::stashCommand({"update-index", "-z", "--index-info"},
                                                             replacementRecords(step), false);
            } else if constexpr (std::is_same_v<Step, PrivateCommand::Add>) {
                // Literal pathspecs make a file named "*.c" mean just that file. With "--update"
                // Git refreshes or removes entries the index already has and adds no new ones. The
                // paths go through standard input separated by NUL, so a long list does not hit
                // the argument limit and newlines in names survive.
                Words words{"--literal-pathspecs", "add"};
                if (step.trackedOnly) {
                    words.emplace_back("--update");
                }
                words.emplace_back("--pathspec-from-file=-");
                words.emplace_back("--pathspec-file-nul");
                return GitCommandSpecification::stashCommand(
                    std::move(words), GitCommandSpecification::pathspecInput(step.paths), false);
            } else if constexpr (std::is_same_v<Step, PrivateCommand::WriteTree>) {
                return GitCommandSpecification::stashCommand({"write-tree"}, std::nullopt, false);
            } else {
                // Parents are recorded in the order given, and Git reads a stash by position:
                // first the commit it was based on, then the index commit, then the optional
                // untracked commit. The message goes through standard input, where commit-tree
                // reads it when no "-m" is given.
                Words words{"commit-tree", step.tree.text()};
                for (const GitObjectID& parent : step.parents) {
                    words.emplace_back("-p");
                    words.push_back(parent.text());
                }
                return GitCommandSpecification::stashCommand(std::move(words), step.message, false);
            }
        },
        command.value);
}

// The steps whose command line carries no "-c core.fsmonitor=false" in front.
GitCommandSpecification withoutPrefix(std::vector<std::string> words, std::optional<std::string> input) {
    GitCommandSpecification invocation =
        GitCommandSpecification::stashCommand(std::move(words), std::move(input), true);
    // Relies on stashCommand putting exactly two words, "-c" and its setting, in front when called
    // this way. If that prefix changes, this would cut into the Git command itself.
    invocation.arguments.erase(invocation.arguments.begin(), invocation.arguments.begin() + 2);
    return invocation;
}

} // namespace

GitPrivateStashIndex GitPrivateStashIndex::create() {
    std::string path;
    try {
        path = (fs::temp_directory_path() / directoryTemplate).string();
    } catch (const fs::filesystem_error&) {
        refuse(stashIndexUnavailableMessage);
    }
    // mkdtemp replaces the X characters in the string itself, so afterwards `path` holds the name
    // of the folder it made. It needs a writable buffer that ends in NUL, which data() of a
    // non-const string gives.
    if (::mkdtemp(path.data()) == nullptr) {
        refuse(stashIndexUnavailableMessage);
    }
    GitPrivateStashIndex index{.directory = path};
    try {
        fs::permissions(index.directory, fs::perms::owner_all, fs::perm_options::replace);
    } catch (...) {
        // No caller has the value yet, so the folder has to be deleted here or it would stay
        // behind.
        index.remove();
        throw;
    }
    return index;
}

// Needed after every command that writes the index, not just once: Git writes a lock file and
// renames it over the index, so a mode set earlier goes with the old file. If the file is missing
// or cannot be looked up, nothing is done.
void GitPrivateStashIndex::restrictIndexPermissions() const {
    std::error_code missing;
    if (!fs::exists(indexFile(), missing)) {
        return;
    }
    fs::permissions(indexFile(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

// A folder that is already gone counts as success, so calling this twice does no harm.
void GitPrivateStashIndex::remove() const noexcept {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

std::optional<GitCommandSpecification> GitPrivateStashIndex::invocation(const StashGitOperation& operation) {
    using Words = std::vector<std::string>;
    return std::visit(
        [](const auto& step) -> std::optional<GitCommandSpecification> {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, Operation::TreeEntries>) {
                // "--full-tree" lists from the root of the tree whatever the working directory is,
                // and "-z" leaves unusual names unquoted.
                return GitCommandSpecification::stashCommand(
                    {"ls-tree", "-r", "-z", "--full-tree", step.objectID.text()}, std::nullopt, true);
            } else if constexpr (std::is_same_v<Step, Operation::Parents>) {
                // Prints one line with the commit and then its parents. The closing "--" keeps Git
                // from taking the ID for a file name.
                return GitCommandSpecification::stashCommand(
                    {"rev-list", "--parents", "-n", "1", step.objectID.text(), "--"}, std::nullopt, true);
            } else if constexpr (std::is_same_v<Step, Operation::ContentsOverview>) {
                return GitRequestDispatch::invocation(
                    GitRequest::diffOverview(DiffOverviewRequest{.comparison = step.comparison}));
            } else if constexpr (std::is_same_v<Step, Operation::IntentToAdd>) {
                return withoutPrefix(
                    {"--literal-pathspecs", "ls-files", "--debug", "-z", "--", step.path.bytes},
                    std::nullopt);
            } else if constexpr (std::is_same_v<Step, Operation::Attributes>) {
                return GitCommandSpecification::stashCommand({"check-attr", "--all", "-z", "--stdin"},
                                                             step.path.bytes + '\0', true);
            } else if constexpr (std::is_same_v<Step, Operation::ConvertedBlob>) {
                // Hashes the bytes held in the step, not the file on disk; "--path" only selects
                // the attributes and filters to apply. Without "-w" the ID is computed but no
                // object is stored.
                Words words{"hash-object"};
                if (step.write) {
                    words.emplace_back("-w");
                }
                words.insert(words.end(), {"--path", step.path.bytes, "--stdin"});
                return withoutPrefix(std::move(words), std::string(step.bytes.begin(), step.bytes.end()));
            } else if constexpr (std::is_same_v<Step, Operation::BatchAttributes>) {
                return GitCommandSpecification::stashCommand(
                    {"check-attr", "--all", "-z", "--stdin"},
                    GitCommandSpecification::pathspecInput(step.paths), true);
            } else if constexpr (std::is_same_v<Step, Operation::BatchConvertedBlobs>) {
                // Unlike ConvertedBlob, this lets Git read the files from disk, so the IDs reflect
                // their contents when the command runs.
                Words words{"hash-object"};
                if (step.write) {
                    words.emplace_back("-w");
                }
                words.emplace_back("--stdin-paths");
                // One path a line; quoting every path keeps newlines, a leading quote and a trailing
                // carriage return intact.
                std::string input;
                for (const RepositoryPath& path : step.paths) {
                    input += quotedPatchPath(path.bytes);
                    input += '\n';
                }
                return withoutPrefix(std::move(words), std::move(input));
            } else if constexpr (std::is_same_v<Step, Operation::PrepareObjects>) {
                // The caller must handle this empty result: it means a sequence of steps, not a
                // failure.
                return std::nullopt;
            } else if constexpr (std::is_same_v<Step, Operation::Publish>) {
                return GitCommandSpecification::stashCommand(
                    {"stash", "store", "--message", step.message, step.objectID.text()}, std::nullopt, false);
            } else if constexpr (std::is_same_v<Step, Operation::Apply>) {
                // The setting overrides a user's own stash.index, so the index is restored only
                // when the step asks for it with "--index".
                Words words{"-c", "stash.index=false", "stash", "apply"};
                if (step.restoreIndex) {
                    words.emplace_back("--index");
                }
                words.push_back(step.objectID.text());
                return GitCommandSpecification::stashCommand(std::move(words), std::nullopt, false);
            } else if constexpr (std::is_same_v<Step, Operation::Cleanup>) {
                // Resets the paths to their state in `head`, in the index and, if asked, in the
                // worktree. A tracked path that `head` lacks is removed, so with `worktree` set
                // its file is deleted too.
                Words words{"--literal-pathspecs", "restore", "--source=" + step.head.text(), "--staged"};
                if (step.worktree) {
                    words.emplace_back("--worktree");
                }
                words.emplace_back("--pathspec-from-file=-");
                words.emplace_back("--pathspec-file-nul");
                return GitCommandSpecification::stashCommand(
                    std::move(words), GitCommandSpecification::pathspecInput(step.paths), false);
            } else if constexpr (std::is_same_v<Step, Operation::PrivateIndex>) {
                return privateIndexSpecification(step.command);
            } else if constexpr (std::is_same_v<Step, Operation::IndexEntries>) {
                return GitCommandSpecification::stashCommand({"ls-files", "--stage", "-z"}, std::nullopt,
                                                             true);
            } else if constexpr (std::is_same_v<Step, Operation::IntentToAddPaths> ||
                                 std::is_same_v<Step, Operation::IndexFlags>) {
                return GitCommandSpecification::stashCommand({"ls-files", "--debug", "-z"}, std::nullopt,
                                                             true);
            } else {
                // Stops the build when a new kind of step is added without a branch, instead of
                // treating it as FileMode.
                static_assert(std::is_same_v<Step, Operation::FileMode>);
                return GitCommandSpecification::stashCommand({"config", "--bool", "--get", "core.filemode"},
                                                             std::nullopt, true);
            }
        },
        operation.value);
}

// Paths are compared byte by byte, so "a" and "a/b" are distinct and may stand together. The list
// is refused as a whole; no bad path is dropped silently.
void validateStashPathSet(const std::vector<RepositoryPath>& paths) {
    if (paths.empty()) {
        refuse(stashPathSetInvalidMessage);
    }
    std::set<std::string_view> seen;
    for (const RepositoryPath& path : paths) {
        if (!isSafePath(path.bytes)) {
            refuse(stashPathSetInvalidMessage);
        }
    }
    for (const RepositoryPath& path : paths) {
        if (!seen.insert(path.bytes).second) {
            refuse(stashPathSetInvalidMessage);
        }
    }
}

// Kinds without a branch, such as IndexEntries and FileMode, pass without a check.
void validateStashPreparation(const StashGitOperation& operation, bool executorOwnsPrivateIndex) {
    std::visit(
        [&](const auto& step) {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, Operation::TreeEntries> ||
                          std::is_same_v<Step, Operation::Parents> ||
                          std::is_same_v<Step, Operation::Apply>) {
                requireFullObjectID(step.objectID);
            } else if constexpr (std::is_same_v<Step, Operation::ContentsOverview>) {
                // Only a comparison of a commit is accepted, since other kinds do not name fixed
                // objects. The parent is optional, but must be a full ID when given.
                const auto* commit = std::get_if<DiffComparison::Commit>(&step.comparison.value);
                if (commit == nullptr) {
                    refuse(stashInspectionNeedsFrozenObjectsMessage);
                }
                requireFullObjectID(commit->commit);
                if (commit->parent) {
                    requireFullObjectID(*commit->parent);
                }
            } else if constexpr (std::is_same_v<Step, Operation::IntentToAdd> ||
                                 std::is_same_v<Step, Operation::Attributes> ||
                                 std::is_same_v<Step, Operation::ConvertedBlob>) {
                validateStashPathSet({step.path});
            } else if constexpr (std::is_same_v<Step, Operation::BatchAttributes> ||
                                 std::is_same_v<Step, Operation::BatchConvertedBlobs>) {
                validateStashPathSet(step.paths);
            } else if constexpr (std::is_same_v<Step, Operation::PrepareObjects>) {
                validatePreparation(step.preparation);
            } else if constexpr (std::is_same_v<Step, Operation::Publish>) {
                requireFullObjectID(step.objectID);
                if (!isAcceptableMessage(step.message)) {
                    refuse(stashMessageInvalidMessage);
                }
            } else if constexpr (std::is_same_v<Step, Operation::Cleanup>) {
                requireFullObjectID(step.head);
                validateStashPathSet(step.paths);
            } else if constexpr (std::is_same_v<Step, Operation::PrivateIndex>) {
                if (!executorOwnsPrivateIndex) {
                    refuse(stashPrivateIndexCapabilityMessage);
                }
            }
        },
        operation.value);
}

} // namespace vandrel
