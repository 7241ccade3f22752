#include "VandrelDomain/Remotes/GitHubPullRequest.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace git_hub_pull_request_tests {

GitReferenceName referenceName(std::string_view text) {
    return GitReferenceName::make(text).value();
}

// What a local branch may carry beyond its name and upstream state.
struct LocalBranchExtras {
    std::optional<std::string> pushReference = std::nullopt;
    std::optional<std::string> upstream = std::nullopt;
};

GitReference localBranch(std::string fullName, BranchUpstreamState upstreamState,
                         LocalBranchExtras extras = {}) {
    GitReference reference;
    reference.fullName = std::move(fullName);
    reference.kind = GitReferenceKind::localBranch;
    reference.upstream = std::move(extras.upstream);
    reference.sync.upstreamState = std::move(upstreamState);
    if (extras.pushReference) {
        reference.sync.pushReference = referenceName(*extras.pushReference);
    }
    return reference;
}

GitReference gitReference(std::string fullName, GitReferenceKind kind) {
    GitReference reference;
    reference.fullName = std::move(fullName);
    reference.kind = kind;
    return reference;
}

BranchUpstreamState tracked(std::string_view upstream) {
    return BranchUpstreamState::tracked(referenceName(upstream));
}

constexpr const char* widgetsHTTPS = "https://github.com/acme/widgets.git";
constexpr const char* widgetsSCP = "git@github.com:acme/widgets.git";
constexpr const char* gadgetsHTTPS = "https://github.com/acme/gadgets.git";
constexpr const char* elsewhere = "https://git.example.com/acme/widgets.git";
constexpr const char* widgetsLink = "https://github.com/acme/widgets/compare/feature%2Flogin?quick_pull=1";

TEST(GitHubPullRequestTests, OwnerAndRepositoryAcceptsGitHubAddressForms) {
    const struct {
        std::string address;
        std::string expected;
    } cases[] = {
        {"https://github.com/acme/widgets.git", "acme/widgets"},
        {"https://github.com/acme/widgets", "acme/widgets"},
        {"https://github.com/acme/widgets/", "acme/widgets"},
        {"git@github.com:acme/widgets.git", "acme/widgets"},
        {"git@github.com:acme/widgets/", "acme/widgets"},
        {"ssh://git@github.com/acme/widgets.git", "acme/widgets"},
        {"ssh://git@github.com:22/acme/widgets.git", "acme/widgets"},
        {"ssh://git@github.com:443/acme/widgets.git", "acme/widgets"},
        {"ssh://git@ssh.github.com:443/acme/widgets.git", "acme/widgets"},
        {"HTTPS://GitHub.COM/acme/widgets", "acme/widgets"},
        {"SSH://git@SSH.GITHUB.COM:443/acme/widgets", "acme/widgets"},
        {"https://github.com:443/acme/widgets", "acme/widgets"},
        {"http://github.com/acme/widgets", "acme/widgets"},
        {"http://github.com:80/acme/widgets", "acme/widgets"},
        {"git://github.com/acme/widgets.git", "acme/widgets"},
        {"https://someone:s3cret@github.com/acme/widgets.git", "acme/widgets"},
        {"https://github.com/acme/w%69dgets", "acme/widgets"},
        {"https://github.com/Acme-Corp_1.x/widgets.git.git", "Acme-Corp_1.x/widgets.git"},
        {"https://github.com/acme/widgets.GIT", "acme/widgets.GIT"},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(GitHubPullRequest::ownerAndRepository(address), expected) << address;
    }
}

TEST(GitHubPullRequestTests, OwnerAndRepositoryRefusesEverythingElse) {
    const std::string refused[] = {
        // Hosts and schemes.
        "ssh://git@ssh.github.com/acme/widgets.git",
        "ssh://git@ssh.github.com:22/acme/widgets.git",
        "https://ssh.github.com:443/acme/widgets",
        "https://git.example.com/acme/widgets",
        "https://github.com.example.com/acme/widgets",
        "ftp://github.com/acme/widgets",
        "file:///acme/widgets",
        "https:acme/widgets",
        "github.com:acme/widgets",
        "/acme/widgets",
        "",
        // The scp-like form is matched exactly.
        "GIT@GITHUB.COM:acme/widgets.git",
        "git@GitHub.com:acme/widgets.git",
        "deploy@github.com:acme/widgets.git",
        "git@github.com:/acme/widgets.git",
        // Ports.
        "https://github.com:8443/acme/widgets",
        "https://github.com:80/acme/widgets",
        "http://github.com:443/acme/widgets",
        "git://github.com:9418/acme/widgets",
        "ssh://git@github.com:2222/acme/widgets",
        // Query and fragment.
        "https://github.com/acme/widgets?",
        "https://github.com/acme/widgets?tab=code",
        "https://github.com/acme/widgets#",
        "https://github.com/acme/widgets#readme",
        // Path shape.
        "https://github.com",
        "https://github.com/acme",
        "https://github.com/acme/widgets//",
        "https://github.com/acme/widgets/tree/main",
        "https://github.com/acme//widgets",
        "https://github.com//acme/widgets",
        "https://github.com/acme/wid%2Fgets",
        // Owner and repository names.
        "https://github.com/acme/.git",
        "https://github.com/acme/.",
        "git@github.com:acme/..",
        "git@github.com:../widgets",
        "git@github.com:/widgets",
        "git@github.com:acme/wid+gets",
        "git@github.com:acme/widg\xC3\xA9ts",
        "https://github.com/acme/wid%20gets",
        "https://github.com/acme/wid%00gets",
        // White space, line breaks, control and format characters anywhere.
        "https://github.com/acme/widgets\n",
        " git@github.com:acme/widgets.git",
        "git@github.com:acme/wid gets",
        "https://github.com/acme/widgets\t",
        "https://github.com/acme/wid\xC2\xA0gets",     // no-break space
        "https://github.com/acme/widgets\xE2\x80\xA8", // line separator
        "https://github.com/acme/widgets\xC2\x85",     // next line
        "https://github.com/acme/wid\xE2\x80\x8Bgets", // zero-width space
        "https://github.com/acme/widgets\x7F",
    };
    for (const auto& address : refused) {
        EXPECT_EQ(GitHubPullRequest::ownerAndRepository(address), std::nullopt) << address;
    }
}

TEST(GitHubPullRequestTests, CompareURLNamesTheTrackedBranchOfALocalBranch) {
    const std::vector<GitRemote> remotes{{.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}};
    const auto branch = localBranch("refs/heads/feature/login", tracked("refs/remotes/origin/feature/login"));
    EXPECT_EQ(GitHubPullRequest::compareURL(branch, remotes), widgetsLink);
}

TEST(GitHubPullRequestTests, CompareURLPercentEncodesEverythingButUnreservedCharactersInUpperCase) {
    const struct {
        std::string branch;
        std::string encoded;
    } cases[] = {
        {"feature/login", "feature%2Flogin"},
        {"Fix-1.2_rc3", "Fix-1.2_rc3"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"a+b&c=d%e@f#g", "a%2Bb%26c%3Dd%25e%40f%23g"},
        {"x,y;z!'()$", "x%2Cy%3Bz%21%27%28%29%24"},
    };
    for (const auto& [branch, encoded] : cases) {
        const std::vector<GitRemote> remotes{{.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}};
        const auto reference = localBranch("refs/heads/" + branch, BranchUpstreamState::none());
        EXPECT_EQ(GitHubPullRequest::compareURL(reference, remotes),
                  "https://github.com/acme/widgets/compare/" + encoded + "?quick_pull=1")
            << branch;
    }
}

TEST(GitHubPullRequestTests, CompareURLChoosesTheRemoteAndItsAddresses) {
    const auto trackedLogin =
        localBranch("refs/heads/feature/login", tracked("refs/remotes/origin/feature/login"));
    const auto withoutUpstream = localBranch("refs/heads/feature/login", BranchUpstreamState::none());
    const auto remoteTracking =
        gitReference("refs/remotes/origin/feature/login", GitReferenceKind::remoteBranch);
    const struct {
        const char* name;
        GitReference reference;
        std::vector<GitRemote> remotes;
        std::optional<std::string> expected;
    } cases[] = {
        {"push addresses win for a local branch",
         trackedLogin,
         {{.name = "origin", .fetchURLs = {gadgetsHTTPS}, .pushURLs = {widgetsSCP}}},
         widgetsLink},
        {"push address elsewhere refuses even with fetch on GitHub",
         trackedLogin,
         {{.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {elsewhere}}},
         std::nullopt},
        {"remote-tracking branch reads fetch addresses only",
         remoteTracking,
         {{.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {gadgetsHTTPS}}},
         widgetsLink},
        {"remote-tracking branch of an unconfigured remote",
         remoteTracking,
         {{.name = "fork", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         {}},
        {"same repository in two forms",
         trackedLogin,
         {{.name = "origin", .fetchURLs = {widgetsHTTPS, widgetsSCP}, .pushURLs = {}}},
         widgetsLink},
        {"two repositories",
         trackedLogin,
         {{.name = "origin", .fetchURLs = {widgetsHTTPS, gadgetsHTTPS}, .pushURLs = {}}},
         std::nullopt},
        {"owner differs in letter case",
         trackedLogin,
         {{.name = "origin", .fetchURLs = {widgetsHTTPS, "https://github.com/Acme/widgets"}, .pushURLs = {}}},
         std::nullopt},
        {"one address elsewhere",
         trackedLogin,
         {{.name = "origin", .fetchURLs = {widgetsHTTPS, elsewhere}, .pushURLs = {}}},
         std::nullopt},
        {"remote without addresses",
         trackedLogin,
         {{.name = "origin", .fetchURLs = {}, .pushURLs = {}}},
         std::nullopt},
        {"no upstream prefers origin",
         withoutUpstream,
         {{.name = "upstream", .fetchURLs = {gadgetsHTTPS}, .pushURLs = {}},
          {.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         widgetsLink},
        {"no upstream takes the only remote",
         withoutUpstream,
         {{.name = "upstream", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         widgetsLink},
        {"no upstream and several remotes without origin",
         withoutUpstream,
         {{.name = "upstream", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}},
          {.name = "fork", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         std::nullopt},
        {"no upstream and no remotes", withoutUpstream, {}, std::nullopt},
        {"no upstream and an invalid remote name",
         withoutUpstream,
         {{.name = "-x", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         std::nullopt},
        {"push reference decides the remote and the branch",
         localBranch("refs/heads/feature/login", tracked("refs/remotes/origin/other"),
                     {.pushReference = "refs/remotes/fork/feature/login"}),
         {{.name = "origin", .fetchURLs = {gadgetsHTTPS}, .pushURLs = {}},
          {.name = "fork", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         widgetsLink},
        {"unparsable push reference is not rescued by the upstream",
         localBranch("refs/heads/feature/login", tracked("refs/remotes/origin/feature/login"),
                     {.pushReference = "refs/remotes/missing/feature/login"}),
         {{.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         std::nullopt},
        {"gone upstream with its name",
         localBranch("refs/heads/feature/login",
                     BranchUpstreamState::gone(referenceName("refs/remotes/origin/feature/login"))),
         {{.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         widgetsLink},
        {"gone upstream without a name",
         localBranch("refs/heads/feature/login", BranchUpstreamState::gone()),
         {{.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         std::nullopt},
        {"upstream text without a tracked state",
         localBranch("refs/heads/feature/login", BranchUpstreamState::none(),
                     {.upstream = "origin/feature/login"}),
         {{.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}},
         std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(GitHubPullRequest::compareURL(testCase.reference, testCase.remotes), testCase.expected)
            << testCase.name;
    }
}

TEST(GitHubPullRequestTests, CompareURLRefusesReferencesThatAreNoUsableBranch) {
    const std::vector<GitRemote> remotes{{.name = "origin", .fetchURLs = {widgetsHTTPS}, .pushURLs = {}}};
    auto symbolic = gitReference("refs/remotes/origin/HEAD", GitReferenceKind::remoteBranch);
    symbolic.symbolicTarget = "refs/remotes/origin/main";
    const GitReference refused[] = {
        symbolic,
        gitReference("refs/tags/v1.0", GitReferenceKind::tag),
        gitReference("refs/stash", GitReferenceKind::stash),
        gitReference("refs/notes/commits", GitReferenceKind::other),
        localBranch("refs/heads/bad..name", BranchUpstreamState::none()),
        localBranch("refs/heads/feature.lock", BranchUpstreamState::none()),
        localBranch("refs/remotes/origin/main", BranchUpstreamState::none()),
    };
    for (const auto& reference : refused) {
        EXPECT_EQ(GitHubPullRequest::compareURL(reference, remotes), std::nullopt) << reference.fullName;
    }
}

} // namespace git_hub_pull_request_tests
} // namespace vandrel
