#pragma once

#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Remotes/GitRemote.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel {

// The web link that opens GitHub's page for comparing a branch and starting a pull request from it.
// It reads nothing but its arguments.
struct GitHubPullRequest {
    GitHubPullRequest() = delete;

    static constexpr std::string_view webHost = "github.com";
    // GitHub also offers SSH on port 443 under this host, for networks that block port 22.
    static constexpr std::string_view sshHost = "ssh.github.com";

    // The link "https://github.com/<owner>/<repository>/compare/<branch>?quick_pull=1" for a local or
    // remote-tracking branch whose remote addresses all name one repository on GitHub; no value for
    // anything else (a symbolic reference, a tag, a branch without a usable remote, remote addresses
    // elsewhere or naming different repositories). `remotes` in the order the repository lists them.
    static std::optional<std::string> compareURL(const GitReference& reference,
                                                 std::span<const GitRemote> remotes);

    // "owner/repository" when the remote address names a repository on GitHub, in the scp-like form
    // "git@github.com:owner/repository(.git)" or as an https, http, ssh or git URL; no value otherwise.
    static std::optional<std::string> ownerAndRepository(std::string_view remoteAddress);
};

} // namespace vandrel
