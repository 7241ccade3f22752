#pragma once

#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Stash/StashGitOperation.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

inline constexpr std::string_view stashIndexUnavailableMessage = "Could not prepare a private stash index.";
inline constexpr std::string_view stashObjectIDRequiredMessage = "A full stash object ID is required.";
inline constexpr std::string_view stashInspectionNeedsFrozenObjectsMessage =
    "Stash inspection requires frozen objects.";
inline constexpr std::string_view stashNothingToSaveMessage = "Nothing to save.";
inline constexpr std::string_view stashMessageInvalidMessage =
    "The stash message is too large or contains a NUL character.";
inline constexpr std::string_view stashIndexEntriesUnsupportedMessage =
    "The stash includes unsupported or conflicting index entries.";
inline constexpr std::string_view stashFrozenEntriesInvalidMessage =
    "The frozen converted stash entries are invalid.";
inline constexpr std::string_view stashPrivateIndexCapabilityMessage =
    "Private stash-index commands require an executor-owned capability.";
inline constexpr std::string_view stashPathSetInvalidMessage = "The stash path set is invalid.";

// The longest stash message, in bytes of UTF-8.
inline constexpr std::size_t maximumStashMessageBytes = 131'072;

// A private folder holding the index file that stash commits are built in, so that the repository's
// own index is never touched. Git is pointed at "index" inside it through GIT_INDEX_FILE; the file
// appears with the first command that writes it. The value does not remove the folder by itself.
struct GitPrivateStashIndex {
    static constexpr std::string_view directoryTemplate = "vandrel-stash-index.XXXXXX";

    std::filesystem::path directory;

    std::filesystem::path indexFile() const { return directory / "index"; }

    // A new folder (0700) in the system's temporary folder. Throws GitCommandFailure (request
    // `stashes`) when it cannot be made, the file system's error when its mode cannot be set.
    static GitPrivateStashIndex create();
    // Sets the index file to 0600 when it exists; Git writes it with the process umask.
    void restrictIndexPermissions() const;
    // Deletes the folder with everything in it; errors are ignored.
    void remove() const noexcept;

    // The command line of a stash step; nothing for `prepareObjects`, which is carried out as a
    // sequence of the other steps.
    static std::optional<GitCommandSpecification> invocation(const StashGitOperation& operation);
};

// The runner's checks of a stash step, before anything runs. Throws GitCommandFailure (request
// `stashes`, no exit status) with the sentence of the first failed check.
void validateStashPreparation(const StashGitOperation& operation, bool executorOwnsPrivateIndex);

// A non-empty list of distinct, relative, normalised paths with no ".git" component.
void validateStashPathSet(const std::vector<RepositoryPath>& paths);

} // namespace vandrel
