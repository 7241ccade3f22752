#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "RepositoryEngine/Sync/AutomaticFetchTarget.hpp"
#include "RepositoryEngine/Sync/SilentFetchSafety.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Remotes/AutomaticFetchEnvironment.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace vandrel {
namespace automatic_fetch_target_tests {

using namespace session_testing;
using testing::TemporaryRepository;
using Entry = GitConfigurationEntry;

// The refusal's reason, or "passes" when nothing was refused.
std::string outcomeOf(const std::function<void()>& attempt) {
    try {
        attempt();
        return "passes";
    } catch (const AutomaticFetchUnavailable& refusal) {
        return refusal.reason;
    }
}

Entry entry(std::string key, std::string value) {
    return Entry{
        .key = std::move(key), .value = std::move(value), .scope = Entry::Scope::local, .origin = "file:x"};
}

GitBranchName branchNamed(std::string_view name) {
    return *GitBranchName::make(name);
}

TEST(AutomaticFetchTargetTests, SelectsTheLastRemoteAndExactlyOneBranchMerge) {
    const std::string upstream(AutomaticFetchTarget::upstreamSettingsReason);
    struct Case {
        std::string name;
        std::vector<Entry> entries;
        std::string expected; // the remote and merge reference, "none", or the refusal
    };
    const std::vector<Case> cases = {
        {"plain",
         {entry("branch.main.remote", "origin"), entry("branch.main.merge", "refs/heads/main")},
         "origin refs/heads/main"},
        {"later remote wins",
         {entry("branch.main.remote", "first"), entry("branch.main.merge", "refs/heads/x"),
          entry("branch.main.remote", "second")},
         "second refs/heads/x"},
        {"later local remote switches off",
         {entry("branch.main.remote", "origin"), entry("branch.main.merge", "refs/heads/main"),
          entry("branch.main.remote", ".")},
         "none"},
        {"empty remote",
         {entry("branch.main.remote", ""), entry("branch.main.merge", "refs/heads/main")},
         "none"},
        {"merge without remote", {entry("branch.main.merge", "refs/heads/main")}, "none"},
        {"key compared case-sensitively",
         {entry("branch.Main.remote", "origin"), entry("branch.Main.merge", "refs/heads/main")},
         "none"},
        {"two equal merges",
         {entry("branch.main.remote", "origin"), entry("branch.main.merge", "refs/heads/main"),
          entry("branch.main.merge", "refs/heads/main")},
         upstream},
        {"no merge", {entry("branch.main.remote", "origin")}, upstream},
        {"bare branch name",
         {entry("branch.main.remote", "origin"), entry("branch.main.merge", "main")},
         upstream},
        {"tag",
         {entry("branch.main.remote", "origin"), entry("branch.main.merge", "refs/tags/v1")},
         upstream},
        {"remote-tracking reference",
         {entry("branch.main.remote", "origin"), entry("branch.main.merge", "refs/remotes/origin/main")},
         upstream},
        {"branch name Git would not take",
         {entry("branch.main.remote", "origin"), entry("branch.main.merge", "refs/heads/-x")},
         upstream},
        {"remote like an option",
         {entry("branch.main.remote", "-x"), entry("branch.main.merge", "refs/heads/main")},
         upstream},
        {"remote with a line break",
         {entry("branch.main.remote", "ori\ngin"), entry("branch.main.merge", "refs/heads/main")},
         upstream},
    };
    for (const Case& testCase : cases) {
        std::string found;
        try {
            const auto target = AutomaticFetchTarget::select(testCase.entries, branchNamed("main"));
            found = target ? target->remote.rawValue() + " " + target->upstreamReference.rawValue() : "none";
        } catch (const AutomaticFetchUnavailable& refusal) {
            found = refusal.reason;
        }
        EXPECT_EQ(found, testCase.expected) << testCase.name;
    }
}

TEST(AutomaticFetchTargetTests, FingerprintFollowsEveryFieldOrderAndTheEndpoint) {
    const std::vector<Entry> entries = {entry("user.name", "A"), entry("remote.origin.url", "/r")};
    const std::string fingerprint = AutomaticFetchTarget::configurationFingerprint(entries, "/r");
    EXPECT_EQ(fingerprint.size(), 64U);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(AutomaticFetchTarget::configurationFingerprint(entries, "/r"), fingerprint);

    std::vector<std::vector<Entry>> changed(5, entries);
    changed[0][0].value = "B";
    changed[1][0].scope = Entry::Scope::global;
    changed[2][0].origin = "file:y";
    changed[3] = {entries[1], entries[0]};
    changed[4][0].key = "user.email";
    for (const auto& other : changed) {
        EXPECT_NE(AutomaticFetchTarget::configurationFingerprint(other, "/r"), fingerprint);
    }
    EXPECT_NE(AutomaticFetchTarget::configurationFingerprint(entries, "/s"), fingerprint);
    // The NUL byte keeps the JSON and the endpoint apart.
    EXPECT_NE(AutomaticFetchTarget::configurationFingerprint({}, "x"),
              AutomaticFetchTarget::configurationFingerprint({}, ""));
}

TEST(SilentFetchSafetyTests, NormalizesLocalPathsAgainstTheWorkingTree) {
    const FileURL workingTree = *FileURL::fromPath("/work/my repo/");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://example.com/r.git", "https://example.com/r.git"},
        {"file:///srv/a/../r.git", "file:///srv/a/../r.git"},
        {"host:path/repo", "host:path/repo"},
        {"../remote with spaces.git", "/work/remote with spaces.git"},
        {"./sub/./r/", "/work/my repo/sub/r"},
        {"/srv/./x/../r.git", "/srv/r.git"},
        // The first ":" comes after a "/": a local path.
        {"dir/a:b", "/work/my repo/dir/a:b"},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(SilentFetchSafety::normalizedEndpoint(url, workingTree), expected) << url;
    }
}

TEST(SilentFetchSafetyTests, RefusesAliasesAndRewritesThatWouldApplyAgain) {
    const std::string alias(SilentFetchSafety::remoteAliasReason);
    const std::string rewritten(SilentFetchSafety::rewrittenAgainReason);
    const std::string endpoint = "https://example.com/r.git";
    const std::vector<std::pair<std::vector<Entry>, std::string>> cases = {
        {{entry("remote.https://example.com/r.git.url", "x")}, alias},
        {{entry("remotes.https://example.com/r.git", "a b")}, alias},
        {{entry("url.https://mirror.example/.insteadof", "https://example.com/")}, rewritten},
        {{entry("url.https://mirror.example/.insteadOf", "https://example.com/")}, rewritten},
        // Mapping the URL onto itself changes nothing.
        {{entry("url.https://example.com/.insteadof", "https://example.com/")}, "passes"},
        {{entry("url.https://mirror.example/.insteadof", "https://other.example/")}, "passes"},
        // Push-only rewriting never touches a fetch.
        {{entry("url.https://mirror.example/.pushinsteadof", "https://example.com/")}, "passes"},
    };
    for (const auto& [entries, expected] : cases) {
        EXPECT_EQ(
            outcomeOf([&, &entries = entries] { SilentFetchSafety::validateEndpoint(endpoint, entries); }),
            expected)
            << entries.front().key;
    }
}

TEST(SilentFetchSafetyTests, JudgesAHelperForAURLPatternOnlyWhereGitCouldAskIt) {
    const std::string helper(SilentFetchSafety::credentialHelperReason);
    const std::string https = "https://git.example.com/team/r.git";
    struct Case {
        std::string name;
        std::string endpoint;
        std::string key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"same scheme and host", https, "credential.https://git.example.com.helper", helper},
        {"host in another case, with a path", https, "credential.https://GIT.example.com/team.helper",
         helper},
        {"host alone", https, "credential.git.example.com.helper", helper},
        {"user and port written", https, "credential.https://me@git.example.com:443.helper", helper},
        {"wildcard host", https, "credential.https://*.example.com.helper", helper},
        {"another host", https, "credential.https://source.example.org.helper", "passes"},
        {"another scheme", https, "credential.http://git.example.com.helper", "passes"},
        {"the general helper, for every URL", "/srv/r.git", "credential.helper", helper},
        {"a folder", "/srv/r.git", "credential.https://git.example.com.helper", "passes"},
        {"a file URL", "file:///srv/r.git", "credential.https://git.example.com.helper", "passes"},
        {"SSH", "ssh://git.example.com/r.git", "credential.git.example.com.helper", "passes"},
        {"short SSH form", "git.example.com:r.git", "credential.git.example.com.helper", "passes"},
    };
    for (const Case& testCase : cases) {
        const std::vector<Entry> entries = {entry(testCase.key, "!prompt-somebody")};
        // Each rule judges the keys it owns: the general helper with the other settings, a helper for a
        // pattern with the endpoint.
        EXPECT_EQ(outcomeOf([&] {
                      SilentFetchSafety::validateConfiguration(entries, *GitRemoteName::make("origin"));
                      SilentFetchSafety::validateEndpoint(testCase.endpoint, entries);
                  }),
                  testCase.expected)
            << testCase.name;
    }
    // A helper that stays silent passes also where it applies.
    const std::vector<Entry> silent = {entry("credential.https://git.example.com.helper", "store")};
    EXPECT_EQ(outcomeOf([&] { SilentFetchSafety::validateEndpoint(https, silent); }), "passes");
}

// Whether Git itself applies a value set for `pattern` when it talks to `endpoint`: the credential helper
// it asks ("git credential fill" runs it, and a helper's standard error reaches Git's), and the redirect
// setting it chooses over the automatic fetch's own "-c http.followRedirects=false". Nothing connects.
struct GitChoice {
    bool asksHelper = false;
    bool followsRedirects = false;
};

GitChoice gitChoiceFor(const TemporaryRepository& repository, const std::string& pattern,
                       const std::string& endpoint) {
    constexpr std::string_view marker = "pattern-helper-ran";
    const testing::ProcessResult fill = repository.tryGit(
        {"-c", "credential.helper=", "-c",
         "credential." + pattern + ".helper=!echo " + std::string(marker) + " >&2; true", "-c",
         // Answers last, so Git never prompts, whichever helpers it asked before.
         "credential.helper=!f() { echo username=u; echo password=p; }; f", "credential", "fill"},
        "url=" + endpoint + "\n\n");
    const testing::ProcessResult redirects = repository.tryGit(
        {"-c", "http.followRedirects=false", "-c", "http." + pattern + ".followRedirects=true", "config",
         "--get-urlmatch", "http.followRedirects", endpoint});
    return GitChoice{.asksHelper = fill.standardError.find(marker) != std::string::npos,
                     .followsRedirects = testing::trimmedLine(redirects.standardOutput) == "true"};
}

// Git normalises a URL pattern before it compares it with the endpoint. Every pattern Git applies is
// judged; a pattern is passed over only where its scheme or host differs from the endpoint's for sure.
TEST(SilentFetchSafetyTests, JudgesEveryURLPatternGitAppliesToAnHTTPEndpoint) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const std::string helper(SilentFetchSafety::credentialHelperReason);
    const std::string redirect(SilentFetchSafety::redirectPolicyReason);
    const std::string https = "https://example.com/team/r.git";
    const std::string ipv6 = "http://[::1]:8080/r.git";
    struct Case {
        std::string endpoint;
        std::string pattern;
        bool judged;
    };
    const std::vector<Case> cases = {
        {https, "https://example.com", true},
        {https, "HTTPS://EXAMPLE.com/team", true},
        {https, "example.com", true},
        {https, "https://ex%61mple.com", true},
        {https, "https://example.com.", true},
        {https, "https://*.com", true},
        {https, "https://me@example.com:443", true},
        {https, "https://example.com:0443/other", true},
        // "credential..helper" is no general helper, but Git asks it for every URL.
        {https, "", true},
        {https, "https://other.org", false},
        {https, "http://example.com", false},
        {https, "other.org", false},
        {https, "https://example.com.other.org", false},
        {"https://EXAMPLE.com./team/r.git", "https://example.com", true},
        {ipv6, "http://[::1]:8080", true},
        {ipv6, "http://[::1]", true},
        {ipv6, "http://[::2]:8080", false},
        {"https://127.0.0.1:8443/r.git", "https://127.0.0.1", true},
        {"https://127.0.0.1:8443/r.git", "https://localhost:8443", false},
        // The authority ends at the first "/", "?" or "#": what follows is no user and host.
        {"https://evil.com/?@example.com", "evil.com?@example.com", true},
        {"https://evil.com?@example.com/r.git", "https://evil.com?@example.com", true},
        {"https://evil.com#@example.com", "evil.com#@example.com", true},
        {https, "https://evil.com?@example.com", false},
        {https, "https://evil.com/@example.com", false},
    };
    // Git's choice is seen where Git plainly applies the pattern.
    ASSERT_TRUE(gitChoiceFor(repository, "https://example.com", https).asksHelper);
    ASSERT_TRUE(gitChoiceFor(repository, "https://example.com", https).followsRedirects);
    for (const Case& testCase : cases) {
        const GitChoice git = gitChoiceFor(repository, testCase.pattern, testCase.endpoint);
        const std::vector<Entry> helpers = {entry("credential." + testCase.pattern + ".helper", "!prompt")};
        const std::vector<Entry> redirects = {entry("http." + testCase.pattern + ".followredirects", "true")};
        const std::string helperOutcome =
            outcomeOf([&] { SilentFetchSafety::validateEndpoint(testCase.endpoint, helpers); });
        const std::string redirectOutcome =
            outcomeOf([&] { SilentFetchSafety::validateEndpoint(testCase.endpoint, redirects); });
        const std::string name = testCase.pattern + " for " + testCase.endpoint;
        EXPECT_EQ(helperOutcome, testCase.judged ? helper : "passes") << name;
        EXPECT_EQ(redirectOutcome, testCase.judged ? redirect : "passes") << name;
        // Never less careful than Git.
        if (git.asksHelper) {
            EXPECT_EQ(helperOutcome, helper) << name << ": Git asks the helper";
        }
        if (git.followsRedirects) {
            EXPECT_EQ(redirectOutcome, redirect) << name << ": Git follows redirects";
        }
    }
    // A redirect setting that keeps redirects off, or one for a folder's remote, changes nothing.
    for (const std::string value : {"false", "No", "0"}) {
        const std::vector<Entry> off = {entry("http.https://example.com.followredirects", value)};
        EXPECT_EQ(outcomeOf([&] { SilentFetchSafety::validateEndpoint(https, off); }), "passes") << value;
    }
    const std::vector<Entry> on = {entry("http.https://example.com.followRedirects", "initial")};
    EXPECT_EQ(outcomeOf([&] { SilentFetchSafety::validateEndpoint("/srv/r.git", on); }), "passes");
}

// ---- every helper and setting Git applies, against Git's own choice --------------------------------

// URL patterns made of the pieces Git's URL matching tells apart: a scheme or none, in either letter
// case; an authority with or without a user, a port, an IPv6 literal, a wildcard or encoded bytes; a
// "?", "#" or "/" before an "@"; and a path or a query after it. None holds "=", which would end the
// key of Git's "-c".
std::vector<std::string> urlPatterns() {
    const std::vector<std::string> schemes = {"", "https://", "http://", "HTTPS://", "socks5://", "cert://"};
    const std::vector<std::string> authorities = {
        "",
        "example.com",
        "EXAMPLE.com.",
        "ex%61mple.com",
        "evil.com",
        "a.example.com",
        "*.example.com",
        "*.com",
        "127.0.0.1",
        "127.0.0.1:9",
        "alice@127.0.0.1:9",
        "bob@127.0.0.1",
        "[::1]",
        "[::1]:8080",
        "alice@example.com:8443",
        "example.com:0443",
        "proxy.example.com:3128",
        "evil.com?@example.com",
        "evil.com#@example.com",
        "evil.com/@example.com",
        "example.com?@evil.com",
        "127.0.0.1:9?@example.com",
        "evil.com%3f@example.com",
        "example.com%2f@evil.com",
        "a@b@example.com",
        "@evil.com",
    };
    const std::vector<std::string> rests = {"", "/r.git", "/team", "?@example.com", "#x"};
    std::set<std::string> patterns;
    for (const std::string& scheme : schemes) {
        for (const std::string& authority : authorities) {
            for (const std::string& rest : rests) {
                patterns.insert(scheme + authority + rest);
            }
        }
    }
    return {patterns.begin(), patterns.end()};
}

// The numbers that `tag` is followed by in `text`, one per line.
std::set<std::size_t> numbersAfter(const std::string& text, std::string_view tag) {
    std::set<std::size_t> numbers;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t found = line.find(tag); found != std::string::npos) {
            numbers.insert(std::stoul(line.substr(found + tag.size())));
        }
    }
    return numbers;
}

// The patterns whose credential helper Git asks, in "git credential fill", for the credential that
// `request` describes: each pattern's helper writes its number to standard error, and the general
// helper, last, answers, so that Git never prompts.
std::set<std::size_t> patternsGitAsks(const TemporaryRepository& repository,
                                      const std::vector<std::string>& patterns, const std::string& request) {
    std::vector<std::string> arguments = {"-c", "credential.helper="};
    for (std::size_t index = 0; index < patterns.size(); ++index) {
        arguments.push_back("-c");
        arguments.push_back("credential." + patterns[index] + ".helper=!echo pattern-asked-" +
                            std::to_string(index) + " >&2");
    }
    arguments.insert(
        arguments.end(),
        {"-c", "credential.helper=!f() { echo username=u; echo password=p; }; f", "credential", "fill"});
    const testing::ProcessResult fill = repository.tryGit(arguments, request + "\n");
    EXPECT_TRUE(fill.succeeded()) << request << ": " << fill.standardError;
    return numbersAfter(fill.standardError, "pattern-asked-");
}

// The patterns whose "http.<pattern>.*" settings Git applies to `endpoint`: each pattern sets a
// variable of its own, and Git lists every one that applies.
std::set<std::size_t> patternsGitAppliesTo(const TemporaryRepository& repository,
                                           const std::vector<std::string>& patterns,
                                           const std::string& endpoint) {
    std::vector<std::string> arguments;
    for (std::size_t index = 0; index < patterns.size(); ++index) {
        arguments.push_back("-c");
        arguments.push_back("http." + patterns[index] + ".pattern" + std::to_string(index) + "=1");
    }
    arguments.insert(arguments.end(), {"config", "--get-urlmatch", "http", endpoint});
    // Git answers 1 when no setting applies.
    return numbersAfter(repository.tryGit(arguments).standardOutput, "http.pattern");
}

// Git asks the credential helpers for the remote's URL, for the proxy it connects through and for a
// password-protected client certificate, and applies the HTTP settings of every pattern that matches the
// remote's URL. Each pair of pattern and URL is put to Git; wherever Git asks a pattern's helper or
// applies its setting, the rule judges it. (The rule may judge more: a pattern it cannot tell apart.)
TEST(SilentFetchSafetyTests, JudgesEveryPatternGitAppliesForTheEndpointItsProxyAndItsCertificate) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const std::string helper(SilentFetchSafety::credentialHelperReason);
    const std::string redirect(SilentFetchSafety::redirectPolicyReason);
    const std::vector<std::string> patterns = urlPatterns();
    const std::vector<std::string> endpoints = {
        "https://example.com/team/r.git", "http://example.com/r.git",         "https://EXAMPLE.com./r.git",
        "https://ex%61mple.com/r.git",    "https://a.example.com/r.git",      "https://evil.com/r.git",
        "https://evil.com/?@example.com", "https://evil.com?@example.com/r",  "https://evil.com#@example.com",
        "http://127.0.0.1:9/r.git",       "https://alice@example.com:8443/r", "http://[::1]:8080/r.git",
        "https://example.com.evil.com/r",
    };
    // As "http.proxy" or the environment names them: a proxy without a scheme is an HTTP one.
    const std::vector<std::string> proxies = {
        "http://alice@127.0.0.1:9",
        "127.0.0.1:9",
        "bob@127.0.0.1:9",
        "socks5://alice@example.com:1080",
        "https://proxy.example.com:3128",
        "HTTP://EXAMPLE.com.",
        "http://evil.com?@example.com",
    };
    // A remote that no pattern above names.
    const std::string elsewhere = "https://remote.invalid/r.git";
    const auto outcome = [](std::string_view endpoint, const std::vector<Entry>& entries) {
        return outcomeOf([&] { SilentFetchSafety::validateEndpoint(endpoint, entries); });
    };
    const auto helperFor = [](const std::string& pattern) {
        return entry("credential." + pattern + ".helper", "!prompt");
    };
    std::vector<std::string> unjudged;
    std::size_t pairs = 0;
    std::size_t asked = 0;
    for (const std::string& endpoint : endpoints) {
        ASSERT_EQ(outcome(endpoint, {}), "passes") << endpoint;
        const std::set<std::size_t> helpers = patternsGitAsks(repository, patterns, "url=" + endpoint);
        const std::set<std::size_t> settings = patternsGitAppliesTo(repository, patterns, endpoint);
        asked += helpers.size() + settings.size();
        for (std::size_t index = 0; index < patterns.size(); ++index) {
            const std::string& pattern = patterns[index];
            const std::string pair = pattern + " for " + endpoint;
            pairs += 2;
            if (helpers.contains(index) && outcome(endpoint, {helperFor(pattern)}) != helper) {
                unjudged.push_back("helper " + pair);
            }
            if (!settings.contains(index)) {
                continue;
            }
            if (outcome(endpoint, {entry("http." + pattern + ".followRedirects", "true")}) != redirect) {
                unjudged.push_back("redirect setting " + pair);
            }
            if (outcome(endpoint, {entry("http." + pattern + ".proxy", "http://proxy.invalid:3128"),
                                   helperFor("http://proxy.invalid:3128")}) != helper) {
                unjudged.push_back("proxy " + pair);
            }
            if (outcome(endpoint, {entry("http." + pattern + ".sslCertPasswordProtected", "true"),
                                   helperFor("cert://")}) != helper) {
                unjudged.push_back("certificate setting " + pair);
            }
        }
    }
    for (const std::string& proxy : proxies) {
        const std::string url = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
        const std::set<std::size_t> helpers = patternsGitAsks(repository, patterns, "url=" + url);
        asked += helpers.size();
        pairs += patterns.size();
        for (const std::size_t index : helpers) {
            if (outcome(elsewhere, {entry("http.proxy", proxy), helperFor(patterns[index])}) != helper) {
                unjudged.push_back("helper " + patterns[index] + " for proxy " + proxy);
            }
        }
    }
    // Git asks for a certificate with an empty host and user, and the certificate's path.
    const std::set<std::size_t> certificateHelpers =
        patternsGitAsks(repository, patterns, "protocol=cert\nhost=\npath=/srv/client.pem\nusername=\n");
    asked += certificateHelpers.size();
    pairs += patterns.size();
    for (const std::size_t index : certificateHelpers) {
        if (outcome(elsewhere,
                    {entry("http.sslCertPasswordProtected", "true"), helperFor(patterns[index])}) != helper) {
            unjudged.push_back("helper " + patterns[index] + " for the client certificate");
        }
    }
    // Git's choices were seen.
    EXPECT_GT(asked, endpoints.size() + proxies.size());
    std::ostringstream list;
    for (const std::string& pair : unjudged) {
        list << "\n  " << pair;
    }
    EXPECT_TRUE(unjudged.empty()) << unjudged.size() << " of " << pairs << " pairs unjudged:" << list.str();
}

// The proxies and certificates whose URLs bring in their helpers: a proxy set for every URL, for a
// pattern of the remote's URL or in the environment (not an empty one, nor one for another host), and a
// certificate that may be password-protected; none for a remote not fetched over HTTP. A helper for
// another host than the proxy's, or one that stays silent, passes.
TEST(SilentFetchSafetyTests, JudgesTheHelpersOfEveryProxyAndCertificateThatMayBeInForce) {
    const std::string https = "https://example.com/r.git";
    const Entry proxyHelper = entry("credential.http://proxy.example.org.helper", "!prompt");
    const Entry certificateHelper = entry("credential.cert://.helper", "!prompt");
    const auto environment = [](std::string_view name, std::string value) {
        return Entry{.key = std::string(name),
                     .value = std::move(value),
                     .scope = Entry::Scope::unknown,
                     .origin = std::string(AutomaticFetchEnvironment::origin)};
    };
    struct Case {
        std::string name;
        std::string endpoint;
        std::vector<Entry> entries;
        bool judged;
    };
    std::vector<Case> cases = {
        {"a proxy for every URL",
         https,
         {entry("http.proxy", "http://alice@proxy.example.org:3128"), proxyHelper},
         true},
        {"without a scheme or a user",
         https,
         {entry("http.proxy", "proxy.example.org:3128"), proxyHelper},
         true},
        {"for the remote's host",
         https,
         {entry("http.https://example.com.proxy", "proxy.example.org"), proxyHelper},
         true},
        {"for another host",
         https,
         {entry("http.https://other.org.proxy", "proxy.example.org"), proxyHelper},
         false},
        {"an empty proxy, which is none", https, {entry("http.proxy", ""), proxyHelper}, false},
        {"a SOCKS proxy, under its own scheme",
         https,
         {entry("http.proxy", "socks5://proxy.example.org"),
          entry("credential.socks5://proxy.example.org.helper", "!prompt")},
         true},
        {"a helper for another host",
         https,
         {entry("http.proxy", "http://proxy.example.org"),
          entry("credential.http://other.org.helper", "!prompt")},
         false},
        {"a helper that stays silent",
         https,
         {entry("http.proxy", "http://proxy.example.org"),
          entry("credential.http://proxy.example.org.helper", "store")},
         false},
        {"a remote over SSH",
         "ssh://example.com/r.git",
         {entry("http.proxy", "http://proxy.example.org"), proxyHelper},
         false},
        {"an empty proxy of the environment", https, {environment("all_proxy", ""), proxyHelper}, false},
        {"a certificate protected for every URL",
         https,
         {entry("http.sslCertPasswordProtected", "true"), certificateHelper},
         true},
        // Listed without a value: true.
        {"written without a value",
         https,
         {entry("http.sslcertpasswordprotected", ""), certificateHelper},
         true},
        {"for the remote's URL",
         https,
         {entry("http.https://example.com.sslCertPasswordProtected", "yes"), certificateHelper},
         true},
        {"for another host",
         https,
         {entry("http.https://other.org.sslCertPasswordProtected", "true"), certificateHelper},
         false},
        {"not protected", https, {entry("http.sslCertPasswordProtected", "False"), certificateHelper}, false},
        {"the proxy's certificate",
         https,
         {entry("http.proxySSLCertPasswordProtected", "1"), certificateHelper},
         true},
        {"a helper for another scheme",
         https,
         {entry("http.sslCertPasswordProtected", "true"),
          entry("credential.https://other.org.helper", "!prompt")},
         false},
    };
    for (const std::string_view name : AutomaticFetchEnvironment::proxyVariables) {
        cases.push_back(
            {std::string(name), https, {environment(name, "proxy.example.org:3128"), proxyHelper}, true});
    }
    for (const std::string_view name : AutomaticFetchEnvironment::certificateVariables) {
        // Set at all, even empty: protected.
        cases.push_back({std::string(name), https, {environment(name, ""), certificateHelper}, true});
    }
    for (const Case& testCase : cases) {
        EXPECT_EQ(
            outcomeOf([&] { SilentFetchSafety::validateEndpoint(testCase.endpoint, testCase.entries); }),
            testCase.judged ? std::string(SilentFetchSafety::credentialHelperReason) : "passes")
            << testCase.name;
    }
}

// ---- against a real repository and a local bare remote --------------------------------------------

struct RemoteRepository {
    TemporaryRepository repository;
    std::filesystem::path remotePath;
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<RepositorySession> session;
};

// A repository whose "main" tracks "main" of a bare remote at a path with spaces, added under `url`
// (given the remote's path).
RemoteRepository openWithRemote(const std::function<std::string(const std::filesystem::path&)>& url) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("README", "first\n", "First");
    const std::filesystem::path remotePath = repository.temporaryFolder() / "remote with spaces.git";
    repository.git({"init", "--quiet", "--bare", "--initial-branch=main", remotePath.string()});
    repository.git({"remote", "add", "origin", url(remotePath)});
    repository.git({"push", "--quiet", "--set-upstream", "origin", "main"});
    auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    auto session = openSessionOn(repository, executor);
    return RemoteRepository{.repository = std::move(repository),
                            .remotePath = remotePath,
                            .executor = executor,
                            .session = session};
}

std::string plainPath(const std::filesystem::path& path) {
    return path.string();
}

TEST(AutomaticFetchTargetSessionTests, ResolvesTheUpstreamRemoteWithItsVerifiedEndpoint) {
    auto fixture = openWithRemote(plainPath);
    const std::optional<AutomaticFetchContext> context = fixture.session->resolveAutomaticFetchContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->remote.rawValue(), "origin");
    EXPECT_EQ(context->localReference->rawValue(), "refs/heads/main");
    EXPECT_EQ(context->upstreamReference->rawValue(), "refs/heads/main");
    EXPECT_EQ(context->endpoint, fixture.remotePath.string());
    EXPECT_EQ(context->fetchRefspecs, std::vector<std::string>{"+refs/heads/*:refs/remotes/origin/*"});
    EXPECT_TRUE(context->automaticallyFollowTags);
    EXPECT_EQ(context->commonGitDirectoryURL.path(),
              std::filesystem::canonical(fixture.repository.gitDirectory()).string());

    // Nothing changed: an equal context. An unrelated setting: a new fingerprint.
    EXPECT_EQ(fixture.session->resolveAutomaticFetchContext(), context);
    fixture.repository.git({"config", "user.name", "Someone Else"});
    const auto changed = fixture.session->resolveAutomaticFetchContext();
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->configurationFingerprint, context->configurationFingerprint);

    fixture.repository.git({"config", "remote.origin.tagopt", "--no-tags"});
    EXPECT_FALSE(fixture.session->resolveAutomaticFetchContext()->automaticallyFollowTags);

    fixture.repository.git({"checkout", "--quiet", "--detach"});
    EXPECT_EQ(fixture.session->resolveAutomaticFetchContext(), std::nullopt);
}

// A file URL is handed to Git as written: percent-encoded, since a space is no part of a URL.
std::string encodedFileURL(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string())->text();
}

TEST(AutomaticFetchTargetSessionTests, KeepsFileURLsAndResolvesRelativePaths) {
    auto byURL = openWithRemote(encodedFileURL);
    EXPECT_EQ(byURL.session->resolveAutomaticFetchContext()->endpoint, encodedFileURL(byURL.remotePath));

    auto unencoded =
        openWithRemote([](const std::filesystem::path& path) { return "file://" + path.string(); });
    EXPECT_EQ(outcomeOf([&] { (void)unencoded.session->resolveAutomaticFetchContext(); }),
              AutomaticFetchSafety::unsupportedTransportReason);

    auto relative = openWithRemote([](const std::filesystem::path&) { return "../remote with spaces.git"; });
    EXPECT_EQ(relative.session->resolveAutomaticFetchContext()->endpoint, relative.remotePath.string());
}

TEST(AutomaticFetchTargetSessionTests, AppliesTheSilentRulesToTheEffectiveConfiguration) {
    auto fixture = openWithRemote(plainPath);
    const std::filesystem::path configuration = fixture.repository.gitDirectory() / "config";
    std::stringstream original;
    original << std::ifstream(configuration).rdbuf();

    const std::string ssh(SilentFetchSafety::commandSettingReason);
    const std::string transport(SilentFetchSafety::customTransportReason);
    const std::string proxy(SilentFetchSafety::proxyPolicyReason);
    const std::string partial(SilentFetchSafety::partialCloneReason);
    const std::string helper(SilentFetchSafety::credentialHelperReason);
    const std::string tags(SilentFetchSafety::tagPolicyReason);
    const std::string urls(SilentFetchSafety::fetchURLReason);
    const std::string rewritten(SilentFetchSafety::rewrittenAgainReason);
    const std::string mapping(AutomaticFetchSafety::unsupportedMappingReason);
    const std::string remote = fixture.remotePath.string();

    struct Case {
        std::vector<std::pair<std::string, std::string>> settings;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"core.sshCommand", ""}}, "passes"},
        {{{"core.sshCommand", "ssh -v"}}, ssh},
        {{{"ssh.variant", "plink"}}, ssh},
        {{{"core.gitProxy", "proxy-command"}}, ssh},
        {{{"remote.origin.proxy", ""}}, proxy},
        {{{"remote.origin.proxy", "http://proxy.invalid:3128"}}, transport},
        {{{"remote.origin.uploadpack", "upload-pack --strict"}}, transport},
        {{{"remote.origin.promisor", "FALSE"}}, "passes"},
        {{{"remote.origin.promisor", "off"}}, "passes"},
        {{{"remote.origin.promisor", ""}}, partial},
        {{{"remote.origin.promisor", "true"}}, partial},
        {{{"remote.origin.partialclonefilter", ""}}, "passes"},
        {{{"remote.origin.partialclonefilter", "blob:none"}}, partial},
        // Another remote's settings do not matter.
        {{{"remote.other.proxy", ""}}, "passes"},
        {{{"credential.helper", "store --file x"}}, "passes"},
        {{{"credential.helper", "libsecret"}}, "passes"},
        {{{"credential.helper", "  git-credential-cache --timeout=60\t"}}, "passes"},
        {{{"credential.helper", ""}}, "passes"},
        {{{"credential.helper", "/usr/lib/git-core/git-credential-libsecret"}}, helper},
        {{{"credential.helper", "!sh"}}, helper},
        {{{"credential.helper", "cache; x"}}, helper},
        {{{"credential.helper", "store --file $HOME/x"}}, helper},
        // Git never asks a helper for credentials to a folder, whatever URL the helper was set for.
        {{{"credential.https://example.com.helper", "!sh"}}, "passes"},
        {{{"remote.origin.tagopt", "--tags"}}, tags},
        {{{"remote.origin.fetch", "+refs/tags/*:refs/tags/*"}}, mapping},
        {{{"remote.origin.url", remote + "-second"}}, urls},
        // Git resolves "alias:" to the remote's folder; handed that folder, it would rewrite it again.
        {{{"remote.origin.url", "alias:"},
          {"url." + remote + ".insteadOf", "alias:"},
          {"url.file:///elsewhere.insteadOf", remote}},
         rewritten},
        {{{"url." + remote + ".insteadOf", remote}}, "passes"},
    };
    for (const Case& testCase : cases) {
        for (const auto& [key, value] : testCase.settings) {
            if (key == "remote.origin.url" && value == "alias:") {
                fixture.repository.git({"config", key, value});
            } else {
                fixture.repository.git({"config", "--add", key, value});
            }
        }
        EXPECT_EQ(outcomeOf([&] { (void)fixture.session->resolveAutomaticFetchContext(); }),
                  testCase.expected)
            << testCase.settings.front().first << "=" << testCase.settings.front().second;
        std::ofstream(configuration, std::ios::trunc) << original.str();
    }
}

TEST(AutomaticFetchTargetSessionTests, ClosingDuringTheConfigurationReadCancelsTheResolution) {
    auto fixture = openWithRemote(plainPath);
    fixture.executor->holdWhen([](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::automaticFetchConfiguration;
    });
    auto resolution =
        std::async(std::launch::async, [&] { return fixture.session->resolveAutomaticFetchContext(); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    fixture.session->close();
    fixture.executor->release();
    EXPECT_THROW(resolution.get(), CancellationError);
}

} // namespace automatic_fetch_target_tests
} // namespace vandrel
