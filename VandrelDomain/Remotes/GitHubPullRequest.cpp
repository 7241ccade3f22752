/*
 * Turns a branch reference and the configured remotes into a GitHub compare link, giving no value
 * as soon as one step cannot be settled. A remote name and branch are chosen first: a
 * remote-tracking reference is split directly, while a local branch goes by its push reference,
 * then its upstream state, then a default remote. That remote is looked up in the same list, and
 * each of its addresses is reduced to "owner/repository". The link is built only when they all
 * agree.
 */
#include "VandrelDomain/Remotes/GitHubPullRequest.hpp"

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Remotes/RemoteBranchTarget.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/URLComponents.hpp"
#include "VandrelPlatform/UnicodeCategories.hpp"

#include <algorithm>
#include <variant>

namespace vandrel {
namespace {

// GitHub's own rule for owner and repository names; anything else cannot be a GitHub repository, and
// refusing it keeps the link from leaving the owner/repository path.
constexpr std::string_view ownerAndRepositoryCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
// The unreserved characters of URIs: the branch name is one path segment, so "/" is encoded too.
constexpr std::string_view unencodedBranchCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
constexpr std::string_view defaultRemoteName = "origin";
constexpr std::string_view localBranchPrefix = "refs/heads/";

// Only the bytes A to Z change, so UTF-8 sequences pass through intact and the locale has no
// influence.
std::string lowercasedASCII(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

bool containsWhitespaceOrControlCharacter(std::string_view text) {
    for (const char32_t scalar : unicodeScalars(text)) {
        if (isWhitespaceOrNewline(scalar) || isControlOrFormatCharacter(scalar)) {
            return true;
        }
    }
    return false;
}

// "." and ".." consist of accepted characters and an empty piece contains no refused one, so the
// character test alone would let all three through and change the shape of the link's path.
bool isValidNamePiece(std::string_view piece) {
    return !piece.empty() && piece != "." && piece != ".." &&
           piece.find_first_not_of(ownerAndRepositoryCharacters) == std::string_view::npos;
}

// The path of a GitHub URL after its leading "/", or no value when the URL is not one of the accepted
// forms on GitHub's hosts.
std::optional<std::string> gitHubURLPath(std::string_view address) {
    const auto url = URLComponents::parse(address);
    if (!url) {
        return std::nullopt;
    }
    const std::string scheme = lowercasedASCII(url->scheme);
    if (scheme != "https" && scheme != "http" && scheme != "ssh" && scheme != "git") {
        return std::nullopt;
    }
    // The host must be known to be present before it is dereferenced below.
    if (url->query || url->fragment || !url->host) {
        return std::nullopt;
    }
    const std::string host = lowercasedASCII(*url->host);
    const bool isWebHost = host == GitHubPullRequest::webHost;
    const bool isSSHHostOnHTTPSPort =
        scheme == "ssh" && host == GitHubPullRequest::sshHost && url->port == 443;
    if (!isWebHost && !isSSHHostOnHTTPSPort) {
        return std::nullopt;
    }
    // A missing port is fine for every scheme; a written one must suit its scheme. The git scheme
    // has no entry here, so a git URL passes only without a port.
    if (url->port) {
        const std::uint16_t port = *url->port;
        const bool isAcceptedPort = (scheme == "https" && port == 443) || (scheme == "http" && port == 80) ||
                                    (scheme == "ssh" && (port == 22 || port == 443));
        if (!isAcceptedPort) {
            return std::nullopt;
        }
    }
    std::string path = url->percentDecodedPath();
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    path.erase(0, 1);
    return path;
}

struct RemoteAndBranch {
    std::string remote;
    std::string branch;
};

std::optional<RemoteAndBranch> remoteTrackingTarget(std::string_view reference,
                                                    std::span<const GitRemote> remotes) {
    const auto target = RemoteBranchTarget::parse(reference, remotes);
    if (!target) {
        return std::nullopt;
    }
    return RemoteAndBranch{target->remote.rawValue(), target->branch.rawValue()};
}

// A local branch without any upstream goes to "origin", or to the only remote there is.
std::optional<RemoteAndBranch> defaultTarget(std::string_view fullName, std::span<const GitRemote> remotes) {
    if (!fullName.starts_with(localBranchPrefix)) {
        return std::nullopt;
    }
    // "refs/heads/feature/x" gives the branch "feature/x"; slashes inside the name stay.
    const auto branch = GitBranchName::make(fullName.substr(localBranchPrefix.size()));
    if (!branch) {
        return std::nullopt;
    }
    const auto origin = std::find_if(remotes.begin(), remotes.end(), [](const GitRemote& remote) {
        return remote.name == defaultRemoteName;
    });
    const GitRemote* remote = nullptr;
    if (origin != remotes.end()) {
        remote = &*origin;
    } else if (remotes.size() == 1) {
        remote = &remotes.front();
    } else {
        // With no remote, or several of which none is "origin", there is no basis for a choice.
        return std::nullopt;
    }
    // The name comes straight from the configuration here, whereas remoteTrackingTarget gets one
    // already validated by RemoteBranchTarget::parse.
    if (!GitRemoteName::make(remote->name)) {
        return std::nullopt;
    }
    return RemoteAndBranch{remote->name, branch->rawValue()};
}

// The first rule whose condition holds decides; a later rule is never tried after it fails.
std::optional<RemoteAndBranch> localBranchTarget(const GitReference& reference,
                                                 std::span<const GitRemote> remotes) {
    const BranchSyncMetadata& sync = reference.sync;
    // The push reference outranks the upstream: a branch tracking "refs/remotes/origin/main" but
    // pushing to "refs/remotes/fork/topic" yields remote "fork" and branch "topic".
    if (sync.pushReference) {
        return remoteTrackingTarget(sync.pushReference->rawValue(), remotes);
    }
    if (const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&sync.upstreamState.value)) {
        return remoteTrackingTarget(tracked->upstream.rawValue(), remotes);
    }
    // A gone upstream still names its remote and branch when it was recorded. Without that record
    // the function ends with no value, because the default below is reserved for branches that
    // never show an upstream.
    if (const auto* gone = std::get_if<BranchUpstreamState::Gone>(&sync.upstreamState.value);
        gone && gone->upstream) {
        return remoteTrackingTarget(gone->upstream->rawValue(), remotes);
    }
    // Both the sync state and the reference itself must report no upstream before a default is
    // assumed.
    if (std::holds_alternative<BranchUpstreamState::None>(sync.upstreamState.value) && !reference.upstream) {
        return defaultTarget(reference.fullName, remotes);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> GitHubPullRequest::compareURL(const GitReference& reference,
                                                         std::span<const GitRemote> remotes) {
    if (reference.symbolicTarget) {
        return std::nullopt;
    }
    const bool isLocalBranch = reference.kind == GitReferenceKind::localBranch;
    if (!isLocalBranch && reference.kind != GitReferenceKind::remoteBranch) {
        return std::nullopt;
    }
    if (!GitReferenceName::make(reference.fullName)) {
        return std::nullopt;
    }
    const auto target = isLocalBranch ? localBranchTarget(reference, remotes)
                                      : remoteTrackingTarget(reference.fullName, remotes);
    if (!target) {
        return std::nullopt;
    }
    const auto remote = std::find_if(remotes.begin(), remotes.end(), [&](const GitRemote& candidate) {
        return candidate.name == target->remote;
    });
    if (remote == remotes.end()) {
        return std::nullopt;
    }
    // A pull request starts from where the branch is pushed to.
    const std::vector<std::string>& addresses =
        isLocalBranch && !remote->pushURLs.empty() ? remote->pushURLs : remote->fetchURLs;
    // The loop below would not run on an empty list and would leave the repository unset, yet it
    // is dereferenced for the link.
    if (addresses.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> repository;
    for (const std::string& address : addresses) {
        auto named = ownerAndRepository(address);
        if (!named || (repository && *repository != *named)) {
            return std::nullopt;
        }
        repository = std::move(named);
    }
    // Branch "feature/login" of "o/r" ends in "o/r/compare/feature%2Flogin?quick_pull=1".
    return "https://" + std::string(webHost) + "/" + *repository + "/compare/" +
           percentEncoded(target->branch, unencodedBranchCharacters) + "?quick_pull=1";
}

std::optional<std::string> GitHubPullRequest::ownerAndRepository(std::string_view remoteAddress) {
    // Tested on the raw text, ahead of both branches, because the scp-like form never passes
    // through the URL parser.
    if (containsWhitespaceOrControlCharacter(remoteAddress)) {
        return std::nullopt;
    }
    const std::string scpPrefix = "git@" + std::string(webHost) + ":";
    std::string path;
    if (remoteAddress.starts_with(scpPrefix) && remoteAddress.find("://") == std::string_view::npos) {
        path = std::string(remoteAddress.substr(scpPrefix.size()));
    } else if (auto urlPath = gitHubURLPath(remoteAddress)) {
        path = std::move(*urlPath);
    } else {
        return std::nullopt;
    }
    // Exactly one trailing slash is forgiven: "o/r/" becomes "o/r", while "o/r//" keeps a second
    // separator and is refused below.
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t separator = path.find('/');
    if (separator == std::string::npos || path.find('/', separator + 1) != std::string::npos) {
        return std::nullopt;
    }
    // Both pieces are views into the local path, which must not be changed until the result has
    // been built.
    const std::string_view owner = std::string_view(path).substr(0, separator);
    std::string_view repository = std::string_view(path).substr(separator + 1);
    if (repository.ends_with(".git")) {
        repository.remove_suffix(4);
    }
    // Checked after the suffix is gone, so a repository written as just ".git" is now empty and
    // refused. Only one suffix is removed: "r.git.git" becomes "r.git".
    if (!isValidNamePiece(owner) || !isValidNamePiece(repository)) {
        return std::nullopt;
    }
    return std::string(owner) + "/" + std::string(repository);
}

} // namespace vandrel
