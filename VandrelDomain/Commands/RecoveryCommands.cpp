/*
 * Turns recovery requests into what Git and the JSON coder need: reference names, `update-ref`
 * arguments and field tables. A factory such as `keeping` or `moving` fills in a reference update,
 * `refusal` judges it, and `updateRefArguments` asks `refusal` before it builds any argument.
 * Hidden reference names come from one builder that writing and lookup share, so both reach the
 * same reference for the same activity and component. The field tables stand before the explicit
 * instantiations at the end, because their return types are deduced and must be known by then.
 */
#include "VandrelDomain/Commands/RecoveryCommands.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/UnicodeCategories.hpp"

#include <cctype>
#include <type_traits>
#include <variant>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RecoveryReferenceTarget::LocalBranch::jsonFields() {
    // The key is "_0", not the member's name, so renaming the member leaves the JSON as it is,
    // while changing the key alters the stored form.
    return std::tuple{jsonField("_0", &LocalBranch::reference)};
}

constexpr auto RecoveryReferenceTarget::Tag::jsonFields() {
    return std::tuple{jsonField("_0", &Tag::reference)};
}

constexpr auto RecoveryReferenceTarget::Hidden::jsonFields() {
    return std::tuple{jsonField("activityID", &Hidden::activityID),
                      jsonField("component", &Hidden::component)};
}

constexpr auto RecoveryReferenceUpdate::jsonFields() {
    using U = RecoveryReferenceUpdate;
    return std::tuple{jsonField("target", &U::target), jsonField("newObjectID", &U::newObjectID),
                      jsonField("expectedOldObjectID", &U::expectedOldObjectID)};
}

constexpr auto RecoveryObjectIDRequest::Reference::jsonFields() {
    return std::tuple{jsonField("_0", &Reference::reference)};
}

constexpr auto RecoveryObjectIDRequest::Hidden::jsonFields() {
    // The same two keys as for `RecoveryReferenceTarget::Hidden`, but a separate table: a change
    // to one does not reach the other.
    return std::tuple{jsonField("activityID", &Hidden::activityID),
                      jsonField("component", &Hidden::component)};
}

constexpr auto RecoveryStashRestore::jsonFields() {
    return std::tuple{jsonField("objectID", &RecoveryStashRestore::objectID),
                      jsonField("activityID", &RecoveryStashRestore::activityID)};
}

constexpr auto ConflictMergeFileRequest::jsonFields() {
    return std::tuple{jsonField("currentFile", &ConflictMergeFileRequest::currentFile),
                      jsonField("baseFile", &ConflictMergeFileRequest::baseFile),
                      jsonField("otherFile", &ConflictMergeFileRequest::otherFile),
                      jsonField("currentLabel", &ConflictMergeFileRequest::currentLabel),
                      jsonField("baseLabel", &ConflictMergeFileRequest::baseLabel),
                      jsonField("otherLabel", &ConflictMergeFileRequest::otherLabel),
                      jsonField("markerSize", &ConflictMergeFileRequest::markerSize),
                      jsonField("style", &ConflictMergeFileRequest::style)};
}

constexpr auto RecoveryIndexEntry::jsonFields() {
    return std::tuple{jsonField("path", &RecoveryIndexEntry::path),
                      jsonField("mode", &RecoveryIndexEntry::mode),
                      jsonField("objectID", &RecoveryIndexEntry::objectID)};
}

constexpr auto RecoveryStagedIndex::jsonFields() {
    return std::tuple{jsonField("entries", &RecoveryStagedIndex::entries),
                      jsonField("conflictedPaths", &RecoveryStagedIndex::conflictedPaths)};
}

constexpr auto RecoveryIndexRestore::jsonFields() {
    return std::tuple{jsonField("entries", &RecoveryIndexRestore::entries),
                      jsonField("intentToAddPaths", &RecoveryIndexRestore::intentToAddPaths)};
}

constexpr auto RecoveryPatchScope::TrackedWorktreePaths::jsonFields() {
    // This case keys its paths as "_0", whereas `CommitToWorktreePaths` uses "paths"; the two are
    // not interchangeable in JSON.
    return std::tuple{jsonField("_0", &TrackedWorktreePaths::paths)};
}

constexpr auto RecoveryPatchScope::CommitToWorktreePaths::jsonFields() {
    return std::tuple{jsonField("commit", &CommitToWorktreePaths::commit),
                      jsonField("paths", &CommitToWorktreePaths::paths)};
}

constexpr auto RecoveryPatchRequest::jsonFields() {
    return std::tuple{jsonField("scope", &RecoveryPatchRequest::scope)};
}

constexpr auto RecoveryPatchApplication::jsonFields() {
    return std::tuple{jsonField("bytes", &RecoveryPatchApplication::bytes),
                      jsonField("destination", &RecoveryPatchApplication::destination),
                      jsonField("checksOnly", &RecoveryPatchApplication::checksOnly)};
}

std::string RecoveryReferenceTarget::canonicalName() const {
    // Branch and tag share the fallback because both have a `reference`; a new case without one
    // would fail to compile here. The explicit return type gives each case the same result type,
    // as `std::visit` requires.
    return std::visit(
        [](const auto& target) -> std::string {
            using Case = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<Case, Hidden>) {
                return hiddenReferenceName(target.activityID, target.component);
            } else {
                return target.reference.text();
            }
        },
        value);
}

bool RecoveryReferenceTarget::isValidMutationTarget() const {
    // Only the prefix is compared: "refs/heads/main" passes as a branch but fails as a tag, and
    // "main" fails as both.
    return std::visit(
        [](const auto& target) {
            using Case = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<Case, LocalBranch>) {
                return target.reference.text().starts_with("refs/heads/");
            } else if constexpr (std::is_same_v<Case, Tag>) {
                return target.reference.text().starts_with("refs/tags/");
            } else {
                // Whatever its component: an empty one names "refs/vandrel/recovery/<id>/", which Git
                // itself refuses to create or delete.
                return true;
            }
        },
        value);
}

// Works scalar by scalar, so "a/b c" becomes "a-b-c". Different components can therefore end up
// alike: "a/b" and "a-b" give one reference name.
std::string RecoveryReferenceTarget::sanitizeComponent(std::string_view component) {
    std::string sanitized;
    // Enough for valid UTF-8: a kept scalar takes as many bytes as before, and a replacement takes
    // one.
    sanitized.reserve(component.size());
    for (const char32_t scalar : unicodeScalars(component)) {
        // Dots are replaced along with slashes, so "x.lock" becomes "x-lock" and ".." becomes
        // "--", forms Git accepts where it would refuse the originals.
        appendUTF8(sanitized, scalar == U'-' || isLetterMarkOrNumber(scalar) ? scalar : U'-');
    }
    return sanitized;
}

// Hidden references are found again by rebuilding their names here, so a change of format would
// leave those already written out of reach of `revision` and `releasing`.
std::string RecoveryReferenceTarget::hiddenReferenceName(const UUID& activityID, std::string_view component) {
    // Reference names are written with lower-case hexadecimal digits, unlike the UUID's usual text.
    std::string name(hiddenRecoveryReferencePrefix);
    for (const char character : activityID.text()) {
        // `tolower` is undefined for negative values other than EOF, hence the cast to unsigned
        // first. Digits and hyphens pass through unchanged.
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    // Added outside `sanitizeComponent`, which would turn this separator into "-".
    name += '/';
    name += sanitizeComponent(component);
    return name;
}

RecoveryReferenceUpdate RecoveryReferenceUpdate::keeping(const UUID& activityID, std::string component,
                                                         GitObjectID objectID) {
    // Must be computed before `objectID` is moved from below, since its length is needed: a
    // 40-digit ID gives 40 zeros.
    GitObjectID absent = nonexistentObjectID(objectID);
    return RecoveryReferenceUpdate{.target =
                                       RecoveryReferenceTarget::hidden(activityID, std::move(component)),
                                   .newObjectID = std::move(objectID),
                                   .expectedOldObjectID = std::move(absent)};
}

RecoveryReferenceUpdate RecoveryReferenceUpdate::releasing(const UUID& activityID, std::string component,
                                                           GitObjectID keptObjectID) {
    // The missing new ID selects the "-d" form in `updateRefArguments`, and the kept ID becomes
    // the guard there.
    return RecoveryReferenceUpdate{.target =
                                       RecoveryReferenceTarget::hidden(activityID, std::move(component)),
                                   .newObjectID = std::nullopt,
                                   .expectedOldObjectID = std::move(keptObjectID)};
}

RecoveryReferenceUpdate RecoveryReferenceUpdate::recreating(RecoveryReferenceTarget target,
                                                            GitObjectID objectID) {
    // Taken before the move for the same reason as in `keeping`.
    GitObjectID absent = nonexistentObjectID(objectID);
    return RecoveryReferenceUpdate{.target = std::move(target),
                                   .newObjectID = std::move(objectID),
                                   .expectedOldObjectID = std::move(absent)};
}

RecoveryReferenceUpdate RecoveryReferenceUpdate::moving(RecoveryReferenceTarget target,
                                                        GitObjectID newObjectID,
                                                        GitObjectID expectedOldObjectID) {
    // Like the other factories, this checks nothing; an unsuitable target or a shortened ID is
    // turned down later by `refusal`.
    return RecoveryReferenceUpdate{.target = std::move(target),
                                   .newObjectID = std::move(newObjectID),
                                   .expectedOldObjectID = std::move(expectedOldObjectID)};
}

GitObjectID RecoveryReferenceUpdate::nonexistentObjectID(const GitObjectID& objectID) {
    // The parentheses on the string matter: they mean a count and a character, while braces would
    // be read as a list of characters.
    return GitObjectID{std::string(objectID.text().size(), '0')};
}

// The first failing rule decides the message, so a bad target hides an incomplete ID. The returned
// view points at a static constant and outlives this update.
std::optional<std::string_view> RecoveryReferenceUpdate::refusal() const {
    if (!target.isValidMutationTarget()) {
        return invalidTargetMessage;
    }
    // An absent ID passes this test, since absence has its own meaning: no new ID is a deletion,
    // and no old ID is judged by the next rule.
    if ((newObjectID && !newObjectID->isFullObjectID()) ||
        (expectedOldObjectID && !expectedOldObjectID->isFullObjectID())) {
        return incompleteObjectIDMessage;
    }
    const bool changesUserReference = !std::holds_alternative<RecoveryReferenceTarget::Hidden>(target.value);
    // Without an expected old object, only creating or moving a hidden reference gets through.
    // Deleting that hidden reference, or moving "refs/heads/main", is refused.
    if (!expectedOldObjectID && (!newObjectID || changesUserReference)) {
        return unguardedChangeMessage;
    }
    return std::nullopt;
}

std::vector<std::string> RecoveryReferenceUpdate::updateRefArguments() const {
    // Checked here too, so a caller that never asked `refusal` still cannot obtain arguments for a
    // refused update.
    if (const auto reason = refusal()) {
        throw RecoveryReferenceUpdateRefused(std::string(*reason));
    }
    // Order matters to Git. A move gives "update-ref --no-deref refs/heads/main NEW OLD"; a
    // deletion gives "update-ref --no-deref -d refs/heads/main OLD".
    std::vector<std::string> arguments{"update-ref", "--no-deref"};
    if (newObjectID) {
        arguments.push_back(target.canonicalName());
        arguments.push_back(newObjectID->text());
    } else {
        arguments.emplace_back("-d");
        arguments.push_back(target.canonicalName());
    }
    // The guard comes last in both forms. After `refusal`, it can be missing only when a hidden
    // reference is written.
    if (expectedOldObjectID) {
        arguments.push_back(expectedOldObjectID->text());
    }
    return arguments;
}

std::string RecoveryObjectIDRequest::revision() const {
    return std::visit(
        [](const auto& request) -> std::string {
            using Case = std::decay_t<decltype(request)>;
            if constexpr (std::is_same_v<Case, Head>) {
                return "HEAD";
            } else if constexpr (std::is_same_v<Case, Reference>) {
                return request.reference.text();
            } else {
                // Uses the builder behind `canonicalName`, so the component is sanitised the same
                // way and the lookup hits the reference that was written.
                return RecoveryReferenceTarget::hiddenReferenceName(request.activityID, request.component);
            }
        },
        value);
}

// These match the `extern template` declarations in the header, which keep other units from
// instantiating the forms implicitly. A new type coded this way needs its field table above, the
// declaration there and a line here; leaving out the line typically shows up as a link error.
template struct JSONForm<RecoveryReferenceTarget>;
template struct JSONForm<RecoveryReferenceUpdate>;
template struct JSONForm<RecoveryObjectIDRequest>;
template struct JSONForm<RecoveryStashRestore>;
template struct JSONForm<RecoveryPatchScope>;
template struct JSONForm<RecoveryPatchRequest>;
template struct JSONForm<RecoveryPatchApplication>;
template struct JSONForm<RecoveryIndexEntry>;
template struct JSONForm<RecoveryIndexRestore>;
template struct JSONForm<RecoveryStagedIndex>;
template struct JSONForm<ConflictMergeFileRequest>;

} // namespace vandrel
