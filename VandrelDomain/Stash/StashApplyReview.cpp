/*
 * Supplies the JSON field tables for the stash review types, builds `StashContents`, and gathers
 * the paths a stash touches. The tables have deduced return types, so their bodies must come
 * before the `JSONForm` instantiations at the end. Those instantiations back the `extern template`
 * declarations in the header, which keep other sources from instantiating the forms implicitly.
 */
#include "VandrelDomain/Stash/StashApplyReview.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto StashContents::jsonFields() {
    using C = StashContents;
    // Each entry ties a JSON key to a member. The key is a separate string, so renaming a member
    // leaves the JSON unchanged, while editing the string changes it.
    return std::tuple{jsonField("objectID", &C::objectID),
                      jsonField("baseObjectID", &C::baseObjectID),
                      jsonField("indexObjectID", &C::indexObjectID),
                      jsonField("worktreeObjectID", &C::worktreeObjectID),
                      jsonField("untrackedObjectID", &C::untrackedObjectID),
                      jsonField("staged", &C::staged),
                      jsonField("unstaged", &C::unstaged),
                      jsonField("untracked", &C::untracked)};
}

constexpr auto StashApplyToken::jsonFields() {
    using T = StashApplyToken;
    return std::tuple{jsonField("canonicalRepositoryPath", &T::canonicalRepositoryPath),
                      jsonField("receivingBranch", &T::receivingBranch),
                      jsonField("indexEntries", &T::indexEntries),
                      jsonField("paths", &T::paths),
                      jsonField("configurationDigest", &T::configurationDigest),
                      jsonField("attributesDigest", &T::attributesDigest)};
}

constexpr auto StashApplyPreview::jsonFields() {
    using P = StashApplyPreview;
    // `canConfirm` has no entry because it is worked out from `blockingReason` and
    // `receivingHEAD`, which are both listed.
    return std::tuple{jsonField("objectID", &P::objectID),
                      jsonField("receivingHEAD", &P::receivingHEAD),
                      jsonField("currentBranch", &P::currentBranch),
                      jsonField("restoreIndex", &P::restoreIndex),
                      jsonField("blockingReason", &P::blockingReason),
                      jsonField("token", &P::token)};
}

constexpr auto StashApplyOutcome::jsonFields() {
    using O = StashApplyOutcome;
    return std::tuple{jsonField("disposition", &O::disposition), jsonField("sourceOID", &O::sourceOID),
                      jsonField("message", &O::message), jsonField("snapshot", &O::snapshot)};
}

StashContents StashContents::make(GitObjectID objectID, GitObjectID baseObjectID, GitObjectID indexObjectID,
                                  std::optional<GitObjectID> untrackedObjectID,
                                  std::vector<DiffFileSummary> staged, std::vector<DiffFileSummary> unstaged,
                                  std::vector<DiffFileSummary> untracked) {
    // Copied before `objectID` is moved below. Initializers run in order, so reading `objectID`
    // for the later field would see a moved-from value.
    GitObjectID worktreeObjectID = objectID;
    return StashContents{.objectID = std::move(objectID),
                         .baseObjectID = std::move(baseObjectID),
                         .indexObjectID = std::move(indexObjectID),
                         .worktreeObjectID = std::move(worktreeObjectID),
                         .untrackedObjectID = std::move(untrackedObjectID),
                         .staged = std::move(staged),
                         .unstaged = std::move(unstaged),
                         .untracked = std::move(untracked)};
}

std::vector<RepositoryPath> stashTouchedPaths(const StashContents& contents) {
    std::vector<RepositoryPath> paths;
    // Looping over pointers avoids copying the three vectors into the initializer list.
    for (const auto* files : {&contents.staged, &contents.unstaged, &contents.untracked}) {
        for (const auto& file : *files) {
            // Either side may be absent, so each is tested before it is read. A file with both
            // adds two entries, even when they are equal.
            if (file.oldPath) {
                paths.push_back(*file.oldPath);
            }
            if (file.newPath) {
                paths.push_back(*file.newPath);
            }
        }
    }
    // Repeats are dropped only here: a staged rename from a to b plus an unstaged edit of b
    // collects a, b, b, b and returns a, b.
    return sortedUniquePaths(std::move(paths));
}

// A type declared `extern template` in the header needs its matching line here, or uses of its
// form may fail to link.
template struct JSONForm<StashContents>;
template struct JSONForm<StashApplyToken>;
template struct JSONForm<StashApplyPreview>;
template struct JSONForm<StashApplyOutcome>;

} // namespace vandrel
