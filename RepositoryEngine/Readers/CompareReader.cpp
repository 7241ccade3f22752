/*
 * Compares two endpoints of a repository through a series of Git reads and returns the result as
 * one snapshot. Each endpoint is first resolved to a commit ID, and the reads that follow use
 * those IDs, so they agree with each other even when a branch moves. The range reads run side by
 * side, the diff overview follows once its base is known, and at the end the endpoints are
 * resolved again to detect a move. Further commit pages are read against a finished snapshot. An
 * answer of the wrong kind or length ends the read with a failure instead of a partial result.
 */
#include "RepositoryEngine/Readers/CompareReader.hpp"

#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ChildGroup.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

namespace {

// The failure carries the read that could not be verified. Since this never returns, callers may
// use a pointer right after the null check that leads here.
[[noreturn]] void failVerification(CompareGitRead read) {
    throw GitCommandFailure(GitRequest::compareRead(std::move(read)), std::nullopt,
                            std::string(CompareReader::verificationFailureMessage));
}

// The answer's payload when it is of case `Case`, else null.
template <class Case>
const Case* answerOf(const GitResponse& response) {
    return std::get_if<Case>(&response.value());
}

// The one full object ID an answer must hold.
const GitObjectID* fullObjectIDOf(const GitResponse& response) {
    // Null stands both for an answer of another kind and for a shortened ID. The pointer leads
    // into the response, so callers keep the response in a named variable for as long as they use
    // it.
    const auto* answer = answerOf<GitResponse::ObjectID>(response);
    return answer != nullptr && answer->objectID.isFullObjectID() ? &answer->objectID : nullptr;
}

// Object IDs are hexadecimal: letter case is all that may differ between two spellings of one.
bool equalIgnoringASCIICase(std::string_view first, std::string_view second) {
    const auto lower = [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    };
    // With both ends given, std::equal also compares the lengths, so a shortened ID never matches
    // a full one.
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

// The number of commits the first page must hold: all of them when they fit, otherwise exactly one
// full page. A count of 0 asks for an empty page.
std::int64_t firstPageLength(std::int64_t count) {
    return std::min(count, CompareReader::firstPageSize);
}

} // namespace

// A null pool selects the shared one. The reader does not own the pool, so a pool passed in must
// outlive it.
CompareReader::CompareReader(FileURL repositoryURL, GitBackendDescriptor backend,
                             std::shared_ptr<GitCommandExecuting> executor, WorkerPool* pool)
    : repositoryURL(std::move(repositoryURL)), backend(std::move(backend)), executor_(std::move(executor)),
      pool_(pool != nullptr ? pool : &WorkerPool::shared()) {}

GitResponse CompareReader::runRead(const CompareGitRead& read, std::stop_token stop) const {
    throwIfStopRequested(stop);
    GitResponse response = executor_->execute(GitRequest::compareRead(read), repositoryURL, backend, stop);
    // Checked again after the call, so that an answer that came in while a stop was requested is
    // dropped and not used.
    throwIfStopRequested(stop);
    return response;
}

// Resolves in two steps and keeps both IDs. The raw one may be that of a tag object and is what
// confirmUnchanged compares later; the peeled one is the commit that the range and the diff work
// on.
CompareResolvedEndpoint CompareReader::resolveSelection(const CompareEndpoint& endpoint,
                                                        std::stop_token stop) const {
    const CompareGitRead resolve{CompareGitRead::ResolveEndpoint{endpoint}};
    const GitResponse resolved = runRead(resolve, stop);
    const GitObjectID* raw = fullObjectIDOf(resolved);
    if (raw == nullptr) {
        failVerification(resolve);
    }

    const CompareGitRead peel{CompareGitRead::PeelCommit{*raw}};
    const GitResponse peeled = runRead(peel, stop);
    const GitObjectID* commit = fullObjectIDOf(peeled);
    if (commit == nullptr) {
        failVerification(peel);
    }

    // A commit endpoint stands only for a commit: the full ID of a tag that peels to one is refused.
    if (const auto* given = std::get_if<CompareEndpoint::Commit>(&endpoint.value)) {
        if (!equalIgnoringASCIICase(raw->rawValue.view(), given->objectID.rawValue.view()) ||
            *commit != *raw) {
            failVerification(resolve);
        }
    }
    return {.selection = endpoint, .rawObjectID = *raw, .commitObjectID = *commit};
}

void CompareReader::confirmUnchanged(const CompareEndpoint& endpoint, const GitObjectID& rawObjectID,
                                     std::stop_token stop) const {
    // A commit endpoint names a fixed object and cannot move, so no second read is needed.
    if (std::holds_alternative<CompareEndpoint::Commit>(endpoint.value)) {
        return;
    }
    const CompareGitRead resolve{CompareGitRead::ResolveEndpoint{endpoint}};
    const GitResponse resolved = runRead(resolve, stop);
    const auto* answer = answerOf<GitResponse::ObjectID>(resolved);
    if (answer == nullptr) {
        failVerification(resolve);
    }
    // The raw IDs are compared, not the commits, so replacing an annotated tag by another one on
    // the same commit also counts as a move. A shortened ID needs no check of its own, as it
    // cannot equal the full one.
    if (answer->objectID != rawObjectID) {
        throw CompareEndpointMoved();
    }
}

CompareSnapshot CompareReader::read(const CompareRequest& request, std::stop_token stop) const {
    CompareResolvedEndpoint endpointA = resolveSelection(request.endpointA, stop);
    CompareResolvedEndpoint endpointB = resolveSelection(request.endpointB, stop);
    const CompareRangeRequest range{.objectIDA = endpointA.commitObjectID,
                                    .objectIDB = endpointB.commitObjectID};

    // One batch gives the whole first screen. The group awaits its children in this order; the first
    // failure stops the others and is rethrown once every child has ended, so no Git outlives the read.
    const std::vector<CompareGitRead> rangeReads{
        {CompareGitRead::MergeBases{range}},
        {CompareGitRead::UniqueCount{.range = range, .side = CompareSide::a}},
        {CompareGitRead::UniqueCount{.range = range, .side = CompareSide::b}},
        {CompareGitRead::UniqueCommits{CompareCommitRequest::make(range, CompareSide::a, 0, firstPageSize)}},
        {CompareGitRead::UniqueCommits{CompareCommitRequest::make(range, CompareSide::b, 0, firstPageSize)}},
    };
    std::vector<GitResponse> answers;
    {
        ChildGroup<GitResponse> group(*pool_, stop);
        for (const CompareGitRead& rangeRead : rangeReads) {
            // Each child refers to an element of rangeReads, which is declared outside this block
            // and so outlives the group. It runs on the group's token and not on the caller's,
            // which lets a failing sibling stop it.
            group.add([this, &rangeRead](std::stop_token token) { return runRead(rangeRead, token); });
        }
        answers = group.awaitAll();
    }

    // Whichever answer is wrong, the range as a whole could not be verified.
    const auto failRange = [&]() { failVerification(rangeReads.front()); };
    // The indexes below follow the order of rangeReads: merge bases, both counts, both first
    // pages. A change to that list has to be repeated here.
    const auto* mergeBases = answerOf<GitResponse::ObjectIDs>(answers[0]);
    // An empty list passes this check. It is a valid answer and means that the two commits have no
    // common ancestor, which is handled below.
    if (mergeBases == nullptr || !std::all_of(mergeBases->objectIDs.begin(), mergeBases->objectIDs.end(),
                                              [](const GitObjectID& id) { return id.isFullObjectID(); })) {
        failRange();
    }
    const auto* countA = answerOf<GitResponse::Count>(answers[1]);
    if (countA == nullptr || countA->count < 0) {
        failRange();
    }
    const auto* countB = answerOf<GitResponse::Count>(answers[2]);
    if (countB == nullptr || countB->count < 0) {
        failRange();
    }
    const auto* commitsA = answerOf<GitResponse::CompareCommits>(answers[3]);
    // The count and the page come from separate reads, so they are checked against each other.
    // With a count of 0, for example, a page holding one commit is refused.
    if (commitsA == nullptr ||
        static_cast<std::int64_t>(commitsA->commits.size()) != firstPageLength(countA->count)) {
        failRange();
    }
    const auto* commitsB = answerOf<GitResponse::CompareCommits>(answers[4]);
    if (commitsB == nullptr ||
        static_cast<std::int64_t>(commitsB->commits.size()) != firstPageLength(countB->count)) {
        failRange();
    }

    std::optional<GitObjectID> diffBase;
    std::optional<CompareUnsupportedReason> unsupportedReason;
    // In endpoints mode the diff starts at A itself, however many merge bases there are. Otherwise
    // it needs exactly one merge base; none or several leave diffBase empty and record the reason.
    if (request.mode == CompareMode::endpoints) {
        diffBase = endpointA.commitObjectID;
    } else if (mergeBases->objectIDs.empty()) {
        unsupportedReason = CompareUnsupportedReason::noCommonAncestor;
    } else if (mergeBases->objectIDs.size() > 1) {
        unsupportedReason = CompareUnsupportedReason::multipleCommonAncestors;
    } else {
        diffBase = mergeBases->objectIDs.front();
    }

    DiffOverview overview;
    // Without a base the overview stays empty, but the snapshot is still returned with its counts,
    // commits and unsupported reason.
    if (diffBase) {
        const CompareGitRead overviewRead{
            CompareGitRead::Overview{.from = *diffBase, .to = endpointB.commitObjectID}};
        GitResponse answer = runRead(overviewRead, stop);
        auto* files = std::get_if<GitResponse::DiffOverview>(&answer.value());
        if (files == nullptr) {
            failVerification(overviewRead);
        }
        overview = std::move(files->overview);
    }

    // Done after the last of the other reads, so that a move at any time during them is noticed.
    // The snapshot is then given up with CompareEndpointMoved.
    confirmUnchanged(request.endpointA, endpointA.rawObjectID, stop);
    confirmUnchanged(request.endpointB, endpointB.rawObjectID, stop);
    throwIfStopRequested(stop);

    // Copied before endpointB is moved into the snapshot. The initialisers below run in order, so
    // taking the ID from endpointB after that would read a moved-from value.
    GitObjectID diffTarget = endpointB.commitObjectID;
    return CompareSnapshot{.request = request,
                           .endpointA = std::move(endpointA),
                           .endpointB = std::move(endpointB),
                           .mergeBaseObjectIDs = mergeBases->objectIDs,
                           .diffBaseObjectID = std::move(diffBase),
                           .diffTargetObjectID = std::move(diffTarget),
                           .overview = std::move(overview),
                           .unsupportedReason = unsupportedReason,
                           .uniqueToACount = countA->count,
                           .uniqueToBCount = countB->count,
                           .commitsUniqueToA = commitsA->commits,
                           .commitsUniqueToB = commitsB->commits};
}

CompareCommitPage CompareReader::readCommitPage(const CompareSnapshot& snapshot, CompareSide side,
                                                std::int64_t skip, std::int64_t limit,
                                                std::stop_token stop) const {
    // Numbers out of range are corrected, not refused: a skip of -5 becomes 0 and a limit of 0
    // becomes 1. The page returned reports the corrected skip.
    const std::int64_t clampedSkip = std::max<std::int64_t>(skip, 0);
    const std::int64_t clampedLimit = std::clamp<std::int64_t>(limit, 1, largestPageSize);
    const std::int64_t total = side == CompareSide::a ? snapshot.uniqueToACount : snapshot.uniqueToBCount;
    // The range is fixed by commit IDs: every page agrees with the snapshot however references moved.
    const CompareRangeRequest range{.objectIDA = snapshot.endpointA.commitObjectID,
                                    .objectIDB = snapshot.endpointB.commitObjectID};
    // Built by hand, not with make(): it must carry the numbers in hand, which make() would clamp again.
    const CompareGitRead pageRead{CompareGitRead::UniqueCommits{
        CompareCommitRequest{.range = range, .side = side, .skip = clampedSkip, .limit = clampedLimit}}};

    // Refuses a snapshot whose resolved endpoints do not belong to its own request, or whose count
    // is negative, before any Git read is started.
    if (snapshot.request.endpointA != snapshot.endpointA.selection ||
        snapshot.request.endpointB != snapshot.endpointB.selection || total < 0) {
        failVerification(pageRead);
    }
    // A page past the end is a valid empty answer and needs no Git read. It also ensures that
    // total - clampedSkip is above zero in the check below.
    if (clampedSkip >= total) {
        return {.side = side, .commits = {}, .totalCount = total, .skip = clampedSkip};
    }

    GitResponse answer = runRead(pageRead, stop);
    auto* commits = std::get_if<GitResponse::CompareCommits>(&answer.value());
    // The page must have exactly the expected length. With a total of 120, a skip of 100 and a
    // limit of 50, 20 commits must come back; 19 or 21 fail.
    if (commits == nullptr ||
        static_cast<std::int64_t>(commits->commits.size()) != std::min(total - clampedSkip, clampedLimit)) {
        failVerification(pageRead);
    }
    return {.side = side, .commits = std::move(commits->commits), .totalCount = total, .skip = clampedSkip};
}

} // namespace vandrel
