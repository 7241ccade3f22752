#include "VandrelDomain/Commands/CommandPayloads.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

RebaseCommitRequest RebaseCommitRequest::make(RebaseRangeRequest range, std::int64_t limit,
                                              std::int64_t skip) {
    return RebaseCommitRequest{std::move(range), std::max<std::int64_t>(limit, 1),
                               std::max<std::int64_t>(skip, 0)};
}

template struct JSONForm<RebaseAction>;
template struct JSONForm<FetchTarget>;
template struct JSONForm<PushMode>;
template struct JSONForm<RebaseRangeRequest>;
template struct JSONForm<RebaseCommitRequest>;
template struct JSONForm<PullTarget>;
template struct JSONForm<PushTarget>;

} // namespace vandrel
