#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The runner's checks around one Git run: the four guards that refuse a request whose values are not
// the exact ones a review produced, how much standard output may be collected, and which non-zero exit
// statuses are regular answers. All are pure.
namespace vandrel {

struct GitRequest;
struct AutomaticFetchContext;

inline constexpr std::string_view mergeExactValuesMessage =
    "Merge requires canonical branch/tag references and full object IDs.";
inline constexpr std::string_view mergeUnreviewedFormMessage =
    "Open Merge Preview or the active merge workspace to use a verified target.";
inline constexpr std::string_view mergeDestinationMessage =
    "Merge requires an exact local destination branch.";
inline constexpr std::string_view previewWorkingTreeMessage =
    "This preview requires exact index and filesystem reads.";
inline constexpr std::string_view previewObjectIDsMessage = "File previews require full object IDs.";
inline constexpr std::string_view tagTargetMessage =
    "The exact tag target is invalid. Refresh the tag preview.";
inline constexpr std::string_view forcePushMessage =
    "Force Push requires a reviewed exact local commit, push destination and remote lease.";
inline constexpr std::string_view compareReadMessage =
    "Compare requires exact canonical refs, full commit objects and valid bounded local reads.";
inline constexpr std::string_view automaticFetchUnverifiedReason =
    "Automatic fetch requires a verified repository and remote configuration.";

// The largest preview image, in bytes; the limit of its read allows one byte more so that an oversized
// blob is recognised rather than cut.
inline constexpr std::int64_t filePreviewBlobLimit = 20 * 1024 * 1024;

// Each throws GitCommandFailure for the request, without exit status, or returns. The runner calls them
// in this order and stops at the first refusal.
void validateMergeRequest(const GitRequest& request);
void validatePreviewRequest(const GitRequest& request);
void validateTagRequest(const GitRequest& request);
void validateForcePushRequest(const GitRequest& request);

// Refuses a compare read whose reference is not canonical, whose object IDs are not full, or whose
// page lies outside 1 to 100 commits from a non-negative offset; every other request passes.
void validateCompareRequest(const GitRequest& request);

// Throws AutomaticFetchUnavailable unless the context's refspecs, endpoint and verified locations hold.
void validateAutomaticFetchContext(const AutomaticFetchContext& context);

// The standard-output byte limit of the request under the configured maximum.
std::int64_t outputLimit(const GitRequest& request, std::int64_t maximumCollectedOutputBytes);

// Whether a non-zero exit status answers the request; an absent status never does.
bool isAcceptedExitStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus);
// A remote listing of a repository without remotes: status 1 and nothing printed at all.
bool isEmptyRemoteListStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus,
                             std::string_view standardOutput, std::string_view standardError);
// A difference found in Git's no-index mode (an untracked file's diff, the raw file preview): status 1
// with the diff on standard output and no error on standard error. The mode also ends with status 1
// when it cannot read a file ("error: Could not access"), printing no diff at all.
bool isNoIndexDifferenceStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus,
                               std::string_view standardOutput, std::string_view standardError);
// Two compared commits without a merge base: status 1 and nothing printed at all.
bool isMissingMergeBaseStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus,
                              std::string_view standardOutput, std::string_view standardError);
// The top of a working tree asked for in a folder outside any repository: status 128, nothing on
// standard output, and Git's one fatal error for a folder in which it found no repository (whether it
// stopped at the root, at a ceiling directory or at the file system's boundary).
bool isOutsideRepositoryStatus(const GitRequest& request, std::optional<std::int32_t> exitStatus,
                               std::string_view standardOutput, std::string_view standardError);

} // namespace vandrel
