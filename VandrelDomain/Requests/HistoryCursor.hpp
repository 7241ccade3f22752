#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"

#include <cstdint>
#include <stop_token>
#include <vector>

namespace vandrel {

// A reader of one scope's history that moves forward page by page from where it was opened, so that
// reading page after page does not make Git walk the commits before each page again. The pages are
// those the `history` request gives for the same scope, page size and a skip equal to `position()`.
//
// Used by one caller at a time. A page that fails leaves the position where it was; the next call
// reads that page again.
class HistoryCursor {
public:
    virtual ~HistoryCursor() = default;

    // The next at most `limit` commits in Git's order; fewer only at the end of the history, none for
    // a limit below 1. Throws what `execute` throws for the `history` request of this page
    // (GitCommandFailure carrying that request, CancellationError when `stop` is requested).
    virtual std::vector<CommitSummary> next(std::int64_t limit, std::stop_token stop) = 0;

    // How many commits of the scope, in Git's order, lie before the next page.
    virtual std::int64_t position() const = 0;
};

} // namespace vandrel
