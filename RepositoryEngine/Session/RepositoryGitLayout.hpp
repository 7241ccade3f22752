#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// Where a repository keeps its Git metadata, read from the file system without running Git.
struct RepositoryGitLayout {
    // Both standardised and with symbolic links resolved.
    FileURL gitDirectoryURL;
    // The directory linked worktrees share; the Git directory itself outside a linked worktree.
    FileURL commonDirectoryURL;

    // The folder is not a repository, or its ".git" or "commondir" file does not name a directory.
    class Invalid : public std::exception {
    public:
        const char* what() const noexcept override { return "The folder holds no valid Git metadata."; }
    };

    // Throws Invalid, or std::filesystem::filesystem_error when a metadata file exists but cannot be
    // read.
    static RepositoryGitLayout resolve(const FileURL& repositoryURL);

    // The local branches one worktree holds: checked out there, or to be returned to or moved by an
    // operation in progress there (a rebase, a bisect, a rebase that updates further branches).
    struct Reservations {
        BranchDeletionWorktree worktree;
        // Full "refs/heads/" names, without duplicates, in ascending order of their text.
        std::vector<GitReferenceName> branches;
        // The operation markers present in the worktree's Git directory, in the order of
        // operationMarkerNames.
        std::vector<std::string> operationMarkers;

        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Reservations&, const Reservations&) = default;
    };

    // Entries of a Git directory that show an operation in progress, in the order they are reported.
    static const std::vector<std::string>& operationMarkerNames();

    // A bare worktree holds nothing and nothing is read. Throws as resolve() does, and Invalid for a
    // branch-name or update-refs file that names neither a valid branch nor what Git writes in place of
    // one.
    static Reservations reservations(const BranchDeletionWorktree& worktree);

    // One metadata file as text: nothing when it does not exist; Invalid when it is not a regular file
    // (a symbolic link included), is larger than `limit` bytes, is not UTF-8 or holds a NUL byte. Other
    // failures of the file system are thrown as they are.
    static std::optional<std::string> readMetadataText(const std::filesystem::path& file, std::size_t limit);

    friend bool operator==(const RepositoryGitLayout&, const RepositoryGitLayout&) = default;
};

extern template struct JSONForm<RepositoryGitLayout::Reservations>;

// The path standardised (no dot segments, no trailing "/") and with the symbolic links of its existing
// part resolved, so that it reads as the paths the kernel reports.
FileURL standardizedResolvedURL(const FileURL& url);

} // namespace vandrel
