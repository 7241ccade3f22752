#pragma once

#include "VandrelPlatform/FileURL.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The sentence of every refusal of the repository's metadata during a configuration read.
inline constexpr std::string_view repositoryMetadataConfigurationReadMessage =
    "The repository's Git metadata is missing, invalid or changed. Restore the repository and retry its "
    "configuration read.";

// Where a repository's Git metadata lives and what its decisive files hold, with the identities of
// everything read, taken straight from the file system without Git. A read bound to one repository
// state takes one before Git runs, names the folders to Git explicitly, and takes another afterwards to
// be sure Git acted on the repository that was examined.
struct GitConfigurationRepositoryContext {
    // Device, inode and the change and modification times of a folder or file, from fstat of the
    // descriptor it was read through.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    // A whole metadata file (1 to 65,536 bytes) and the identity it was read with.
    struct MetadataFile {
        std::string data;
        Identity identity;
        friend bool operator==(const MetadataFile&, const MetadataFile&) = default;
    };

    // The folders are directory URLs (ending in "/"). The repository folder is standardised but keeps
    // its symbolic links; the Git and common directories have theirs resolved; the invocation Git
    // directory is the one handed to Git, standardised with its links kept.
    FileURL repositoryURL;
    FileURL gitDirectoryURL;
    FileURL invocationGitDirectoryURL;
    FileURL commonDirectoryURL;
    bool isBare = false;
    Identity rootIdentity;
    Identity gitIdentity;
    Identity commonIdentity;
    // The ".git" file of a linked worktree or separate Git directory.
    std::optional<MetadataFile> gitFile;
    std::optional<MetadataFile> commonFile;
    MetadataFile head;

    // Reads the context of the repository folder; throws the metadata failure for anything missing,
    // malformed, oversized or changing while it is read.
    static GitConfigurationRepositoryContext read(const std::optional<FileURL>& repositoryURL);

    // "--git-dir=" (and, unless bare, "--work-tree=") in front of `arguments`.
    std::vector<std::string> invocationArguments(std::vector<std::string> arguments) const;

    // Same repository, same metadata files, same folders by device and inode; folder times aside.
    bool sharesIdentity(const GitConfigurationRepositoryContext& other) const;

    // Called on the context read before Git ran with the one read after: returns when they are equal,
    // throws GitConfigurationRead::MetadataChurn when only folder times moved, and the metadata failure
    // otherwise.
    void verifyUnchanged(const GitConfigurationRepositoryContext& later) const;

    // Whether the Git directory Git reported for the folder is this context's, once standardised with
    // its symbolic links resolved.
    bool isGitDirectory(const FileURL& reported) const;

    friend bool operator==(const GitConfigurationRepositoryContext&,
                           const GitConfigurationRepositoryContext&) = default;
};

// The path of a directory URL as Git is given it, without the final "/".
std::string directoryPath(const FileURL& url);

namespace GitConfigurationRead {

// The repository's folders were touched while a read ran, but nothing that matters changed; the read
// may be made once more, bound to `anchor`.
class MetadataChurn : public std::exception {
public:
    explicit MetadataChurn(GitConfigurationRepositoryContext anchor) : anchor(std::move(anchor)) {}
    const char* what() const noexcept override { return repositoryMetadataConfigurationReadMessage.data(); }

    GitConfigurationRepositoryContext anchor;
};

} // namespace GitConfigurationRead

// Throws the metadata failure of a configuration read: a GitCommandFailure of the request
// `configuration`, without exit status.
[[noreturn]] void throwRepositoryMetadataFailure();

} // namespace vandrel
