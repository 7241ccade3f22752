#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Diff/CompareModel.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <stop_token>
#include <string_view>

namespace vandrel {

class GitCommandExecuting;
struct GitResponse;
class WorkerPool;

// A reference endpoint named another object at the end of a comparison than at its start: the result
// would mix two versions of it, so none is given.
class CompareEndpointMoved : public std::exception {
public:
    static constexpr std::string_view message =
        "A selected reference changed while Compare was loading. Refresh Compare to capture its new "
        "version.";

    const char* what() const noexcept override { return message.data(); }
};

// Reads an exact comparison of two endpoints of the local repository, and further pages of the commits
// unique to one side of it. Nothing is fetched and nothing is written. Every answer of Git is checked
// for consistency, and reference endpoints are resolved again after every other read, so a comparison
// never mixes two versions of a reference that moved while it loaded.
//
// A plain value without state between calls: copy it into whatever task runs it.
class CompareReader {
public:
    // The failure of every consistency check, carried by a GitCommandFailure whose request is the read
    // that could not be verified and whose exit code is absent.
    static constexpr std::string_view verificationFailureMessage =
        "The exact local Compare result could not be verified.";
    // Commits per side in the first page of a comparison, and at most in a later page.
    static constexpr std::int64_t firstPageSize = CompareCommitRequest::firstPageLimit;
    static constexpr std::int64_t largestPageSize = CompareCommitRequest::largestLimit;

    // The five concurrent range reads of a comparison run as children on `pool` (the shared pool when
    // null), which must outlive every read.
    CompareReader(FileURL repositoryURL, GitBackendDescriptor backend,
                  std::shared_ptr<GitCommandExecuting> executor, WorkerPool* pool = nullptr);

    // One whole comparison. Throws CancellationError, GitCommandFailure (Git's own, a refusal of the
    // runner, or the verification failure) and CompareEndpointMoved.
    CompareSnapshot read(const CompareRequest& request, std::stop_token stop) const;

    // The page of at most `limit` (held to 1...100) commits unique to `side` of `snapshot`'s range,
    // starting after `skip` (at least 0) of them. Never resolves the endpoints again and never recounts:
    // the snapshot's count is the page's total, and a page past it is empty without running Git.
    CompareCommitPage readCommitPage(const CompareSnapshot& snapshot, CompareSide side, std::int64_t skip,
                                     std::int64_t limit, std::stop_token stop) const;

    // The object the endpoint names and the commit it peels to. A commit endpoint must be the full ID
    // of a commit, in either letter case.
    CompareResolvedEndpoint resolveSelection(const CompareEndpoint& endpoint, std::stop_token stop) const;

    // Throws CompareEndpointMoved when a reference endpoint no longer names `rawObjectID`. A commit
    // endpoint cannot move and runs nothing.
    void confirmUnchanged(const CompareEndpoint& endpoint, const GitObjectID& rawObjectID,
                          std::stop_token stop) const;

    // The one way every read of a comparison reaches Git; a stop before or after the run is a
    // CancellationError, and the answer of a run that was stopped is dropped.
    GitResponse runRead(const CompareGitRead& read, std::stop_token stop) const;

    const FileURL repositoryURL;
    const GitBackendDescriptor backend;

private:
    std::shared_ptr<GitCommandExecuting> executor_;
    WorkerPool* pool_;
};

} // namespace vandrel
