/*
 * Turns the standard output of one finished Git run into the typed response for its request.
 * decodeResponse visits the request's case with a Decoder, whose overload for that case either
 * answers with a constant, copies raw bytes, or hands the text to a parser and wraps the result;
 * stash operations go through a second visit in decodeStashOperation. Output that does not fit
 * ends in an exception, mostly a GitCommandFailure thrown by refuse, while automatic fetch
 * readings throw AutomaticFetchUnavailable. The code keeps no state between calls and receives no
 * exit status, so the caller must have accepted that status as an answer first.
 */
#include "GitCLI/Requests/ResponseDecoding.hpp"

#include "GitCLI/Parsers/FilePreviewMetadataParser.hpp"
#include "GitCLI/Parsers/GitBranchDeletionParser.hpp"
#include "GitCLI/Parsers/GitConfigurationParser.hpp"
#include "GitCLI/Parsers/GitConflictIndexParser.hpp"
#include "GitCLI/Parsers/GitDiffOverviewParser.hpp"
#include "GitCLI/Parsers/GitHistoryParser.hpp"
#include "GitCLI/Parsers/GitLFSParser.hpp"
#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "GitCLI/Parsers/GitReferenceParser.hpp"
#include "GitCLI/Parsers/GitRemoteParser.hpp"
#include "GitCLI/Parsers/GitStashObjectParser.hpp"
#include "GitCLI/Parsers/GitStashParser.hpp"
#include "GitCLI/Parsers/GitStatusParser.hpp"
#include "GitCLI/Parsers/GitSubmoduleParser.hpp"
#include "GitCLI/Parsers/GitTagParser.hpp"
#include "GitCLI/Parsers/UnifiedDiffParser.hpp"
#include "GitCLI/Requests/RequestGuards.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <set>

namespace vandrel {

namespace {

using Request = GitRequest;
using Stash = StashGitOperation;

// Counted in bytes and inclusive: a listing of exactly 65,536 bytes still passes, one of 65,537 is
// refused.
constexpr std::size_t pushURLListingLimit = 65'536;

// Being [[noreturn]], this lets callers dereference an optional right after the check that refused
// an empty one, and lets an overload end without a return. The exit code is a literal chosen by
// each caller, 0 or absent, and not the status of the run, which is not known here.
[[noreturn]] void refuse(const GitRequest& request, std::optional<std::int32_t> exitCode,
                         std::string_view message) {
    throw GitCommandFailure(request, exitCode, std::string(message));
}

// For readings that tolerate stray bytes and let the later parse decide. Readings that must not
// accept altered text test isValidUTF8 on the raw output instead, so the two are not
// interchangeable.
std::string lenient(std::string_view bytes) {
    return repairUTF8(bytes);
}

std::string trimmed(std::string_view text) {
    return std::string(trimWhitespaceAndNewlines(text));
}

std::string lowercased(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a byte above 0x7F would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

// Lines split at line feeds; a carriage return before a line feed keeps the two together, as one
// character, so such a line feed does not split. Empty lines are dropped.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // For "a\r\nb\nc" the first line feed follows a carriage return and is passed over, the
        // second one splits, and the result is "a\r\nb" and "c".
        if (text[index] == '\n' && (index == 0 || text[index - 1] != '\r')) {
            if (index > start) {
                result.emplace_back(text.substr(start, index - start));
            }
            start = index + 1;
        }
    }
    // Keeps a last line that has no line feed after it.
    if (start < text.size()) {
        result.emplace_back(text.substr(start));
    }
    return result;
}

// Accepts a sign, so each caller has to settle what a negative number means: replayCount raises it
// to 0, the other callers refuse it.
std::optional<std::int64_t> count(std::string_view text) {
    return parseSignedInteger(trimWhitespaceAndNewlines(text));
}

std::vector<std::uint8_t> blob(std::string_view bytes) {
    // The braces select the iterator-range constructor, since the iterators do not convert to
    // bytes. Values above 0x7F keep their bit pattern in the conversion, so binary content arrives
    // unchanged.
    return {bytes.begin(), bytes.end()};
}

GitObjectID objectID(std::string text) {
    return GitObjectID{.rawValue = std::move(text)};
}

// A full object ID, lower-cased. Abbreviations are refused: Git resolves them through reference names
// first, so a seven-digit text that is also a branch name answers for the branch.
std::optional<GitObjectID> fullObjectID(std::string_view output) {
    // The trim removes the line feed Git prints after an ID. Whatever else surrounds the ID stays
    // in the text and makes the normalisation fail.
    auto normalized = normalizedFullObjectID(trimmed(lenient(output)));
    return normalized ? std::optional(objectID(std::move(*normalized))) : std::nullopt;
}

// Reads "commit parent parent ..." separated by whitespace and returns the parents in printed
// order. A commit without parents gives an empty list, which differs from nullopt: that stands for
// a malformed ID, empty output, or a line about another commit.
std::optional<std::vector<GitObjectID>> parentList(std::string_view output, const GitObjectID& commit) {
    const std::string text = lenient(output);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    const auto isSpace = [](char character) {
        return std::isspace(static_cast<unsigned char>(character)) != 0;
    };
    while (start < text.size()) {
        while (start < text.size() && isSpace(text[start])) {
            ++start;
        }
        std::size_t end = start;
        while (end < text.size() && !isSpace(text[end])) {
            ++end;
        }
        // Trailing whitespace leaves end equal to start; without this test an empty piece would be
        // normalised and the whole list rejected.
        if (end > start) {
            auto normalized = normalizedFullObjectID(std::string_view(text).substr(start, end - start));
            if (!normalized) {
                return std::nullopt;
            }
            pieces.push_back(std::move(*normalized));
        }
        start = end;
    }
    // The first ID must be the commit that was asked about, or the parents would belong to
    // something else. The pieces are already lower-cased, so the requested ID has to be
    // lower-cased too before comparing. Testing for emptiness first keeps front() valid.
    if (pieces.empty() || pieces.front() != lowercased(commit.rawValue)) {
        return std::nullopt;
    }
    std::vector<GitObjectID> parents;
    // Starts at the second piece, as the first is the commit itself: "C P1 P2" gives P1 and P2.
    for (auto piece = pieces.begin() + 1; piece != pieces.end(); ++piece) {
        parents.push_back(objectID(std::move(*piece)));
    }
    return parents;
}

std::optional<FileURL> directoryURL(std::string path) {
    // Makes the path end in exactly the slash that marks a directory, without doubling one that is
    // there, as for the root "/".
    if (!path.ends_with('/')) {
        path.push_back('/');
    }
    return FileURL::fromPath(path);
}

// "true" and "false" as the case-keeping readings accept them; `empty` is the answer for no value.
std::optional<bool> truthValue(std::string_view text, bool empty) {
    if (text.empty()) {
        return empty;
    }
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    return std::nullopt;
}

// The pieces are views into the given bytes and are valid only as long as those are. Skipping
// empty ones absorbs the NUL that ends the last record.
std::vector<std::string_view> nonEmptyNULPieces(std::string_view bytes) {
    std::vector<std::string_view> pieces;
    for (const std::string_view piece : splitBytes(bytes, '\0')) {
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
    }
    return pieces;
}

GitResponse decodeStashOperation(const StashGitOperation& operation, std::string_view output) {
    // Refusals in this function carry the plain stash listing request instead of the operation
    // that was run, so a handler cannot tell the operations apart by the request in the failure;
    // only the message differs.
    const GitRequest stashes = GitRequest::stashes();
    return std::visit(
        [&](const auto& step) -> GitResponse {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, Stash::Parents>) {
                // The output has to begin with the stash commit itself. Parent order is kept,
                // because in a stash commit each position has its own meaning.
                auto parents = parentList(output, step.objectID);
                if (!parents) {
                    refuse(stashes, std::nullopt, stashParentsMessage);
                }
                return GitResponse::objectIDs(std::move(*parents));
            } else if constexpr (std::is_same_v<Step, Stash::ContentsOverview>) {
                return GitResponse::diffOverview({GitDiffOverviewParser::parse(output)});
            } else if constexpr (std::is_same_v<Step, Stash::Attributes>) {
                const auto attributes = parseFilePreviewAttributes(output, step.path);
                return GitResponse::filePreviewAttributes({attributes.begin(), attributes.end()});
            } else if constexpr (std::is_same_v<Step, Stash::BatchAttributes>) {
                // Joins the lists of the separate paths into one flat sequence in the parser's
                // order. The response holds no boundaries between paths.
                std::vector<FilePreviewAttributeValue> values;
                for (const auto& list : parseFilePreviewAttributeLists(output, step.paths)) {
                    values.insert(values.end(), list.begin(), list.end());
                }
                return GitResponse::filePreviewAttributes(std::move(values));
            } else if constexpr (std::is_same_v<Step, Stash::BatchConvertedBlobs>) {
                // Expects one full ID per line. The response carries no paths, so the count
                // comparison after the loop is the only thing here that ties IDs to paths: three
                // paths with two IDs are refused, as one missing line would shift every later ID.
                std::vector<GitObjectID> ids;
                for (const std::string_view line : splitBytes(output, '\n')) {
                    if (line.empty()) {
                        continue;
                    }
                    auto id = fullObjectID(line);
                    if (!id) {
                        refuse(stashes, std::nullopt, convertedBlobMessage);
                    }
                    ids.push_back(std::move(*id));
                }
                if (ids.size() != step.paths.size()) {
                    refuse(stashes, std::nullopt, convertedBlobMessage);
                }
                return GitResponse::objectIDs(std::move(ids));
            } else if constexpr (std::is_same_v<Step, Stash::ConvertedBlob>) {
                auto id = fullObjectID(output);
                if (!id) {
                    refuse(stashes, std::nullopt, convertedBlobMessage);
                }
                return GitResponse::objectID(std::move(*id));
            } else if constexpr (std::is_same_v<Step, Stash::PrivateIndex>) {
                const auto& command = step.command.value;
                // Of the private index commands only these two have output that is read: the ID of
                // the object they wrote. For the others the output is ignored and the run counts
                // as completed.
                if (std::holds_alternative<StashPrivateIndexCommand::CommitTree>(command) ||
                    std::holds_alternative<StashPrivateIndexCommand::WriteTree>(command)) {
                    auto id = fullObjectID(output);
                    if (!id) {
                        refuse(stashes, std::nullopt, preparedStashObjectMessage);
                    }
                    return GitResponse::objectID(std::move(*id));
                }
                return GitResponse::completed();
            } else if constexpr (std::is_same_v<Step, Stash::FileMode>) {
                // An unset value prints nothing and reads as true. The text keeps its case, so
                // "True" is refused.
                const auto value = truthValue(trimmed(lenient(output)), true);
                if (!value) {
                    refuse(stashes, std::nullopt, stashFileModeMessage);
                }
                return GitResponse::boolean(*value);
            } else if constexpr (std::is_same_v<Step, Stash::PrepareObjects> ||
                                 std::is_same_v<Step, Stash::Publish> || std::is_same_v<Step, Stash::Apply> ||
                                 std::is_same_v<Step, Stash::Cleanup>) {
                return GitResponse::completed();
            } else if constexpr (std::is_same_v<Step, Stash::IndexEntries>) {
                // The flag tells the shared parser which listing it has before it: false for index
                // entries, true for tree entries.
                return GitResponse::stashEntries(GitStashObjectParser::parseTreeEntries(output, false));
            } else if constexpr (std::is_same_v<Step, Stash::TreeEntries>) {
                return GitResponse::stashEntries(GitStashObjectParser::parseTreeEntries(output, true));
            } else if constexpr (std::is_same_v<Step, Stash::IntentToAdd>) {
                return GitResponse::boolean(GitStashObjectParser::isIntentToAdd(output));
            } else if constexpr (std::is_same_v<Step, Stash::IntentToAddPaths>) {
                return GitResponse::stashIntentToAddPaths(
                    GitStashObjectParser::parseIntentToAddPaths(output));
            } else {
                // Closes the chain: a further operation case would land in this branch and stop
                // the build here instead of being read as index flags.
                static_assert(std::is_same_v<Step, Stash::IndexFlags>);
                return GitResponse::stashIndexFlags(GitStashObjectParser::parseIndexFlags(output));
            }
        },
        operation.value);
}

// One overload per request case and no catch-all: a new case without a reading does not compile.
struct Decoder {
    // Both members only refer to the caller's data. A Decoder is meant to live for one visit, and
    // whatever a response keeps must be copied out of the output.
    const GitRequest& request;
    std::string_view output;

    // A. Answered without reading the output.
    GitResponse operator()(const Request::AutomaticFetch&) const { return GitResponse::completed(); }
    GitResponse operator()(const Request::Clone&) const { return GitResponse::completed(); }
    GitResponse operator()(const Request::Command&) const { return GitResponse::completed(); }
    // The answer is a constant, as is the idle state below. Neither says anything about the
    // repository, whatever the run printed.
    GitResponse operator()(const Request::OperationContext&) const {
        return GitResponse::operationContext(std::nullopt);
    }
    GitResponse operator()(const Request::OperationState&) const {
        return GitResponse::operationState(RepositoryOperationState{RepositoryOperationState::Idle{}});
    }
    // Has no successful reading: reaching the decoder with this request is itself the failure.
    GitResponse operator()(const Request::PrepareTagObject&) const {
        refuse(request, std::nullopt, tagObjectPreparationMessage);
    }

    // B. Handed whole to a parser.
    GitResponse operator()(const Request::Status&) const {
        return GitResponse::status(GitStatusParser::parse(output));
    }
    GitResponse operator()(const Request::AutomaticFetchStatus&) const {
        return GitResponse::status(GitStatusParser::parse(output));
    }
    GitResponse operator()(const Request::References& read) const {
        // The two parsers read different record layouts, so this choice must agree with the one
        // made when the Git arguments were built from the same request.
        return GitResponse::references(read.isListingOnly() ? GitReferenceParser::parseListing(output)
                                                            : GitReferenceParser::parse(output));
    }
    GitResponse operator()(const Request::Stashes&) const {
        return GitResponse::stashes(GitStashParser::parse(output));
    }
    GitResponse operator()(const Request::History&) const {
        return GitResponse::history(GitHistoryParser::parse(output));
    }
    GitResponse operator()(const Request::RebaseCommits&) const {
        return GitResponse::rebaseCommits(parseSeparatedRecords(output));
    }
    GitResponse operator()(const Request::Remotes&) const {
        return GitResponse::remotes(GitRemoteParser::parse(output));
    }
    GitResponse operator()(const Request::Configuration&) const {
        return GitResponse::configuration(GitConfigurationParser::parse(output));
    }
    GitResponse operator()(const Request::ConfigurationFile&) const {
        return GitResponse::configuration(GitConfigurationParser::parse(output));
    }
    GitResponse operator()(const Request::Submodules&) const {
        return GitResponse::submodules(GitSubmoduleParser::parse(output));
    }
    GitResponse operator()(const Request::AnyTrackedPath&) const {
        // A single printed byte is enough. The paths themselves are not parsed, so no encoding can
        // make this reading fail.
        return GitResponse::boolean(!output.empty());
    }
    GitResponse operator()(const Request::LFSFiles&) const {
        return GitResponse::lfsFiles(GitLFSParser::parse(output));
    }
    GitResponse operator()(const Request::Diff&) const {
        return GitResponse::diff(UnifiedDiffParser::parse(output));
    }
    GitResponse operator()(const Request::FilePreviewRaw& read) const {
        return GitResponse::diff(parseFilePreviewPatch(output, read.request));
    }
    GitResponse operator()(const Request::DiffOverview&) const {
        return GitResponse::diffOverview({GitDiffOverviewParser::parse(output)});
    }
    GitResponse operator()(const Request::FilePreviewAttributes& read) const {
        const auto attributes = parseFilePreviewAttributes(output, read.path);
        return GitResponse::filePreviewAttributes({attributes.begin(), attributes.end()});
    }
    GitResponse operator()(const Request::FilePreviewChanges&) const {
        return GitResponse::filePreviewChanges(parseFilePreviewChanges(output));
    }
    GitResponse operator()(const Request::ConflictIndex& read) const {
        // Shares its parser and its response type with the working copy reading below. Only the
        // last argument and the message differ, so a change to the parser affects both.
        auto entries = GitConflictIndexParser::parse(output, read.path, false);
        if (!entries) {
            refuse(request, 0, conflictIndexMessage);
        }
        return GitResponse::conflictIndex(std::move(*entries));
    }
    GitResponse operator()(const Request::WorkingCopyIndex& read) const {
        auto entries = GitConflictIndexParser::parse(output, read.path, true);
        if (!entries) {
            refuse(request, 0, workingCopyIndexMessage);
        }
        return GitResponse::conflictIndex(std::move(*entries));
    }
    GitResponse operator()(const Request::MergeIncomingCommits&) const {
        auto commits = parseCommitRecords(output);
        if (!commits) {
            refuse(request, 0, incomingCommitsMessage);
        }
        return GitResponse::mergeCommits(std::move(*commits));
    }
    GitResponse operator()(const Request::TagDetails& read) const {
        auto details = GitTagParser::parseTagDetails(output, read.reference);
        if (!details) {
            refuse(request, std::nullopt, tagDetailsMessage);
        }
        return GitResponse::tagDetails(std::move(*details));
    }
    GitResponse operator()(const Request::BranchDeletionWorktrees&) const {
        return GitResponse::branchDeletionWorktrees(GitBranchDeletionParser::parseWorktreeList(output));
    }
    GitResponse operator()(const Request::BranchDeletionRemoteMapping& read) const {
        return GitResponse::branchDeletionRemoteMapping(
            GitBranchDeletionParser::parseRemoteMapping(output, read.reference.text()));
    }
    GitResponse operator()(const Request::BranchDeletionRemoteObjectID& read) const {
        return GitResponse::branchDeletionRemoteObjectID(
            GitTagParser::parseRemoteObjectID(output, read.candidate.reference.text()));
    }
    GitResponse operator()(const Request::ForcePushRemoteObjectID& read) const {
        return GitResponse::forcePushRemoteObjectID(
            GitTagParser::parseRemoteObjectID(output, read.reference.text()));
    }
    GitResponse operator()(const Request::TagRemoteObjectID& read) const {
        // The parser reports bad output with its own exception, which becomes a GitCommandFailure
        // here. The branch deletion and force push readings above call the same parser without a
        // catch, so there a ParseFailure passes on to the caller of decodeResponse.
        try {
            return GitResponse::tagRemoteObjectID(
                GitTagParser::parseRemoteObjectID(output, read.target.reference.text()));
        } catch (const GitTagParser::ParseFailure&) {
            refuse(request, std::nullopt, tagRemoteResponseMessage);
        }
    }
    GitResponse operator()(const Request::CompareRead& read) const { return decodeCompareRead(read.read); }

    GitResponse decodeCompareRead(const CompareGitRead& read) const {
        // The lambda does not return, because refuse throws, though its type does not say so. The
        // dereferences of optionals below depend on that; an inexact that merely recorded the
        // problem would let them run on empty values.
        const auto inexact = [&]() { refuse(request, std::nullopt, compareReadMessage); };
        // Overviews and commit lists are exempt because the paths and subjects in them may be in
        // any encoding. The remaining reads consist of IDs and numbers, where an invalid byte
        // means the output is not what was asked for.
        const bool textual = !std::holds_alternative<CompareGitRead::UniqueCommits>(read.value) &&
                             !std::holds_alternative<CompareGitRead::Overview>(read.value);
        if (textual && !isValidUTF8(output)) {
            inexact();
        }
        if (std::holds_alternative<CompareGitRead::Overview>(read.value)) {
            return GitResponse::diffOverview({GitDiffOverviewParser::parse(output)});
        }
        if (const auto* unique = std::get_if<CompareGitRead::UniqueCommits>(&read.value)) {
            auto records = parseCommitRecords(output);
            std::set<std::string> seen;
            std::vector<CompareCommit> commits;
            // Git was asked for at most this many commits, so a longer list does not answer the
            // request: with a limit of 50, 50 records pass and 51 are refused. The test for a
            // missing list must come first, as the size is read through the same optional.
            if (!records || static_cast<std::int64_t>(records->size()) > unique->request.limit) {
                inexact();
            }
            for (MergeCommit& record : *records) {
                // A commit listed twice would appear twice in the page. The set takes a copy of
                // the ID, and it has to do so before the record is moved from below.
                if (!seen.insert(record.objectID.rawValue).second) {
                    inexact();
                }
                commits.push_back(
                    {.objectID = std::move(record.objectID), .subject = std::move(record.subject)});
            }
            return GitResponse::compareCommits(std::move(commits));
        }
        if (std::holds_alternative<CompareGitRead::UniqueCount>(read.value)) {
            const auto value = count(output);
            if (!value || *value < 0) {
                inexact();
            }
            return GitResponse::count(*value);
        }
        auto ids = parseObjectIDLines(output);
        if (!ids) {
            inexact();
        }
        if (std::holds_alternative<CompareGitRead::MergeBases>(read.value)) {
            // Repeats vanish in the set, so the sizes differ if there are any: A, B, A gives 2
            // against 3.
            if (std::set<std::string>(ids->begin(), ids->end()).size() != ids->size()) {
                inexact();
            }
            return GitResponse::objectIDs(objectIDs(std::move(*ids)));
        }
        // The compare reads left at this point resolve to one object. No line, or a second one,
        // leaves the answer ambiguous.
        if (ids->size() != 1) {
            inexact();
        }
        return GitResponse::objectID(objectID(std::move(ids->front())));
    }
    GitResponse operator()(const Request::AutomaticFetchConfiguration&) const {
        std::vector<GitConfigurationEntry> entries;
        // The first record that fails its check throws AutomaticFetchUnavailable and discards the
        // whole list, so a partly checked configuration is not returned.
        for (const std::string_view record : nonEmptyNULPieces(output)) {
            entries.push_back(checkAutomaticFetchConfiguration(record));
        }
        return GitResponse::configuration(std::move(entries));
    }
    GitResponse operator()(const Request::TagPreparationConfiguration&) const {
        std::vector<GitConfigurationEntry> entries;
        // Stricter than the automatic fetch reading above: a key without a value is refused here,
        // and the failure names this request.
        for (const std::string_view record : nonEmptyNULPieces(output)) {
            entries.push_back(parseTagPreparationSetting(record, request));
        }
        return GitResponse::configuration(std::move(entries));
    }

    // C. Raw bytes.
    GitResponse operator()(const Request::ConflictBlob&) const { return GitResponse::blob(blob(output)); }
    GitResponse operator()(const Request::ConflictObject&) const { return GitResponse::blob(blob(output)); }
    GitResponse operator()(const Request::ConflictWorkingTreeObject&) const {
        return GitResponse::blob(blob(output));
    }
    GitResponse operator()(const Request::ClearFinishedMerge&) const { return GitResponse::completed(); }
    GitResponse operator()(const Request::StageConflictVersion&) const { return GitResponse::completed(); }
    GitResponse operator()(const Request::RemoteTrackingUpdate&) const { return GitResponse::completed(); }
    GitResponse operator()(const Request::ConflictResolutionObjectID&) const {
        return requiredObjectID(conflictResolutionObjectIDMessage);
    }
    GitResponse operator()(const Request::ConflictMarkerSize& read) const {
        // One size is looked up for the requested path; output from which the parser gets no size
        // is refused, with no default filled in here.
        const std::optional<std::int64_t> size = GitConflictIndexParser::markerSize(output, read.path);
        if (!size) {
            refuse(request, 0, conflictMarkerSizeMessage);
        }
        return GitResponse::count(*size);
    }
    GitResponse operator()(const Request::RecoveryPatch&) const { return GitResponse::blob(blob(output)); }
    GitResponse operator()(const Request::FilePreviewBlob&) const {
        // The limit is 20,971,520 bytes, inclusive. It repeats the figure of filePreviewBlobLimit
        // in RequestGuards.hpp, and the two must change together: the read lets one extra byte
        // through precisely so that this comparison can notice an oversized image.
        if (output.size() > 20 * 1024 * 1024) {
            refuse(request, std::nullopt, previewImageLimitMessage);
        }
        return GitResponse::blob(blob(output));
    }

    // F. Stash object reads.
    GitResponse operator()(const Request::StashOperation& read) const {
        return decodeStashOperation(read.operation, output);
    }

    // D. Object IDs, counts and the version.
    GitResponse operator()(const Request::MergeBase&) const { return requiredObjectID(noMergeBaseMessage); }
    GitResponse operator()(const Request::VerifyCommit&) const {
        return requiredObjectID(noCommitObjectIDMessage);
    }
    GitResponse operator()(const Request::RecoveryObjectID&) const {
        return requiredObjectID(noObjectIDMessage);
    }
    GitResponse operator()(const Request::RecoveryTree&) const { return requiredObjectID(noObjectIDMessage); }
    GitResponse operator()(const Request::ConflictMergeFile&) const {
        return GitResponse::blob(blob(output));
    }
    GitResponse operator()(const Request::RecoveryStagedEntries&) const {
        const std::optional<std::vector<RawDiffRecord>> records = parseRawDiffRecords(output);
        if (!records) {
            refuse(request, 0, stagedEntriesMessage);
        }
        std::vector<RecoveryIndexEntry> entries;
        std::vector<RepositoryPath> conflicted;
        for (const RawDiffRecord& record : *records) {
            // An unmerged path has no single staged version, so only its path is reported and it
            // gets no index entry. Reading the first character relies on the parser delivering a
            // non-empty status.
            if (record.status.front() == 'U') {
                conflicted.push_back(RepositoryPath::fromBytes(record.path));
                continue;
            }
            RecoveryIndexEntry entry{.path = RepositoryPath::fromBytes(record.path),
                                     .mode = std::nullopt,
                                     .objectID = GitObjectID{std::string(record.newObjectID)}};
            // Git's raw diff writes this mode for a side that does not exist. The path still gets
            // an entry, but without a mode, which is how a staged deletion differs from, say,
            // "100644".
            if (record.newMode != "000000") {
                entry.mode = std::string(record.newMode);
            }
            entries.push_back(std::move(entry));
        }
        return GitResponse::indexEntries(std::move(entries), std::move(conflicted));
    }
    GitResponse operator()(const Request::TagPeeledObjectID&) const { return exactTagTarget(); }
    GitResponse operator()(const Request::ResolveTagCreationTarget&) const { return exactTagTarget(); }
    GitResponse operator()(const Request::FilePreviewHEAD&) const {
        // No output at all means that HEAD names no commit yet, which is a regular answer.
        // Anything printed has to be a full ID.
        if (output.empty()) {
            return GitResponse::filePreviewHEAD(std::nullopt);
        }
        auto id = fullObjectID(output);
        if (!id) {
            refuse(request, std::nullopt, previewHEADMessage);
        }
        return GitResponse::filePreviewHEAD(std::move(id));
    }
    GitResponse operator()(const Request::MergeBases&) const {
        // Repeated IDs are kept here, unlike in the compare reading of merge bases, and the output
        // is repaired before parsing instead of being refused for invalid UTF-8.
        auto ids = parseObjectIDLines(lenient(output));
        if (!ids) {
            refuse(request, 0, mergeBasesMessage);
        }
        return GitResponse::objectIDs(objectIDs(std::move(*ids)));
    }
    GitResponse operator()(const Request::ResolveMergeReference& read) const {
        auto ids = parseObjectIDLines(lenient(output));
        // Exactly two IDs are needed, and their meaning lies in their position alone: first the
        // object the reference names, then the commit. The order must match that of the revisions
        // given to Git; for an annotated tag the two differ.
        if (!ids || ids->size() != 2) {
            refuse(request, 0, mergeReferenceMessage);
        }
        return GitResponse::mergeReference({.reference = read.reference,
                                            .referenceObjectID = objectID(std::move((*ids)[0])),
                                            .commitObjectID = objectID(std::move((*ids)[1]))});
    }
    GitResponse operator()(const Request::MergeCommitParents& read) const {
        auto parents = parentList(output, read.objectID);
        if (!parents) {
            refuse(request, 0, mergeParentsMessage);
        }
        return GitResponse::objectIDs(std::move(*parents));
    }
    GitResponse operator()(const Request::RebaseReplayCount&) const { return replayCount(); }
    GitResponse operator()(const Request::RebaseMergeCommitCount&) const { return replayCount(); }
    GitResponse operator()(const Request::MergeIncomingCount&) const {
        return nonNegativeCount(lenient(output), 0, incomingCountMessage);
    }
    GitResponse operator()(const Request::BranchDeletionCount&) const {
        // Checked on the raw bytes, so a damaged number is refused before the count is parsed.
        if (!isValidUTF8(output)) {
            refuse(request, std::nullopt, branchComparisonMessage);
        }
        return nonNegativeCount(output, std::nullopt, branchComparisonMessage);
    }
    GitResponse operator()(const Request::FilePreviewBlobSize&) const {
        return nonNegativeCount(lenient(output), std::nullopt, imageSizeMessage);
    }
    GitResponse operator()(const Request::TagObjectType&) const {
        const std::string word = trimmed(lenient(output));
        // The word must equal a table entry exactly, including case. A word that matches none
        // falls out of the loop and is refused.
        for (const auto& [type, raw] : rawValueTable(vandrel::TagObjectType{})) {
            if (raw == word) {
                return GitResponse::tagObjectType(type);
            }
        }
        refuse(request, std::nullopt, tagObjectTypeMessage);
    }
    GitResponse operator()(const Request::Version&) const {
        auto version = SemanticVersion::parse(lenient(output));
        if (!version) {
            refuse(request, 0, versionMessage);
        }
        return GitResponse::version(std::move(*version));
    }

    // E. Truth values, paths and lists.
    GitResponse operator()(const Request::CheckIgnored& read) const {
        // Three outcomes: nothing printed means not ignored, the requested path followed by one
        // NUL means ignored, and all else is refused. For "a.log" the bytes "a.log\0" give true,
        // while "a.log\n" is refused. Comparing bytes lets paths that are not UTF-8 work too.
        if (output.empty()) {
            return GitResponse::boolean(false);
        }
        if (output == read.path.bytes + '\0') {
            return GitResponse::boolean(true);
        }
        refuse(request, std::nullopt, ignoredPathMessage);
    }
    GitResponse operator()(const Request::FilePreviewFileMode&) const {
        // The second argument of truth is the answer for an unset value: true for the file mode,
        // but false for line endings and tag signing below.
        return truth(trimmed(lenient(output)), true, fileModePolicyMessage);
    }
    GitResponse operator()(const Request::FilePreviewAutoCRLF&) const {
        // Lower-casing first makes "TRUE" acceptable here, which the file mode and signing
        // readings refuse.
        return truth(lowercased(trimmed(lenient(output))), false, lineEndingPolicyMessage);
    }
    GitResponse operator()(const Request::TagSigningRequired&) const {
        return truth(trimmed(lenient(output)), false, tagSigningSettingMessage);
    }
    GitResponse operator()(const Request::SparseCheckoutEnabled&) const {
        // Has no refusal: the four words Git takes for true count in any case, and all else,
        // including empty output, reads as false.
        const std::string value = lowercased(trimmed(lenient(output)));
        return GitResponse::boolean(value == "true" || value == "yes" || value == "on" || value == "1");
    }
    GitResponse operator()(const Request::IgnoreCommonDirectory&) const {
        std::string_view path = output;
        // Removes one line feed only, the one Git adds. In "/repo\n\n" the second stays behind and
        // is refused below, as a path containing line breaks could not be told from two lines.
        if (path.ends_with('\n')) {
            path.remove_suffix(1);
        }
        // The explicit length 3 is needed because the set begins with NUL: built from the bare
        // literal, the view would be empty and find nothing. The path must also be absolute, since
        // a relative one would depend on the folder Git ran in.
        if (!isValidUTF8(path) || !path.starts_with('/') ||
            path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
            refuse(request, std::nullopt, commonDirectoryMessage);
        }
        return GitResponse::ignoreCommonDirectory(directoryURL(std::string(path)).value());
    }
    // Nothing printed: the run that found no repository, which the runner accepts as this answer.
    GitResponse operator()(const Request::WorkingTreeTop&) const {
        if (output.empty()) {
            return GitResponse::workingTreeTop(std::nullopt);
        }
        std::string_view path = output;
        if (path.ends_with('\n')) {
            path.remove_suffix(1);
        }
        if (!isValidUTF8(path) || !path.starts_with('/') ||
            path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
            refuse(request, std::nullopt, workingTreeTopMessage);
        }
        return GitResponse::workingTreeTop(directoryURL(std::string(path)));
    }
    GitResponse operator()(const Request::ConfigurationRepositoryDirectory&) const {
        std::string_view path = output;
        if (path.ends_with('\n')) {
            path.remove_suffix(1);
        }
        // Looser than the two readings above: line feeds and carriage returns inside the path are
        // accepted, and only NUL is refused. The failure names the general configuration request,
        // not this one.
        if (!isValidUTF8(path) || !path.starts_with('/') || path.find('\0') != std::string_view::npos) {
            refuse(GitRequest::configuration(), std::nullopt, metadataConfigurationMessage);
        }
        return GitResponse::configurationRepositoryDirectory(directoryURL(std::string(path)).value());
    }
    GitResponse operator()(const Request::TagObjectDirectory&) const {
        // The final line feed is required here, not optional. Together with the leading slash it
        // guarantees at least two bytes, so the subtraction below cannot wrap around.
        if (!isValidUTF8(output) || !output.ends_with('\n') || !output.starts_with('/')) {
            refuse(request, std::nullopt, objectDirectoryMessage);
        }
        const std::string_view path = output.substr(0, output.size() - 1);
        // Refuses control characters, line breaks included. Without the cast, the bytes of
        // non-ASCII letters would be negative where char is signed and count as below 0x20.
        if (std::any_of(path.begin(), path.end(),
                        [](char byte) { return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F; })) {
            refuse(request, std::nullopt, objectDirectoryMessage);
        }
        // The path is passed on as printed, without the trailing slash that directoryURL adds in
        // the readings above.
        return GitResponse::tagObjectDirectory(FileURL::fromPath(path).value());
    }
    GitResponse operator()(const Request::AutomaticFetchURLs&) const {
        // Throws the automatic fetch exception instead of calling refuse, so callers of this
        // reading must handle a different type than for the push URLs below.
        if (!isValidUTF8(output)) {
            throw AutomaticFetchUnavailable(std::string(automaticFetchURLReason));
        }
        return GitResponse::automaticFetchURLs(lines(output));
    }
    GitResponse operator()(const Request::TagPushURLs&) const {
        // The length is compared first, so an oversized listing is turned away before its bytes
        // are scanned. An empty listing passes and gives an empty list.
        if (output.size() > pushURLListingLimit || !isValidUTF8(output) ||
            output.find('\0') != std::string_view::npos) {
            refuse(request, std::nullopt, pushDestinationMessage);
        }
        return GitResponse::tagPushURLs(lines(output));
    }

private:
    // Wraps texts without checking them, so they must already be full, normalised IDs. The vector
    // is taken by value so that the strings can be moved out of it.
    static std::vector<GitObjectID> objectIDs(std::vector<std::string> texts) {
        std::vector<GitObjectID> ids;
        ids.reserve(texts.size());
        for (std::string& text : texts) {
            ids.push_back(objectID(std::move(text)));
        }
        return ids;
    }

    // For requests whose whole answer is one ID. The message is the only part that varies between
    // them, and the refusal reports exit status 0.
    GitResponse requiredObjectID(std::string_view message) const {
        auto id = fullObjectID(output);
        if (!id) {
            refuse(request, 0, message);
        }
        return GitResponse::objectID(std::move(*id));
    }

    GitResponse exactTagTarget() const {
        // The text goes to the parser untrimmed, unlike in fullObjectID, so surrounding characters
        // are for exactObjectID to judge.
        auto id = GitTagParser::exactObjectID(lenient(output));
        if (!id) {
            refuse(request, std::nullopt, tagTargetUnresolvedMessage);
        }
        return GitResponse::objectID(std::move(*id));
    }

    GitResponse replayCount() const {
        const auto value = count(lenient(output));
        if (!value) {
            refuse(request, 0, commitCountMessage);
        }
        // A negative number becomes 0 instead of a refusal: -3 gives 0 and 7 stays 7. Text that is
        // no number has already been refused.
        return GitResponse::count(std::max<std::int64_t>(*value, 0));
    }

    // Zero is a valid count. The caller chooses the exit status for the failure, and whether the
    // text is repaired or checked for UTF-8 beforehand.
    GitResponse nonNegativeCount(std::string_view text, std::optional<std::int32_t> exitCode,
                                 std::string_view message) const {
        const auto value = count(text);
        if (!value || *value < 0) {
            refuse(request, exitCode, message);
        }
        return GitResponse::count(*value);
    }

    // The text must arrive trimmed, and lower-cased if case is not to matter, because truthValue
    // compares it as it is.
    GitResponse truth(std::string_view text, bool empty, std::string_view message) const {
        const auto value = truthValue(text, empty);
        if (!value) {
            refuse(request, std::nullopt, message);
        }
        return GitResponse::boolean(*value);
    }
};

} // namespace

// Reads one record of Git's NUL-separated configuration listing: the key, a line feed, then the
// value. "tag.gpgsign\ntrue" gives the key "tag.gpgsign" and the value "true". A record without a
// line feed, or with nothing before it, is refused. The record names neither scope nor origin, so
// these are filled with neutral values.
GitConfigurationEntry parseTagPreparationSetting(std::string_view record, const GitRequest& request) {
    const std::size_t lineFeed = record.find('\n');
    if (!isValidUTF8(record) || lineFeed == std::string_view::npos || lineFeed == 0) {
        refuse(request, std::nullopt, tagPreparationSettingMessage);
    }
    return GitConfigurationEntry{.key = std::string(record.substr(0, lineFeed)),
                                 .value = std::string(record.substr(lineFeed + 1)),
                                 .scope = GitConfigurationEntry::Scope::unknown,
                                 .origin = ""};
}

// Checks the form of one record, not its meaning: valid UTF-8, and a non-empty key without a
// carriage return. The value is taken as it is.
GitConfigurationEntry checkAutomaticFetchConfiguration(std::string_view record) {
    const auto unsafe = [] {
        return AutomaticFetchUnavailable(std::string(automaticFetchConfigurationReason));
    };
    if (!isValidUTF8(record) || record.empty()) {
        throw unsafe();
    }
    const std::size_t lineFeed = record.find('\n');
    // Without a line feed the position is npos and the key is the whole record. Git lists a key
    // that has no value this way, so "core.bare" alone gives that key with an empty value, the
    // same result as for "core.bare\n".
    const std::string_view key = record.substr(0, lineFeed);
    if (key.empty() || key.find('\r') != std::string_view::npos) {
        throw unsafe();
    }
    return GitConfigurationEntry{.key = std::string(key),
                                 .value = lineFeed == std::string_view::npos
                                              ? std::string()
                                              : std::string(record.substr(lineFeed + 1)),
                                 .scope = GitConfigurationEntry::Scope::unknown,
                                 .origin = ""};
}

// The output need only stay alive during this call. Besides the failures raised here, exceptions
// from the parsers pass through unchanged, except the one that the remote tag reading converts.
GitResponse decodeResponse(const GitRequest& request, std::string_view output) {
    return std::visit(Decoder{request, output}, request.value());
}

} // namespace vandrel
