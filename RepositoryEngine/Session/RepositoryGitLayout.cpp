/*
 * Finds the Git directory and common directory of a folder by reading Git's own files, without
 * running Git, and works out which branches a worktree holds through its checkout or an unfinished
 * operation. `resolve` goes from the `.git` entry to the two folders, and `reservations` starts
 * from its result to read the operation files. Both read through `readMetadataText`, which bounds
 * and checks the content before it is parsed. An absent file is an ordinary answer, unusable
 * content throws `Invalid`, and a failing system call throws a filesystem error.
 */
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryGitLayout::Reservations::jsonFields() {
    return std::tuple{jsonField("worktree", &Reservations::worktree),
                      jsonField("branches", &Reservations::branches),
                      jsonField("operationMarkers", &Reservations::operationMarkers)};
}

namespace {

namespace fs = std::filesystem;

constexpr std::size_t metadataFileLimit = 64 * 1024;
// Larger than the other limit because this file grows by three lines with each reference a rebase
// will update.
constexpr std::size_t updateRefsFileLimit = 1024 * 1024;

// Takes the error number as an argument, so that a caller can save `errno` before closing a
// descriptor.
[[noreturn]] void failToRead(const fs::path& path, int error) {
    throw fs::filesystem_error("Could not read Git metadata", path,
                               std::error_code(error, std::generic_category()));
}

// Newline characters as Unicode counts them: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
std::size_t newlineLengthAtStart(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto first = static_cast<unsigned char>(text[0]);
    if (first >= 0x0A && first <= 0x0D) {
        return 1;
    }
    if (text.starts_with("\xC2\x85")) {
        return 2;
    }
    if (text.starts_with("\xE2\x80\xA8") || text.starts_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

// Matching bytes from the end relies on valid UTF-8, which `readMetadataText` has checked: there,
// these sequences cannot be the tail of another character.
std::size_t newlineLengthAtEnd(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto last = static_cast<unsigned char>(text.back());
    if (last >= 0x0A && last <= 0x0D) {
        return 1;
    }
    if (text.ends_with("\xC2\x85")) {
        return 2;
    }
    if (text.ends_with("\xE2\x80\xA8") || text.ends_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

// Strips newlines from both ends and keeps those inside, as well as all spaces: "\nmain\r\n" gives
// "main". The result is a view into the argument's text and must not outlive it.
std::string_view trimmingNewlines(std::string_view text) {
    while (const std::size_t length = newlineLengthAtStart(text)) {
        text.remove_prefix(length);
    }
    while (const std::size_t length = newlineLengthAtEnd(text)) {
        text.remove_suffix(length);
    }
    return text;
}

// The single path a metadata file holds after `prefix`, as a folder relative to `base` unless absolute.
fs::path namedFolder(const std::string& text, std::string_view prefix, const fs::path& base) {
    if (!text.starts_with(prefix)) {
        throw RepositoryGitLayout::Invalid();
    }
    const std::string_view rest = trimmingNewlines(std::string_view(text).substr(prefix.size()));
    // A CR or LF left after trimming means more than one line, which cannot be a single path.
    if (rest.empty() || rest.find_first_of("\r\n") != std::string_view::npos) {
        throw RepositoryGitLayout::Invalid();
    }
    // With base /r/w, "gitdir: ../m/.git" gives /r/w/../m/.git; `urlOf` later removes the "..".
    const fs::path named(rest);
    return named.is_absolute() ? named : base / named;
}

// A reference that names a local branch whose name Git accepts.
std::optional<GitReferenceName> localBranchReference(std::string_view text) {
    const std::optional<GitReferenceName> reference = GitReferenceName::make(text);
    if (!reference) {
        return std::nullopt;
    }
    const std::optional<std::string> branch = reference->localBranchName();
    // Both checks are needed: a well-formed reference may lie outside the local branches, such as
    // a tag.
    if (!branch || !GitBranchName::make(*branch)) {
        return std::nullopt;
    }
    return reference;
}

FileURL urlOf(const fs::path& path) {
    std::optional<FileURL> url = FileURL::fromPath(path.native());
    if (!url) {
        throw RepositoryGitLayout::Invalid();
    }
    return standardizedResolvedURL(*url);
}

} // namespace

// Gives one spelling per folder: "." and ".." are removed from the text first, then links are
// resolved. Parts that do not exist are accepted, and when resolving fails the purely textual form
// is used.
FileURL standardizedResolvedURL(const FileURL& url) {
    fs::path path = fs::path(url.path()).lexically_normal();
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (!error) {
        path = std::move(resolved);
    }
    std::string text = path.native();
    // Normalizing "/r/.git/worktrees/w/../.." leaves "/r/.git/", which would differ from "/r/.git"
    // in a comparison. The root "/" keeps its slash.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return FileURL::fromPath(text).value_or(url);
}

RepositoryGitLayout RepositoryGitLayout::resolve(const FileURL& repositoryURL) {
    const fs::path repository = fs::path(repositoryURL.path()).lexically_normal();
    const fs::path dotGit = repository / ".git";
    fs::path gitDirectory;
    std::error_code error;
    // A `.git` folder is the common case. A linked worktree or submodule has a `.git` file that
    // names the folder instead, and a bare repository has neither, so it is recognized by its own
    // `HEAD` and `objects`.
    if (fs::is_directory(dotGit, error)) {
        gitDirectory = dotGit;
    } else if (const auto gitFile = readMetadataText(dotGit, metadataFileLimit)) {
        gitDirectory = namedFolder(*gitFile, "gitdir: ", repository);
    } else if (fs::exists(repository / "HEAD", error) && fs::exists(repository / "objects", error)) {
        gitDirectory = repository;
    } else {
        throw Invalid();
    }
    // Without a `commondir` file the two folders are the same. In a linked worktree the file's
    // path is relative to the Git directory: "../.." below /r/.git/worktrees/w means /r/.git.
    fs::path commonDirectory = gitDirectory;
    if (const auto commonFile = readMetadataText(gitDirectory / "commondir", metadataFileLimit)) {
        commonDirectory = namedFolder(*commonFile, "", gitDirectory);
    }
    return {.gitDirectoryURL = urlOf(gitDirectory), .commonDirectoryURL = urlOf(commonDirectory)};
}

// Returns nothing only when the file is absent, so callers can treat that as "not in this state".
// Links, folders, oversized files and text that is not UTF-8 throw `Invalid`.
std::optional<std::string> RepositoryGitLayout::readMetadataText(const fs::path& file, std::size_t limit) {
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) != 0) {
        // ENOTDIR counts as absent too: a parent in the path is then a plain file, so nothing can
        // lie below it.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        failToRead(file, errno);
    }
    // `lstat` describes a link itself, not its target, so a link fails the regular-file test. A
    // file of exactly `limit` bytes still passes.
    if (!S_ISREG(entry.st_mode) || static_cast<std::uintmax_t>(entry.st_size) > limit) {
        throw Invalid();
    }
    // Not followed here either: the entry may have been replaced by a link since it was looked at.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) {
        // With O_NOFOLLOW, ELOOP is how `open` reports that the last part of the path is a link.
        if (errno == ELOOP) {
            throw Invalid();
        }
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        failToRead(file, errno);
    }
    // Checks the file actually opened, since the entry may have changed after `lstat`. O_NONBLOCK
    // keeps the open from hanging if it became a pipe.
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0) {
        // `close` may overwrite `errno`, so the value is saved first.
        const int error = errno;
        ::close(descriptor);
        failToRead(file, error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(descriptor);
        throw Invalid();
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(descriptor);
            failToRead(file, error);
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.size() > limit) {
            // It grew while being read.
            ::close(descriptor);
            throw Invalid();
        }
    }
    ::close(descriptor);
    // A NUL would cut the text short wherever it is handed to the system as a C string.
    if (!isValidUTF8(bytes) || bytes.find('\0') != std::string::npos) {
        throw Invalid();
    }
    return bytes;
}

const std::vector<std::string>& RepositoryGitLayout::operationMarkerNames() {
    static const std::vector<std::string> names{"MERGE_HEAD",   "CHERRY_PICK_HEAD", "REVERT_HEAD",
                                                "rebase-merge", "rebase-apply",     "BISECT_START",
                                                "sequencer"};
    return names;
}

// Collects the branches a worktree occupies and the markers of operations under way in it. A bare
// entry has no checkout and reserves nothing.
RepositoryGitLayout::Reservations RepositoryGitLayout::reservations(const BranchDeletionWorktree& worktree) {
    Reservations result{.worktree = worktree, .branches = {}, .operationMarkers = {}};
    if (worktree.isBare) {
        return result;
    }
    const std::optional<FileURL> worktreeURL = FileURL::fromPath(worktree.path);
    if (!worktreeURL) {
        throw Invalid();
    }
    // The worktree's own Git directory is used, not the common one, because Git keeps these
    // operation files per worktree.
    const fs::path gitDirectory = resolve(*worktreeURL).gitDirectoryURL.path();

    std::vector<GitReferenceName> branches;
    if (worktree.branch) {
        branches.push_back(*worktree.branch);
    }
    for (const std::string& marker : operationMarkerNames()) {
        std::error_code error;
        if (fs::exists(gitDirectory / marker, error)) {
            result.operationMarkers.push_back(marker);
        }
    }
    for (const char* file : {"rebase-merge/head-name", "rebase-apply/head-name", "BISECT_START"}) {
        const std::optional<std::string> text = readMetadataText(gitDirectory / file, metadataFileLimit);
        if (!text) {
            continue;
        }
        const std::string_view named = trimmingNewlines(*text);
        // The rebase files hold a full reference while `BISECT_START` holds a short name, so
        // "main" and "refs/heads/main" both become "refs/heads/main".
        const std::string referenceText =
            named.starts_with("refs/heads/") ? std::string(named) : "refs/heads/" + std::string(named);
        // Git writes the commit in place of a branch when the operation started on a detached HEAD.
        // Forty hexadecimal digits also make a valid branch name, so this is decided first.
        if (isFullObjectID(named) || named == "detached HEAD") {
            continue;
        }
        if (const auto reference = localBranchReference(referenceText)) {
            branches.push_back(*reference);
        } else {
            // Skipping an unreadable name would leave out a branch that may be held, so the whole
            // call fails instead.
            throw Invalid();
        }
    }
    if (const auto updateRefs =
            readMetadataText(gitDirectory / "rebase-merge/update-refs", updateRefsFileLimit)) {
        std::vector<std::string_view> lines;
        std::string_view rest = *updateRefs;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            if (!line.empty()) {
                lines.push_back(line);
            }
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        // Each reference takes three lines: its name and two object IDs. Blank lines are already
        // dropped, so six lines give two branches and seven are malformed.
        if (lines.size() % 3 != 0) {
            throw Invalid();
        }
        for (std::size_t group = 0; group < lines.size(); group += 3) {
            const auto reference = localBranchReference(lines[group]);
            if (!reference || !isFullObjectID(lines[group + 1]) || !isFullObjectID(lines[group + 2])) {
                throw Invalid();
            }
            branches.push_back(*reference);
        }
    }
    // `unique` removes only neighbouring duplicates, so sorting must come first. The same branch
    // can be named by the checkout and by several operation files.
    std::sort(branches.begin(), branches.end(),
              [](const GitReferenceName& first, const GitReferenceName& second) {
                  return first.text() < second.text();
              });
    branches.erase(std::unique(branches.begin(), branches.end()), branches.end());
    result.branches = std::move(branches);
    return result;
}

// Must follow `jsonFields`, whose deduced return type is unknown until its definition has been
// seen.
template struct JSONForm<RepositoryGitLayout::Reservations>;

} // namespace vandrel
