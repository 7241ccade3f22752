#include "VandrelDomain/Commands/CommandPayloads.hpp"

#include <algorithm>

namespace vandrel {

RebaseCommitRequest RebaseCommitRequest::make(RebaseRangeRequest range, std::int64_t limit,
                                              std::int64_t skip) {
    return RebaseCommitRequest{std::move(range), std::max<std::int64_t>(limit, 1),
                               std::max<std::int64_t>(skip, 0)};
}

} // namespace vandrel
