/*
 * Turns status bytes into enumeration values, filters the change list and manages the
 * copy-on-write array behind it. Reads go to the held array or, when the pointer is null, to a
 * static empty one; changes go through `editable`, which first makes sure that no other copy
 * shares the array. JSON coding and hashing work on the plain vector, so sharing shows in neither.
 */
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <iterator>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto WorktreeChange::jsonFields() {
    return std::tuple{jsonField("path", &WorktreeChange::path),
                      jsonField("originalPath", &WorktreeChange::originalPath),
                      jsonField("indexStatus", &WorktreeChange::indexStatus),
                      jsonField("worktreeStatus", &WorktreeChange::worktreeStatus),
                      jsonField("isConflict", &WorktreeChange::isConflict),
                      jsonField("isSubmodule", &WorktreeChange::isSubmodule)};
}

constexpr auto BranchState::jsonFields() {
    return std::tuple{jsonField("headName", &BranchState::headName),
                      jsonField("objectID", &BranchState::objectID),
                      jsonField("upstreamName", &BranchState::upstreamName),
                      jsonField("aheadCount", &BranchState::aheadCount),
                      jsonField("behindCount", &BranchState::behindCount),
                      jsonField("upstreamComparison", &BranchState::upstreamComparison)};
}

constexpr auto RepositoryStatus::jsonFields() {
    return std::tuple{jsonField("branch", &RepositoryStatus::branch),
                      jsonField("changes", &RepositoryStatus::changes)};
}

GitDeltaStatus gitDeltaStatusFromStatusByte(std::uint8_t byte) noexcept {
    // A byte above 0x7F is read as the character with that code, whose UTF-8 form has two bytes and
    // so can never equal a one-byte raw value.
    if (byte > 0x7F) {
        return GitDeltaStatus::unknown;
    }
    const char character = static_cast<char>(byte);
    // The view covers just the one local character, so no terminator is needed. Byte 0x4D ("M")
    // gives `modified`, while 0x5A ("Z") has no table entry and falls back to `unknown`.
    return enumerationFromRawValue<GitDeltaStatus>(std::string_view(&character, 1))
        .value_or(GitDeltaStatus::unknown);
}

// An empty list is stored as null and allocates no array. Null is not the only empty form, though:
// `editable` on an empty list leaves an allocated array without elements.
WorktreeChanges::WorktreeChanges(Vector changes)
    : changes_(changes.empty() ? nullptr : std::make_shared<Vector>(std::move(changes))) {}

const WorktreeChanges::Vector& WorktreeChanges::emptyVector() noexcept {
    static const Vector none;
    return none;
}

// Never returns null. The returned pointer counts as an owner, so while a caller holds it, a later
// `editable` copies the array instead of altering it.
std::shared_ptr<const WorktreeChanges::Vector> WorktreeChanges::shared() const {
    if (changes_) {
        return changes_;
    }
    static const auto none = std::make_shared<const Vector>();
    return none;
}

// Call this again after copying the object: a reference taken earlier still points into the array
// that the new copy now shares.
WorktreeChanges::Vector& WorktreeChanges::editable() {
    if (!changes_) {
        changes_ = std::make_shared<Vector>();
    } else if (changes_.use_count() > 1) {
        // Other copies read the shared array from any thread; it stays as it is for them.
        changes_ = std::make_shared<Vector>(*changes_);
    }
    return *changes_;
}

JSON JSONCoding<WorktreeChanges>::encode(const WorktreeChanges& changes, const JSONEncoder& encoder) {
    return encoder.encode(changes.vector());
}

WorktreeChanges JSONCoding<WorktreeChanges>::decode(const JSON& json, JSONDecoder& decoder) {
    // Going through the constructor gives an empty JSON array the same null form as a
    // default-constructed list.
    return WorktreeChanges(decoder.decode<std::vector<WorktreeChange>>(json));
}

namespace {

// The result holds copies of the matching entries, so it stays valid when the status changes or
// goes away.
template <class Keep>
std::vector<WorktreeChange> filtered(const std::vector<WorktreeChange>& changes, Keep keep) {
    std::vector<WorktreeChange> kept;
    std::copy_if(changes.begin(), changes.end(), std::back_inserter(kept), keep);
    return kept;
}

} // namespace

std::vector<WorktreeChange> RepositoryStatus::conflicts() const {
    return filtered(changes, [](const WorktreeChange& change) { return change.isConflict; });
}

std::vector<WorktreeChange> RepositoryStatus::stagedChanges() const {
    // A path with "M" in both columns is returned here and by `unstagedChanges`.
    return filtered(changes, [](const WorktreeChange& change) { return change.isStaged(); });
}

std::vector<WorktreeChange> RepositoryStatus::unstagedChanges() const {
    return filtered(changes, [](const WorktreeChange& change) { return change.isUnstaged(); });
}

template struct JSONForm<WorktreeChange>;
template struct JSONForm<BranchState>;
template struct JSONForm<RepositoryStatus>;

} // namespace vandrel

std::size_t
std::hash<vandrel::WorktreeChanges>::operator()(const vandrel::WorktreeChanges& changes) const noexcept {
    // Hashing the vector and not the pointer keeps equal lists at equal hashes, including a null
    // list and an allocated empty one.
    return vandrel::hashValue(changes.vector());
}
