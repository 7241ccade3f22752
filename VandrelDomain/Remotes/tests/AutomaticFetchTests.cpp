#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace automatic_fetch_tests {

using Safety = AutomaticFetchSafety;

// The sentence the rule throws, or no value when it accepts.
template <class Rule>
std::optional<std::string> refusalOf(Rule rule) {
    try {
        rule();
        return std::nullopt;
    } catch (const AutomaticFetchUnavailable& error) {
        return error.reason;
    }
}

std::optional<std::string> refspecRefusal(const std::vector<std::string>& refspecs,
                                          std::string_view remoteName = "origin") {
    return refusalOf([&] { Safety::validateRefspecs(refspecs, remote(remoteName)); });
}

std::optional<std::string> endpointRefusal(std::string_view endpoint) {
    return refusalOf([&] { Safety::validateEndpoint(endpoint); });
}

const std::string missingMapping(Safety::missingMappingReason);
const std::string unsupportedMapping(Safety::unsupportedMappingReason);
const std::string unsupportedTransport(Safety::unsupportedTransportReason);
const std::string inexactEndpoint(Safety::inexactEndpointReason);
const std::optional<std::string> accepted;

TEST(AutomaticFetchSafetyTests, SentencesAreExact) {
    EXPECT_EQ(missingMapping,
              "Automatic fetch requires an explicit remote-tracking branch mapping. Use Fetch "
              "to review this remote.");
    EXPECT_EQ(unsupportedMapping, "Automatic fetch supports only branch mappings into this remote's tracking "
                                  "refs. Local branches, tags and private refs require manual Fetch.");
    EXPECT_EQ(unsupportedTransport,
              "This remote transport cannot be fetched automatically. Use Fetch to review it.");
    EXPECT_EQ(inexactEndpoint,
              "The automatic fetch endpoint must be exact. Use Fetch to review this remote.");
}

TEST(AutomaticFetchSafetyTests, RefspecsMustMapBranchesIntoThisRemotesTrackingRefs) {
    const std::string usual = "refs/heads/*:refs/remotes/origin/*";
    const struct {
        std::vector<std::string> refspecs;
        std::optional<std::string> expected;
    } cases[] = {
        {{}, missingMapping},
        {{usual}, accepted},
        {{"+" + usual}, accepted},
        {{"++" + usual}, unsupportedMapping},
        {{"refs/heads/main:refs/remotes/origin/main"}, accepted},
        {{"+refs/heads/main:refs/remotes/origin/upstream-main"}, accepted},
        {{"refs/heads/feature/*:refs/remotes/origin/f/*"}, accepted},
        // Patterns on one side only.
        {{"refs/heads/*:refs/remotes/origin/main"}, unsupportedMapping},
        {{"refs/heads/main:refs/remotes/origin/*"}, unsupportedMapping},
        // Someone else's tracking refs, tags, local branches, private refs.
        {{"refs/heads/*:refs/remotes/upstream/*"}, unsupportedMapping},
        {{"refs/heads/*:refs/remotes/origin2/*"}, unsupportedMapping},
        {{"refs/tags/*:refs/tags/*"}, unsupportedMapping},
        {{"refs/heads/*:refs/remotes/origin/*", "refs/tags/*:refs/remotes/origin/tags/*"},
         unsupportedMapping},
        {{"refs/heads/*:refs/heads/*"}, unsupportedMapping},
        {{"refs/pull/*/head:refs/remotes/origin/pr/*"}, unsupportedMapping},
        // Shapes.
        {{"refs/heads/main"}, unsupportedMapping},
        {{"refs/heads/main:refs/remotes/origin/main:x"}, unsupportedMapping},
        {{":refs/remotes/origin/main"}, unsupportedMapping},
        {{"refs/heads/:refs/remotes/origin/x"}, unsupportedMapping},
        {{"refs/heads/x:refs/remotes/origin/"}, unsupportedMapping},
        {{"refs/heads/*/*:refs/remotes/origin/*/*"}, unsupportedMapping},
        {{"refs/heads/a b:refs/remotes/origin/a"}, unsupportedMapping},
        {{"refs/heads/a\tb:refs/remotes/origin/a"}, unsupportedMapping},
        {{"refs/heads/a?:refs/remotes/origin/a"}, unsupportedMapping},
        {{"refs/heads/a~1:refs/remotes/origin/a"}, unsupportedMapping},
        {{"refs/heads/a..b:refs/remotes/origin/a"}, unsupportedMapping},
        {{"refs/heads/.hidden:refs/remotes/origin/a"}, unsupportedMapping},
        {{"refs/heads/a@{1}:refs/remotes/origin/a"}, unsupportedMapping},
        {{"refs/heads/x.lock:refs/remotes/origin/x"}, unsupportedMapping},
        {{"refs/heads/x:refs/remotes/origin/x.lock"}, unsupportedMapping},
        {{"refs/heads/*.lock:refs/remotes/origin/*.lock"}, unsupportedMapping},
        {{"refs/heads/a*:refs/remotes/origin/a*"}, accepted},
        {{"refs/heads/*:refs/remotes/origin/*.lock"}, unsupportedMapping},
        // Negative refspecs narrow a mapping but never stand alone.
        {{"^refs/heads/secret/*"}, unsupportedMapping},
        {{usual, "^refs/heads/secret/*"}, accepted},
        {{"^refs/heads/secret/*", usual}, accepted},
        {{usual, "^refs/heads/secret:refs/remotes/origin/secret"}, unsupportedMapping},
        {{usual, "^refs/tags/*"}, unsupportedMapping},
        {{usual, "^^refs/heads/x"}, unsupportedMapping},
    };
    for (const auto& testCase : cases) {
        std::string shown;
        for (const auto& refspec : testCase.refspecs) {
            shown += "[" + refspec + "]";
        }
        EXPECT_EQ(refspecRefusal(testCase.refspecs), testCase.expected) << shown;
    }
    // The remote's own name, "/" included, is part of the destination.
    EXPECT_EQ(refspecRefusal({"refs/heads/*:refs/remotes/team/origin/*"}, "team/origin"), accepted);
    EXPECT_EQ(refspecRefusal({"refs/heads/*:refs/remotes/team/*"}, "team/origin"), unsupportedMapping);
}

TEST(AutomaticFetchSafetyTests, EndpointMustBeAnOrdinaryTransport) {
    const struct {
        std::string endpoint;
        std::optional<std::string> expected;
    } cases[] = {
        {"https://example.com/org/repo.git", accepted},
        {"http://example.com/repo", accepted},
        {"ssh://git@example.com:2222/repo.git", accepted},
        {"git://example.com/repo.git", accepted},
        {"HTTPS://example.com/repo.git", accepted},
        {"ssh://[::1]/repo.git", accepted},
        {"file:///srv/git/repo.git", accepted},
        {"file://localhost/srv/git/repo.git", accepted},
        {"https://user@example.com/repo.git", accepted},
        {"https://user:secret@example.com/repo.git", std::string(Safety::passwordEndpointReason)},
        {"https:///repo.git", unsupportedTransport},
        {"ssh:///repo.git", unsupportedTransport},
        {"ftp://example.com/repo.git", unsupportedTransport},
        {"ext://example.com/repo.git", unsupportedTransport},
        {"://example.com/repo.git", unsupportedTransport},
        {"https://exa mple.com/repo.git", unsupportedTransport},
        // Git runs a transport program of its own choosing for "<transport>::<address>".
        {"ext::ssh -o ProxyCommand=x host", unsupportedTransport},
        {"fd::3", unsupportedTransport},
        {"host::repo", unsupportedTransport},
        {"file::x://y", unsupportedTransport},
        {"ext::sh -c touch% /tmp/x://y", unsupportedTransport},
        {"a:://b", unsupportedTransport},
        // Local paths.
        {"/srv/git/my repo.git", accepted},
        {"./repo.git", inexactEndpoint},
        {"repo.git", inexactEndpoint},
        {"../sibling", inexactEndpoint},
        // scp-like addresses.
        {"git@example.com:org/repo.git", accepted},
        {"example.com:repo.git", accepted},
        {"git@example.com:", unsupportedTransport},
        {"git@exa mple.com:repo.git", unsupportedTransport},
        {"git@exa\xC2\xA0mple.com:repo.git", unsupportedTransport},
        {"git@exa\xE2\x80\xA8mple.com:repo.git", unsupportedTransport},
        {"dir/git@example.com:repo.git", unsupportedTransport},
        {":repo.git", unsupportedTransport},
        // Anywhere in the text.
        {"", unsupportedTransport},
        {"-oProxyCommand=x:repo", unsupportedTransport},
        {"--upload-pack=x", unsupportedTransport},
        {"https://example.com/repo\t.git", unsupportedTransport},
        {"/srv/repo\n.git", unsupportedTransport},
        {"git@example.com:repo\x7F", unsupportedTransport},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(endpointRefusal(testCase.endpoint), testCase.expected) << testCase.endpoint;
    }
}

FileURL fileURL(std::string_view path) {
    return FileURL::fromPath(path).value();
}

AutomaticFetchContext sampleContext() {
    return AutomaticFetchContext::make(
        fileURL("/home/me/Project"), fileURL("/home/me/Project/.git"), remote("origin"),
        reference("refs/heads/main"), reference("refs/remotes/origin/main"), "git@example.com:me/project.git",
        {"+refs/heads/*:refs/remotes/origin/*"}, "fingerprint-1", true);
}

TEST(AutomaticFetchContextTests, MakeStandardizesURLsAndKeepsEverythingElse) {
    const auto context = AutomaticFetchContext::make(
        fileURL("/home/me/./work/../Project/"), fileURL("/home/me/Project/sub/../.git"), remote("origin"),
        std::nullopt, std::nullopt, " not checked ", {"refs/tags/*:refs/tags/*"}, "", false);
    EXPECT_EQ(context.repositoryURL, fileURL("/home/me/Project/"));
    EXPECT_EQ(context.commonGitDirectoryURL, fileURL("/home/me/Project/.git"));
    EXPECT_EQ(context.endpoint, " not checked ");
    EXPECT_EQ(context.fetchRefspecs, std::vector<std::string>{"refs/tags/*:refs/tags/*"});
    EXPECT_FALSE(context.automaticallyFollowTags);
    EXPECT_EQ(context.configurationFingerprint, "");
    EXPECT_EQ(AutomaticFetchContext::make(fileURL("/a/.."), fileURL("/.."), remote("o"), std::nullopt,
                                          std::nullopt, "", {}, "", true)
                  .repositoryURL,
              fileURL("/"));
}

TEST(AutomaticFetchContextTests, CoordinationKeyIsSharedByWorktreesAndSplitByConfiguration) {
    const auto context = sampleContext();
    EXPECT_EQ(context.coordinationKey(),
              std::string("/home/me/Project/.git") + '\0' + "origin" + '\0' + "fingerprint-1");

    auto worktree = context;
    worktree.repositoryURL = fileURL("/home/me/Project-feature");
    EXPECT_NE(worktree, context);
    EXPECT_EQ(worktree.coordinationKey(), context.coordinationKey());
    auto withSlash = context;
    withSlash.commonGitDirectoryURL = fileURL("/home/me/Project/.git/");
    EXPECT_EQ(withSlash.coordinationKey(), context.coordinationKey());

    auto reconfigured = context;
    reconfigured.configurationFingerprint = "fingerprint-2";
    EXPECT_NE(reconfigured.coordinationKey(), context.coordinationKey());
    auto otherRemote = context;
    otherRemote.remote = remote("upstream");
    EXPECT_NE(otherRemote.coordinationKey(), context.coordinationKey());
}

TEST(AutomaticFetchContextTests, FoldersDifferingOnlyInUnicodeNormalizationAreDifferentRepositories) {
    // "Café" composed (U+00E9) and decomposed (e + U+0301): two folders on Linux.
    const auto composed = AutomaticFetchContext::make(
        fileURL("/home/me/Caf\xC3\xA9"), fileURL("/home/me/Caf\xC3\xA9/.git"), remote("origin"), std::nullopt,
        std::nullopt, "/srv/repo.git", {"refs/heads/*:refs/remotes/origin/*"}, "f", true);
    const auto decomposed = AutomaticFetchContext::make(
        fileURL("/home/me/Cafe\xCC\x81"), fileURL("/home/me/Cafe\xCC\x81/.git"), remote("origin"),
        std::nullopt, std::nullopt, "/srv/repo.git", {"refs/heads/*:refs/remotes/origin/*"}, "f", true);
    EXPECT_NE(composed, decomposed);
    EXPECT_NE(composed.coordinationKey(), decomposed.coordinationKey());
    EXPECT_EQ(composed.repositoryURL.path(), "/home/me/Caf\xC3\xA9");
    EXPECT_EQ(decomposed.repositoryURL.path(), "/home/me/Cafe\xCC\x81");
    const std::unordered_set<AutomaticFetchContext> contexts{composed, decomposed};
    EXPECT_EQ(contexts.size(), 2u);
}

TEST(AutomaticFetchContextTests, EqualityAndHashCoverEveryFieldAndRefspecOrder) {
    const auto context = sampleContext();
    EXPECT_EQ(std::hash<AutomaticFetchContext>{}(context),
              std::hash<AutomaticFetchContext>{}(sampleContext()));
    auto twoRefspecs = context;
    twoRefspecs.fetchRefspecs = {"refs/heads/a:refs/remotes/origin/a", "refs/heads/b:refs/remotes/origin/b"};
    auto reversed = twoRefspecs;
    std::reverse(reversed.fetchRefspecs.begin(), reversed.fetchRefspecs.end());
    EXPECT_NE(twoRefspecs, reversed);
    auto withoutLocal = context;
    withoutLocal.localReference.reset();
    EXPECT_NE(withoutLocal, context);
    auto noTags = context;
    noTags.automaticallyFollowTags = false;
    EXPECT_NE(noTags, context);
}

TEST(AutomaticFetchContextTests, JSONRoundTripKeepsValuesAsStoredAndValidatesNames) {
    const auto context = sampleContext();
    const auto json = JSONEncoder().encode(context);
    EXPECT_EQ(json, (JSON{{"repositoryURL", "file:///home/me/Project"},
                          {"commonGitDirectoryURL", "file:///home/me/Project/.git"},
                          {"remote", "origin"},
                          {"localReference", "refs/heads/main"},
                          {"upstreamReference", "refs/remotes/origin/main"},
                          {"endpoint", "git@example.com:me/project.git"},
                          {"fetchRefspecs", JSON::array({"+refs/heads/*:refs/remotes/origin/*"})},
                          {"automaticallyFollowTags", true},
                          {"configurationFingerprint", "fingerprint-1"}}));
    EXPECT_EQ(JSONDecoder().decode<AutomaticFetchContext>(json), context);

    // Decoding neither standardizes nor applies the safety rules.
    auto stored = json;
    stored["repositoryURL"] = "file:///home/me/x/../Project";
    stored["endpoint"] = "ext::sh";
    stored.erase("localReference");
    stored["upstreamReference"] = nullptr;
    const auto decoded = JSONDecoder().decode<AutomaticFetchContext>(stored);
    EXPECT_EQ(decoded.repositoryURL.path(), "/home/me/x/../Project");
    EXPECT_EQ(decoded.endpoint, "ext::sh");
    EXPECT_EQ(decoded.localReference, std::nullopt);
    EXPECT_EQ(decoded.upstreamReference, std::nullopt);
    EXPECT_FALSE(JSONEncoder().encode(decoded).contains("localReference"));

    const std::pair<const char*, JSON> invalid[] = {
        {"remote", " origin"},         {"remote", "-x"},       {"localReference", "main"},
        {"repositoryURL", "/home/me"}, {"fetchRefspecs", "x"}, {"automaticallyFollowTags", "true"},
        {"endpoint", nullptr},
    };
    for (const auto& [key, value] : invalid) {
        auto wrong = json;
        wrong[key] = value;
        EXPECT_THROW((void)JSONDecoder().decode<AutomaticFetchContext>(wrong), DecodingError) << key;
    }
    for (const auto& item : json.items()) {
        if (item.key() == "localReference" || item.key() == "upstreamReference") {
            continue;
        }
        auto missing = json;
        missing.erase(item.key());
        EXPECT_THROW((void)JSONDecoder().decode<AutomaticFetchContext>(missing), DecodingError) << item.key();
    }
}

TEST(AutomaticFetchUnavailableTests, DescribesItselfByItsReason) {
    const AutomaticFetchUnavailable error{std::string(Safety::inexactEndpointReason)};
    EXPECT_EQ(error.errorDescription(), Safety::inexactEndpointReason);
    EXPECT_STREQ(error.what(), error.reason.c_str());
    EXPECT_EQ(error, AutomaticFetchUnavailable(std::string(Safety::inexactEndpointReason)));
    EXPECT_NE(error, AutomaticFetchUnavailable("Other."));
    EXPECT_EQ(std::hash<AutomaticFetchUnavailable>{}(error),
              std::hash<AutomaticFetchUnavailable>{}(AutomaticFetchUnavailable(error.reason)));
}

} // namespace automatic_fetch_tests
} // namespace vandrel
