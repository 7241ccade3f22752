#pragma once

#include "TestSupport/TemporaryRepository.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::testing {

/// Commits written straight into a repository's object database by `git fast-import`: histories of
/// hundreds of thousands of commits take seconds. Every commit has the empty tree and the test
/// identity; commit times start at `startTime` and advance by `secondsBetweenCommits` per commit, so
/// the same steps give the same commits.
class HistoryImport {
public:
    explicit HistoryImport(std::int64_t startTime = 1'600'000'000, std::int64_t secondsBetweenCommits = 60)
        : time_(startTime), secondsBetweenCommits_(secondsBetweenCommits) {}

    /// A commit on `reference` (a full name such as "refs/heads/main") and its mark. Its first parent
    /// is `from` when given, otherwise the reference's last commit of this import (none: a root
    /// commit); `merged` are further parents.
    int commit(std::string_view reference, std::string_view message, std::optional<int> from = std::nullopt,
               const std::vector<int>& merged = {});
    /// Points `reference` at the commit of `mark`.
    void reset(std::string_view reference, int mark);

    /// Runs git fast-import with everything so far in `repository`; the references it wrote replace
    /// what they held.
    void run(const TemporaryRepository& repository) const;

private:
    std::string stream_;
    int lastMark_ = 0;
    std::int64_t time_;
    std::int64_t secondsBetweenCommits_;
};

/// `main` as a line of `commitCount` commits, "commit 1" to "commit N", imported into `repository`.
void importLinearHistory(const TemporaryRepository& repository, int commitCount);

} // namespace vandrel::testing
