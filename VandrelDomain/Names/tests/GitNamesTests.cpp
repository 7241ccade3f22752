/*
 * Feeds tables of texts to the `make` functions of the three name types, where an empty optional
 * means the text was refused. Branch and tag verdicts are then compared with those of an installed
 * `git`, so that one test needs the program in `/usr/bin` or `/bin`, while the rest run
 * in-process. The last test takes the names through JSON, where reading applies the same rules as
 * `make`.
 */
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/GitNames.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace git_names_tests {

TEST(GitNamesTests, ReferenceNameRules) {
    // Full reference names follow looser rules than the short names further down:
    // `refs/heads/a.lock` and `refs/heads/a b` pass here, while the branch table refuses `x.lock`
    // and `a b`. The NUL row passes its length of 14, because the bare literal would end after
    // `refs/heads/a` and the byte under test would be lost.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"refs/heads/main", true},
        {"refs/remotes/origin/main", true},
        {"refs/tags/release-2.0", true},
        {"refs/heads/a.lock", true},
        {"refs/heads/a b", true},
        {"refs/heads/main ", true},
        {"refs/heads/a~1^:?*[\\", true},
        {"refs/notes/x", false},
        {"HEAD", false},
        {"refs/heads", false},
        {"refs/heads/", false},
        {"refs/heads/x/", false},
        {"refs/heads/x.", false},
        {"refs/heads/a..b", false},
        {"refs/heads/a@{1}", false},
        {"refs/heads//x", false},
        {"refs/heads/.hidden", false},
        {"refs/heads/x/.y", false},
        {std::string("refs/heads/a\0b", 14), false},
        {"refs/heads/a\nb", false},
        {"refs/heads/a\rb", false},
        {"REFS/HEADS/main", false},
    };
    for (const auto& testCase : cases) {
        const auto name = GitReferenceName::make(testCase.text);
        EXPECT_EQ(name.has_value(), testCase.valid) << testCase.text;
        // An accepted name is kept byte for byte: `refs/heads/main ` must come back with its
        // trailing space.
        if (name) {
            EXPECT_EQ(name->rawValue(), testCase.text);
        }
    }
    // Only the `refs/heads/` prefix goes, so the slash inside `feature/x` stays. A tag reference
    // has no local branch name and gives an empty optional.
    EXPECT_EQ(GitReferenceName::make("refs/heads/feature/x")->localBranchName(), "feature/x");
    EXPECT_EQ(GitReferenceName::make("refs/tags/v1")->localBranchName(), std::nullopt);
}

TEST(GitNamesTests, RemoteNameRules) {
    // White space is refused at the ends but allowed inside, as in `a b`. The ends are judged by
    // Unicode, not just ASCII: the bytes E3 80 80 are U+3000 and C2 85 are U+0085. A carriage
    // return or NUL is refused even in the middle.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"origin", true},
        {"my-remote", true},
        {"team/origin", true},
        {"a..b", true},
        {"a b", true},
        {"", false},
        {"   ", false},
        {" origin", false},
        {"origin\n", false},
        {"origin\xE3\x80\x80", false},
        {"-origin", false},
        {"a\rb", false},
        {std::string("a\0b", 3), false},
        {"o\xC2\x85", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(GitRemoteName::make(testCase.text).has_value(), testCase.valid) << testCase.text;
    }
}

TEST(GitNamesTests, BranchAndTagNameRules) {
    // The two columns differ in one row: `HEAD` is refused as a branch but allowed as a tag. That
    // comparison is exact, so `head` and `HEADS` pass as both. Some rules apply to every piece
    // between slashes, which is why `x.lock/y` and `feature/.x` fail.
    const struct {
        std::string text;
        bool branch;
        bool tag;
    } cases[] = {
        {"main", true, true},         {"feature/x", true, true},   {"release-2", true, true},
        {"HEADS", true, true},        {"head", true, true},        {"@", true, true},
        {"HEAD", false, true},        {"release-2.0", true, true}, {"caf\xC3\xA9", true, true},
        {"-x", false, false},         {"a b", false, false},       {"a~1", false, false},
        {"a:b", false, false},        {"x.lock", false, false},    {"x.lock/y", false, false},
        {"feature/.x", false, false}, {"a//b", false, false},      {"a..b", false, false},
        {"", false, false},           {"a\tb", false, false},      {"a\x7F", false, false},
        {"a\\b", false, false},       {"a?", false, false},        {"a*", false, false},
        {"a[b", false, false},        {"a^", false, false},        {"a@{b", false, false},
        {"a.", false, false},         {"a/", false, false},        {"release-2.0.lock", false, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(GitBranchName::make(testCase.text).has_value(), testCase.branch) << testCase.text;
        EXPECT_EQ(GitTagName::make(testCase.text).has_value(), testCase.tag) << testCase.text;
    }
}

// Git's own validation agrees with the short-name rules, which are stricter only where the system
// refuses names that Git accepts (a leading "-", a branch called HEAD).
TEST(GitNamesTests, ShortNamesAgreeWithGitCheckRefFormat) {
    // A name added here must not hold a NUL byte, since each one becomes a command argument and
    // those end at the first NUL.
    const std::string names[] = {
        "main", "a/b",  "-x",   "HEAD",   "@",           "a@b",          "a@{b", "a..b",
        "a.",   ".a",   "a/.b", "a.lock", "a.lock/b",    "a.locked",     "a//b", "a/",
        "/a",   "a b",  "a\tb", "a\x7F",  "a\x01",       "a~",           "a^",   "a:",
        "a?",   "a*",   "a[",   "a\\b",   "caf\xC3\xA9", "\xE2\x9C\x93", "x{y}", "a#b",
        "a'b",  "a\"b", "a!b",  "a,b",    "a;b",         "a=b",
    };
    const testing::TemporaryFolder folder;
    for (const auto& name : names) {
        // Git's check wants at least one slash, so a bare `main` would be refused without a
        // prefix. The prefix also keeps `-x` from being read as an option.
        for (const std::string_view prefix : {"refs/heads/", "refs/tags/"}) {
            const auto result = testing::runProcess({"git", "check-ref-format", std::string(prefix) + name},
                                                    folder.path(), {"PATH=/usr/bin:/bin", "LC_ALL=C"});
            const bool gitAccepts = result.succeeded();
            // For `-x` Git accepts `refs/heads/-x`, but `stricter` is true, so `make` must refuse
            // it. For `HEAD` under `refs/tags/` it is false, so the verdict must equal Git's.
            const bool stricter = name.starts_with('-') || (name == "HEAD" && prefix == "refs/heads/");
            const bool ours = prefix == "refs/heads/" ? GitBranchName::make(name).has_value()
                                                      : GitTagName::make(name).has_value();
            EXPECT_EQ(ours, gitAccepts && !stricter) << prefix << name;
        }
    }
}

TEST(GitNamesTests, JSONFormIsABareStringValidatedOnReading) {
    EXPECT_EQ(encodeJSONText(*GitReferenceName::make("refs/heads/main")), R"("refs/heads/main")");
    EXPECT_EQ(decodeJSONText<GitReferenceName>(R"("refs/heads/main")"),
              GitReferenceName::make("refs/heads/main"));
    EXPECT_EQ(decodeJSONText<GitBranchName>(R"("main")"), GitBranchName::make("main"));
    EXPECT_EQ(decodeJSONText<GitRemoteName>(R"("origin")"), GitRemoteName::make("origin"));
    // The error kind separates a string that breaks the name rules from JSON of the wrong type and
    // from null.
    for (const auto& [text, kind] : std::vector<std::pair<std::string, DecodingError::Kind>>{
             {R"("main")", DecodingError::Kind::dataCorrupted},
             {R"("refs/heads/a..b")", DecodingError::Kind::dataCorrupted},
             {"7", DecodingError::Kind::typeMismatch},
             {"null", DecodingError::Kind::valueNotFound}}) {
        try {
            (void)decodeJSONText<GitReferenceName>(text);
            // Reached only when decoding did not throw. Unlike `FAIL`, this does not leave the
            // function, so the remaining texts still run.
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, kind) << text;
        }
    }
}

} // namespace git_names_tests
} // namespace vandrel
