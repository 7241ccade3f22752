/*
 * Supplies the JSON field tables and compiled forms for the values that commands carry, and builds
 * page requests within bounds. Tables come first because the instantiations at the end need their
 * deduced return types.
 */
#include "VandrelDomain/Commands/CommandPayloads.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RebaseAction::Start::jsonFields() {
    // This case labels its value "onto", whereas StartTarget uses the unlabelled key "_0"; the two
    // keys are not interchangeable when reading.
    return std::tuple{jsonField("onto", &Start::onto)};
}

constexpr auto RebaseAction::StartTarget::jsonFields() {
    return std::tuple{jsonField("_0", &StartTarget::target)};
}

constexpr auto FetchTarget::Remote::jsonFields() {
    return std::tuple{jsonField("_0", &Remote::remote)};
}

constexpr auto PushMode::ForceWithLease::jsonFields() {
    return std::tuple{jsonField("expectedRemoteObjectID", &ForceWithLease::expectedRemoteObjectID)};
}

constexpr auto RebaseRangeRequest::jsonFields() {
    return std::tuple{jsonField("sourceObjectID", &RebaseRangeRequest::sourceObjectID),
                      jsonField("targetObjectID", &RebaseRangeRequest::targetObjectID)};
}

constexpr auto RebaseCommitRequest::jsonFields() {
    return std::tuple{jsonField("range", &RebaseCommitRequest::range),
                      jsonField("limit", &RebaseCommitRequest::limit),
                      jsonField("skip", &RebaseCommitRequest::skip)};
}

constexpr auto PullTarget::jsonFields() {
    return std::tuple{jsonField("remoteBranch", &PullTarget::remoteBranch),
                      jsonField("strategy", &PullTarget::strategy)};
}

constexpr auto PushTarget::jsonFields() {
    return std::tuple{jsonField("localReference", &PushTarget::localReference),
                      jsonField("remoteBranch", &PushTarget::remoteBranch)};
}

RebaseCommitRequest RebaseCommitRequest::make(RebaseRangeRequest range, std::int64_t limit,
                                              std::int64_t skip) {
    // A limit of 0 with a skip of -5 becomes 1 and 0; larger values pass unchanged, with no upper
    // bound. The explicit std::int64_t is needed because max cannot deduce one type from a 64-bit
    // argument and an int literal.
    return RebaseCommitRequest{std::move(range), std::max<std::int64_t>(limit, 1),
                               std::max<std::int64_t>(skip, 0)};
}

// For the three variant types, cases without data, such as Skip or All, have just a jsonCaseName
// and no table.
template struct JSONForm<RebaseAction>;
template struct JSONForm<FetchTarget>;
template struct JSONForm<PushMode>;
template struct JSONForm<RebaseRangeRequest>;
template struct JSONForm<RebaseCommitRequest>;
template struct JSONForm<PullTarget>;
template struct JSONForm<PushTarget>;

} // namespace vandrel
