#pragma once

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"

#include <string_view>

// How what Git printed for an accepted run becomes the response to its request. Every case of the
// request has one reading; output of any other shape is refused as a whole with one fixed sentence,
// never partly used and never quoted.
namespace vandrel {

struct GitRequest;
struct GitResponse;

inline constexpr std::string_view tagObjectPreparationMessage =
    "Tag object preparation requires an isolated ref store.";
inline constexpr std::string_view conflictIndexMessage = "Could not read exact conflict index entries.";
inline constexpr std::string_view workingCopyIndexMessage =
    "Could not read exact selected-file index entries.";
inline constexpr std::string_view conflictResolutionObjectIDMessage =
    "Git could not stage this version of the file exactly as it is.";
inline constexpr std::string_view conflictMarkerSizeMessage =
    "Could not read the file's conflict marker size.";
inline constexpr std::string_view incomingCommitsMessage = "Could not parse incoming commits.";
inline constexpr std::string_view tagDetailsMessage =
    "The tag is missing or its exact metadata could not be read. Refresh Tags.";
inline constexpr std::string_view tagRemoteResponseMessage =
    "The remote returned an invalid or ambiguous tag response.";
inline constexpr std::string_view previewImageLimitMessage = "The image exceeds the 20 MiB preview limit.";
inline constexpr std::string_view stashParentsMessage = "The stash parents could not be verified.";
inline constexpr std::string_view convertedBlobMessage =
    "The selected file's converted object could not be verified.";
inline constexpr std::string_view preparedStashObjectMessage =
    "The exact prepared stash object could not be read.";
inline constexpr std::string_view stashFileModeMessage = "The Git file-mode policy could not be verified.";

inline constexpr std::string_view noMergeBaseMessage = "Git returned no merge base.";
inline constexpr std::string_view noCommitObjectIDMessage = "Git returned no commit object ID.";
inline constexpr std::string_view noObjectIDMessage = "Git returned no object ID.";
inline constexpr std::string_view stagedEntriesMessage = "Git returned staged entries that could not be read.";
inline constexpr std::string_view tagTargetUnresolvedMessage =
    "The tag target could not be resolved to an exact object.";
inline constexpr std::string_view previewHEADMessage = "The preview HEAD could not be read exactly.";
inline constexpr std::string_view mergeBasesMessage = "Could not parse merge-base object IDs.";
inline constexpr std::string_view mergeReferenceMessage =
    "Could not resolve the exact reference and its commit.";
inline constexpr std::string_view mergeParentsMessage =
    "Could not verify the resulting merge commit parents.";
inline constexpr std::string_view commitCountMessage = "Could not parse Git commit count.";
inline constexpr std::string_view incomingCountMessage = "Could not parse incoming commit count.";
inline constexpr std::string_view branchComparisonMessage = "The branch comparison could not be read.";
inline constexpr std::string_view imageSizeMessage = "The image object size could not be read.";
inline constexpr std::string_view tagObjectTypeMessage = "The tag target object type could not be read.";
inline constexpr std::string_view versionMessage = "Could not parse Git version.";
inline constexpr std::string_view ignoredPathMessage = "Git did not return the exact ignored path.";
inline constexpr std::string_view fileModePolicyMessage = "Git's file-mode policy could not be read.";
inline constexpr std::string_view lineEndingPolicyMessage = "Git's line-ending policy could not be read.";
inline constexpr std::string_view tagSigningSettingMessage = "The effective tag signing setting is invalid.";
inline constexpr std::string_view commonDirectoryMessage =
    "Git did not return a supported absolute metadata directory.";
inline constexpr std::string_view workingTreeTopMessage =
    "Git did not return a supported absolute working tree folder.";
inline constexpr std::string_view metadataConfigurationMessage =
    "The repository's Git metadata is missing, invalid or changed. Restore the repository and retry its "
    "configuration read.";
inline constexpr std::string_view objectDirectoryMessage =
    "The repository object directory could not be resolved safely.";
inline constexpr std::string_view automaticFetchURLReason =
    "Automatic fetch requires a supported remote URL. Use Fetch to review it.";
inline constexpr std::string_view pushDestinationMessage =
    "The remote push destination could not be resolved.";
inline constexpr std::string_view tagPreparationSettingMessage =
    "A valueless or unsupported Git configuration setting prevents safe tag preparation. Give that setting "
    "an "
    "explicit UTF-8 value before moving the tag.";
inline constexpr std::string_view automaticFetchConfigurationReason =
    "Automatic fetch cannot read this Git configuration safely. Use Fetch to review it.";

// The response to an accepted run of the request; throws GitCommandFailure (or the parser's own error,
// or AutomaticFetchUnavailable for the automatic-fetch reads) when the output is not exact.
GitResponse decodeResponse(const GitRequest& request, std::string_view output);

// One NUL-separated record of the tag-preparation configuration listing: key, line feed, value.
GitConfigurationEntry parseTagPreparationSetting(std::string_view record, const GitRequest& request);
// One NUL-separated record of the configuration listing read before an automatic fetch.
GitConfigurationEntry checkAutomaticFetchConfiguration(std::string_view record);

} // namespace vandrel
