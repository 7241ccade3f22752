/*
 * Works out which stopped Git operation a Git directory shows and gathers its details from the
 * small marker files there. readOperationState reads HEAD first, then tests the markers in turn
 * and hands the first match to the merge, pick or rebase builder together with HEAD's branch; a
 * bisect is filled in on the spot. The builders get their file contents through readSmallTextFile,
 * so its size and encoding limits apply to them all. The files are read one after another, not as
 * one snapshot. rebaseTodoCommits stands apart: it parses text handed in by its caller and touches
 * no file.
 */
#include "GitCLI/Metadata/GitOperationStateReader.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vandrel::GitOperationStateReader {

namespace {

// Line breaks as Unicode counts them; "\r\n" splits once, as "\r" followed by an empty line that is
// then dropped.
constexpr std::array<std::string_view, 7> lineBreaks = {"\n",       "\v",           "\f",          "\r",
                                                        "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// The length of the line break at the start of `text`, or 0.
std::size_t lineBreakLength(std::string_view text) {
    for (std::string_view lineBreak : lineBreaks) {
        if (text.starts_with(lineBreak)) {
            return lineBreak.size();
        }
    }
    // Empty text ends here too, since no break can start it.
    return 0;
}

// Drops leading white space but no line break: "ref:" followed by a line break names no reference. The
// caller has trimmed the end already.
std::string_view dropLeadingWhitespace(std::string_view text) {
    // Stepping one byte at a time is sound in UTF-8: the multi-byte breaks start with a lead byte,
    // which cannot occur inside another character.
    std::size_t firstBreak = 0;
    while (firstBreak < text.size() && lineBreakLength(text.substr(firstBreak)) == 0) {
        ++firstBreak;
    }
    const std::string_view beforeBreak = trimWhitespaceAndNewlines(text.substr(0, firstBreak));
    // The pointer difference turns the trimmed view back into an offset in `text`, which needs the
    // trim to return a view into its argument. For " refs/heads/main" the offset is 1. When only
    // white space precedes the break, the result starts at the break itself, so a name on the next
    // line is not pulled up.
    return text.substr(beforeBreak.empty() ? firstBreak
                                           : static_cast<std::size_t>(beforeBreak.data() - text.data()));
}

// True for a file or a folder alike. The error_code overload keeps a failed lookup from throwing;
// it then counts as not existing.
bool entryExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// What differs between Git's two rebase folders, so that one builder serves both. The names are
// views and must refer to text that outlives the call, as the literals in readOperationState do.
struct RebaseFolder {
    std::filesystem::path folder;
    std::string_view stepFile;
    std::string_view totalFile;
    std::array<std::string_view, 2> currentCommitCandidates;
};

RepositoryOperationContext readRebaseContext(const RebaseFolder& rebase,
                                             const std::optional<GitReferenceName>& branchOfHEAD) {
    std::optional<GitObjectID> currentCommit;
    // The first candidate that yields an object ID wins. One that exists but holds something else
    // is passed over like a missing one, so the order of the candidates is their precedence.
    for (std::string_view candidate : rebase.currentCommitCandidates) {
        if (std::optional<std::string> objectID = readObjectIDFile(rebase.folder / candidate)) {
            currentCommit = GitObjectID{std::move(*objectID)};
            break;
        }
    }
    // Git detaches HEAD while it rebases, so the branch being rebased is named in "head-name";
    // HEAD serves only when that file gives no reference.
    std::optional<GitReferenceName> branch = readReferenceFile(rebase.folder / "head-name");
    if (!branch) {
        branch = branchOfHEAD;
    }
    const auto objectIDAt = [&](std::string_view name) -> std::optional<GitObjectID> {
        if (std::optional<std::string> objectID = readObjectIDFile(rebase.folder / name)) {
            return GitObjectID{std::move(*objectID)};
        }
        return std::nullopt;
    };
    // Each detail is read independently: a missing or unusable file leaves just its own field
    // empty, and the rebase is still reported.
    return RepositoryOperationContext{.kind = RepositoryOperationKind::rebase,
                                      .phase = RepositoryOperationContextPhase::paused,
                                      .origin = RepositoryOperationOrigin::external,
                                      .branchReference = std::move(branch),
                                      .originalHEAD = objectIDAt("orig-head"),
                                      .targetReference = std::nullopt,
                                      .targetObjectID = objectIDAt("onto"),
                                      .currentCommitObjectID = std::move(currentCommit),
                                      .currentCommitSubject = readFirstLine(rebase.folder / "message"),
                                      .step = readIntegerFile(rebase.folder / rebase.stepFile),
                                      .total = readIntegerFile(rebase.folder / rebase.totalFile),
                                      .merge = std::nullopt};
}

std::optional<GitObjectID> objectIDFile(const std::filesystem::path& file) {
    if (std::optional<std::string> objectID = readObjectIDFile(file)) {
        return GitObjectID{std::move(*objectID)};
    }
    return std::nullopt;
}

// Called once MERGE_HEAD is known to exist, so it reports a merge in every case. What rules out
// handling the merge goes into unsupportedReason instead of suppressing the result.
RepositoryOperationContext readMergeContext(const std::filesystem::path& gitDirectory,
                                            const std::optional<GitReferenceName>& branchOfHEAD) {
    std::optional<std::vector<std::string>> heads;
    if (const std::optional<std::string> text = readSmallTextFile(gitDirectory / "MERGE_HEAD")) {
        heads = parseObjectIDLines(*text);
    }
    std::optional<GitObjectID> originalHEAD = objectIDFile(gitDirectory / "ORIG_HEAD");

    // Stays empty in one case only: exactly one incoming head, a readable ORIG_HEAD and HEAD on a
    // local branch.
    std::optional<std::string> unsupportedReason;
    std::optional<GitObjectID> incoming;
    // An empty, oversized or non-UTF-8 MERGE_HEAD arrives here as well, because readSmallTextFile
    // returns nothing for it and `heads` stays unset.
    if (!heads || heads->empty()) {
        unsupportedReason = std::string(malformedMergeMessage);
    } else if (heads->size() == 1) {
        // This copies the string; the loop further down moves the strings out of `heads`, so the
        // copy has to come first. `incoming` stays set even when the destination check below gives
        // a reason.
        incoming = GitObjectID{heads->front()};
        const bool onLocalBranch = branchOfHEAD && branchOfHEAD->localBranchName().has_value();
        if (!originalHEAD || !onLocalBranch) {
            unsupportedReason = std::string(unavailableMergeDestinationMessage);
        }
    } else {
        unsupportedReason = std::string(multipleMergeHeadsMessage);
    }

    // One read serves both fields: the whole text becomes the message and its first non-empty line
    // the subject.
    const std::optional<std::string> message = readSmallTextFile(gitDirectory / "MERGE_MSG");
    std::optional<std::string> subject;
    if (message) {
        if (const std::optional<std::string_view> line = firstNonEmptyLine(*message)) {
            subject = std::string(*line);
        }
    }
    std::vector<GitObjectID> headObjectIDs;
    if (heads) {
        // All heads are recorded, including those of a merge with several, for which `incoming`
        // stays empty.
        for (std::string& head : *heads) {
            headObjectIDs.push_back(GitObjectID{std::move(head)});
        }
    }
    return RepositoryOperationContext{
        .kind = RepositoryOperationKind::merge,
        .phase = RepositoryOperationContextPhase::paused,
        .origin = RepositoryOperationOrigin::external,
        .branchReference = branchOfHEAD,
        .originalHEAD = std::move(originalHEAD),
        .targetReference = std::nullopt,
        .targetObjectID = incoming,
        .currentCommitObjectID = incoming,
        .currentCommitSubject = std::move(subject),
        .step = std::nullopt,
        .total = std::nullopt,
        .merge = MergeOperationMetadata{.headObjectIDs = std::move(headObjectIDs),
                                        .message = message,
                                        .unsupportedReason = std::move(unsupportedReason)}};
}

// Git writes no "ORIG_HEAD" for a cherry-pick or revert: one there is left by an earlier merge, reset or
// rebase and names a commit the abort never goes back to. The abort of a series of picks goes back to the
// HEAD the sequencer began at, which it keeps in "sequencer/head"; that of a single pick keeps HEAD where
// it is, so the original HEAD is then absent and HEAD itself tells where the abort leaves the branch.
RepositoryOperationContext readPickContext(RepositoryOperationKind kind, GitObjectID commit,
                                           const std::filesystem::path& gitDirectory,
                                           const std::optional<GitReferenceName>& branchOfHEAD) {
    // The picked or reverted commit is both target and current commit. No step or total is given,
    // even when the pick belongs to a series.
    return RepositoryOperationContext{.kind = kind,
                                      .phase = RepositoryOperationContextPhase::paused,
                                      .origin = RepositoryOperationOrigin::external,
                                      .branchReference = branchOfHEAD,
                                      .originalHEAD = objectIDFile(gitDirectory / "sequencer" / "head"),
                                      .targetReference = std::nullopt,
                                      .targetObjectID = commit,
                                      .currentCommitObjectID = commit,
                                      .currentCommitSubject = readFirstLine(gitDirectory / "MERGE_MSG"),
                                      .step = std::nullopt,
                                      .total = std::nullopt,
                                      .merge = std::nullopt};
}

} // namespace

// The single gate to the marker files' contents. An empty file gives nothing, just like a missing
// one, so callers that get text have at least one byte.
std::optional<std::string> readSmallTextFile(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile. A folder may open here, but reading it
    // fails below.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return std::nullopt;
    }
    // One byte past the limit tells a file at the limit from a larger one.
    std::string bytes(maximumMarkerFileBytes + 1, '\0');
    std::size_t size = 0;
    bool failed = false;
    // A read may return less than was asked for, so it repeats until the end of the file or a full
    // buffer. A file of 16,384 bytes leaves one byte free and the next read returns 0; a larger
    // one fills all 16,385 and is refused by the size test.
    while (size < bytes.size()) {
        const ssize_t count = ::read(descriptor, bytes.data() + size, bytes.size() - size);
        // A signal interrupted the read before any data came; this is no failure, so the same read
        // is made again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failed = true;
            break;
        }
        if (count == 0) {
            break;
        }
        size += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    if (failed || size == 0 || size > maximumMarkerFileBytes) {
        return std::nullopt;
    }
    // Cuts off the unused zero bytes, which would otherwise count as part of the text.
    bytes.resize(size);
    if (!isValidUTF8(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

// The whole file, apart from surrounding white space, has to be one object ID; a file with further
// lines is not searched for the first.
std::optional<std::string> readObjectIDFile(const std::filesystem::path& file) {
    const std::optional<std::string> text = readSmallTextFile(file);
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = trimWhitespaceAndNewlines(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return normalizedFullObjectID(trimmed);
}

std::optional<GitReferenceName> readReferenceFile(const std::filesystem::path& file) {
    const std::optional<std::string> text = readSmallTextFile(file);
    if (!text) {
        return std::nullopt;
    }
    std::string_view reference = trimWhitespaceAndNewlines(*text);
    // The prefix is optional because two forms are read: HEAD holds "ref: refs/heads/main",
    // whereas a rebase's "head-name" holds the bare "refs/heads/main". Both reach the validation
    // as "refs/heads/main".
    if (reference.starts_with("ref:")) {
        reference = dropLeadingWhitespace(reference.substr(4));
    }
    return validatedReferenceName(reference);
}

// The result is a view into `text` and lives no longer than it. For "\r\nSubject\n" the breaks at
// 0 and 1 end empty lines, lineStart moves to 2, and the break at 9 yields the 7 bytes of
// "Subject". A line of spaces counts as non-empty.
std::optional<std::string_view> firstNonEmptyLine(std::string_view text) {
    std::size_t lineStart = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t breakLength = lineBreakLength(text.substr(position));
        if (breakLength == 0) {
            ++position;
            continue;
        }
        if (position > lineStart) {
            return text.substr(lineStart, position - lineStart);
        }
        position += breakLength;
        lineStart = position;
    }
    // The last line may lack a break; text that is empty or made up of breaks alone gets past
    // this.
    if (position > lineStart) {
        return text.substr(lineStart);
    }
    return std::nullopt;
}

std::optional<std::string> readFirstLine(const std::filesystem::path& file) {
    const std::optional<std::string> text = readSmallTextFile(file);
    if (!text) {
        return std::nullopt;
    }
    if (const std::optional<std::string_view> line = firstNonEmptyLine(*text)) {
        // Copied because the view points into `text`, which ends with this function.
        return std::string(*line);
    }
    return std::nullopt;
}

std::optional<std::int64_t> readIntegerFile(const std::filesystem::path& file) {
    const std::optional<std::string> text = readSmallTextFile(file);
    if (!text) {
        return std::nullopt;
    }
    // Trimmed first because a counter file usually ends in a line break.
    return parseSignedInteger(trimWhitespaceAndNewlines(*text));
}

std::optional<RepositoryOperationContext> readOperationState(const std::filesystem::path& gitDirectory) {
    // Read before any marker because each kind of operation takes its branch from it, a rebase as
    // the fallback.
    const std::optional<GitReferenceName> branchOfHEAD = readReferenceFile(gitDirectory / "HEAD");
    // Tested by existence, not content, so that a malformed MERGE_HEAD is still reported as a
    // merge with a reason.
    if (entryExists(gitDirectory / "MERGE_HEAD")) {
        return readMergeContext(gitDirectory, branchOfHEAD);
    }
    // Here the content decides, unlike for a merge: without a usable object ID there is no commit
    // to report, and the search goes on to the next marker. REVERT_HEAD is treated the same way.
    if (std::optional<GitObjectID> commit = objectIDFile(gitDirectory / "CHERRY_PICK_HEAD")) {
        return readPickContext(RepositoryOperationKind::cherryPick, std::move(*commit), gitDirectory,
                               branchOfHEAD);
    }
    if (std::optional<GitObjectID> commit = objectIDFile(gitDirectory / "REVERT_HEAD")) {
        return readPickContext(RepositoryOperationKind::revert, std::move(*commit), gitDirectory,
                               branchOfHEAD);
    }
    // The two rebase folders name their counters differently: "msgnum" and "end" here, "next" and
    // "last" in "rebase-apply". With 3 in "msgnum" and 7 in "end" the context says step 3 of 7.
    if (entryExists(gitDirectory / "rebase-merge")) {
        return readRebaseContext({.folder = gitDirectory / "rebase-merge",
                                  .stepFile = "msgnum",
                                  .totalFile = "end",
                                  .currentCommitCandidates = {"stopped-sha", "current-commit"}},
                                 branchOfHEAD);
    }
    if (entryExists(gitDirectory / "rebase-apply")) {
        return readRebaseContext({.folder = gitDirectory / "rebase-apply",
                                  .stepFile = "next",
                                  .totalFile = "last",
                                  .currentCommitCandidates = {"original-commit", "stopped-sha"}},
                                 branchOfHEAD);
    }
    // Only the kind and HEAD's branch are reported; no details of the bisect are read from the
    // log.
    if (entryExists(gitDirectory / "BISECT_LOG")) {
        return RepositoryOperationContext{.kind = RepositoryOperationKind::bisectUnsupported,
                                          .phase = RepositoryOperationContextPhase::paused,
                                          .origin = RepositoryOperationOrigin::external,
                                          .branchReference = branchOfHEAD,
                                          .originalHEAD = std::nullopt,
                                          .targetReference = std::nullopt,
                                          .targetObjectID = std::nullopt,
                                          .currentCommitObjectID = std::nullopt,
                                          .currentCommitSubject = std::nullopt,
                                          .step = std::nullopt,
                                          .total = std::nullopt,
                                          .merge = std::nullopt};
    }
    return std::nullopt;
}

std::vector<std::string> rebaseTodoCommits(std::string_view todo) {
    // Git accepts each command in its long and its one-letter form.
    static constexpr std::array<std::string_view, 10> picking{"pick", "p",      "reword", "r",     "edit",
                                                              "e",    "squash", "s",      "fixup", "f"};
    std::vector<std::string> commits;
    while (!todo.empty()) {
        const std::size_t end = todo.find('\n');
        std::string_view line = todo.substr(0, end);
        todo = end == std::string_view::npos ? std::string_view() : todo.substr(end + 1);
        std::vector<std::string_view> words;
        while (!line.empty()) {
            // "\r" separates words too, so a line ending in "\r\n" leaves no stray character on
            // its last word.
            const std::size_t start = line.find_first_not_of(" \t\r");
            if (start == std::string_view::npos) {
                break;
            }
            line.remove_prefix(start);
            const std::size_t stop = line.find_first_of(" \t\r");
            words.push_back(line.substr(0, stop));
            line = stop == std::string_view::npos ? std::string_view() : line.substr(stop);
        }
        if (words.empty() || std::find(picking.begin(), picking.end(), words.front()) == picking.end()) {
            continue;
        }
        // "fixup -C" and "fixup -c" take the message of the commit that follows them.
        std::size_t index = 1;
        while (index < words.size() && words[index].starts_with('-')) {
            ++index;
        }
        // Abbreviated or upper-case IDs are passed over without notice. In "fixup -C <ID> Subject"
        // the index moves from 1 to 2 and lands on the ID; the subject words after it are not
        // looked at.
        if (index < words.size() && (words[index].size() == 40 || words[index].size() == 64) &&
            words[index].find_first_not_of("0123456789abcdef") == std::string_view::npos) {
            commits.emplace_back(words[index]);
        }
    }
    return commits;
}

} // namespace vandrel::GitOperationStateReader
