/*
 * Checks how an ignore rule and a selected path become one ".gitignore" line, and the values that
 * describe a planned or finished change. The line is tested twice: as exact text against a table,
 * then by writing it into a temporary repository and asking Git which files it reaches. A path
 * that cannot be expressed safely in a line must yield nothing from any of the rule functions
 * tried. The remaining tests cover finding a line already present in a file's contents, equality,
 * JSON forms and the warnings that follow Git's answer.
 */
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/WorkingTree/IgnoreRule.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace ignore_rule_tests {

using Kind = DecodingError::Kind;
using testing::TemporaryRepository;

// Builds the path from raw bytes, which lets the tests pass text that is not valid UTF-8.
RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// Names the rule in failure messages by its JSON form.
std::string describe(const IgnoreRule& rule) {
    return encodeJSONText(rule);
}

TEST(IgnoreRuleTests, BuildsTheExactLineForEachScope) {
    // No line means that the rule does not apply to the path. A leading slash ties a file or
    // folder line to the directory of the ignore file, a trailing slash limits it to directories,
    // and an extension line has neither, so it applies at any depth. Special bytes get a
    // backslash: "my notes/#1 plan!.md" has two spaces, a "#" and a "!", hence four backslashes,
    // while slashes and dots are copied.
    const struct {
        std::string selected;
        IgnoreRule rule;
        std::optional<std::string> line;
    } cases[] = {
        {"src/main.c", IgnoreRule::file(), "/src/main.c"},
        {"src/main.c", IgnoreRule::fileExtension(), "*.c"},
        {"src/main.c", IgnoreRule::folder(path("src")), "/src/"},
        {"a/b/c.txt", IgnoreRule::folder(path("a")), "/a/"},
        {"a/b/c.txt", IgnoreRule::folder(path("a/b")), "/a/b/"},
        {"my notes/#1 plan!.md", IgnoreRule::file(), R"(/my\ notes/\#1\ plan\!.md)"},
        {"data/x[1].csv", IgnoreRule::folder(path("data")), "/data/"},
        {"data/x[1].csv", IgnoreRule::file(), R"(/data/x\[1\].csv)"},
        {"build/out.tar.gz", IgnoreRule::fileExtension(), "*.gz"},
        {"Makefile", IgnoreRule::fileExtension(), std::nullopt},
        {"Makefile", IgnoreRule::folder(path("Makefile")), std::nullopt},
        {"Makefile", IgnoreRule::folder(path("")), std::nullopt},
        {"a/b.txt", IgnoreRule::folder(path("a/b.txt")), std::nullopt},
        {"a/b.txt", IgnoreRule::folder(path("b")), std::nullopt},
        // A folder that is not a whole leading run of components is no ancestor.
        {"ab/c.txt", IgnoreRule::folder(path("a")), std::nullopt},
        {"a/b/c.txt", IgnoreRule::folder(path("a/")), std::nullopt},
        {"a/b/c.txt", IgnoreRule::folder(path("b")), std::nullopt},
        // All eight special bytes, wherever they stand; UTF-8 letters are copied as they are.
        {R"(\*?[]#! .x)", IgnoreRule::file(), R"(/\\\*\?\[\]\#\!\ .x)"},
        {"café.txt", IgnoreRule::file(), "/café.txt"},
        {"x ", IgnoreRule::file(), R"(/x\ )"},
        {"#x", IgnoreRule::file(), R"(/\#x)"},
        {"!x", IgnoreRule::file(), R"(/\!x)"},
        {"d ir/f", IgnoreRule::folder(path("d ir")), R"(/d\ ir/)"},
        {"notes.[old]", IgnoreRule::fileExtension(), R"(*.\[old\])"},
        {"..x", IgnoreRule::fileExtension(), "*.x"},
        {".env", IgnoreRule::fileExtension(), std::nullopt},
        {"notes.", IgnoreRule::fileExtension(), std::nullopt},
        {"README", IgnoreRule::fileExtension(), std::nullopt},
        // Only the last component's extension counts.
        {"v1.2/README", IgnoreRule::fileExtension(), std::nullopt},
        {".gitignore", IgnoreRule::file(), "/.gitignore"},
        {"a/.github/x.yml", IgnoreRule::folder(path("a/.github")), "/a/.github/"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.rule.pattern(path(testCase.selected)), testCase.line)
            << "'" << testCase.selected << "' " << describe(testCase.rule);
    }
}

TEST(IgnoreRuleTests, RefusedPathsGiveNoLineTextFolderOrExtension) {
    // The groups are an empty path, broken UTF-8, control bytes, paths with empty, "." or ".."
    // components, and paths with a ".git" component. \xFF can never occur in UTF-8, and \xC3 needs
    // a continuation byte that "(" is not. The NUL case passes its length of 7, since a string
    // built from the literal alone would end after "a".
    const std::string refused[] = {
        "",
        "a\xFF.txt",
        "\xC3(.txt",
        "a\tb.txt",
        "a\x7F.txt",
        "a\rb.txt",
        std::string("a\0b.txt", 7),
        "/a.txt",
        "a/",
        "a//b.txt",
        "./a.txt",
        "a/./b.txt",
        "a/../b.txt",
        "..",
        ".git",
        ".git/config",
        "sub/.GIT/x.txt",
        "sub/.Git",
        "x/.gIt/y.txt",
    };
    for (const auto& bytes : refused) {
        const auto selected = path(bytes);
        EXPECT_EQ(IgnoreRule::validatedPath(selected), std::nullopt) << "'" << bytes << "'";
        EXPECT_TRUE(IgnoreRule::folderChoices(selected).empty()) << "'" << bytes << "'";
        EXPECT_EQ(IgnoreRule::fileExtension(selected), std::nullopt) << "'" << bytes << "'";
        // "a" and "sub" are leading folders of several refused paths, such as "a//b.txt" and
        // "sub/.GIT/x.txt". For those, the refusal cannot be put down to a folder that is no
        // ancestor.
        for (const auto& rule : {IgnoreRule::file(), IgnoreRule::fileExtension(),
                                 IgnoreRule::folder(path("a")), IgnoreRule::folder(path("sub"))}) {
            EXPECT_EQ(rule.pattern(selected), std::nullopt) << "'" << bytes << "' " << describe(rule);
        }
    }

    // Only a component that is exactly ".git" in some letter case is refused.
    for (const std::string accepted : {".gitignore", "a/.github/x.yml", ".gitx/y", "a.git/b", "x/git"}) {
        // An accepted path comes back as its unchanged text, with no escaping yet.
        EXPECT_EQ(IgnoreRule::validatedPath(path(accepted)), accepted);
    }
}

TEST(IgnoreRuleTests, FolderChoicesRunFromTheParentUpToTheTop) {
    // The file's own name is never offered, and the nearest folder comes first: "a/b/c/d.txt"
    // gives "a/b/c", then "a/b", then "a".
    EXPECT_EQ(IgnoreRule::folderChoices(path("a/b/c/d.txt")),
              (std::vector<RepositoryPath>{path("a/b/c"), path("a/b"), path("a")}));
    // Choices are plain paths; spaces and "#" are escaped only when pattern() builds the line.
    EXPECT_EQ(IgnoreRule::folderChoices(path("a b/#c/d")),
              (std::vector<RepositoryPath>{path("a b/#c"), path("a b")}));
    // A file at the top has no folder to ignore, so the list is empty.
    EXPECT_TRUE(IgnoreRule::folderChoices(path("top.txt")).empty());
}

TEST(IgnoreRuleTests, FileExtensionIsTheTextAfterTheLastDotOfTheName) {
    // A dot that starts the name does not begin an extension, so ".env" has none. In "..x" the
    // last dot is the second byte, which leaves "x". Nothing after the dot, as in "notes.", counts
    // as no extension, and the dot in "a.b/c" belongs to the folder.
    const struct {
        std::string selected;
        std::optional<std::string> extension;
    } cases[] = {
        {"archive.tar.gz", "gz"}, {"src/main.c", "c"},      {"..x", "x"},
        {".env", std::nullopt},   {"notes.", std::nullopt}, {"README", std::nullopt},
        {"a.b/c", std::nullopt},  {"a/b.ü", "ü"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(IgnoreRule::fileExtension(path(testCase.selected)), testCase.extension)
            << testCase.selected;
    }
}

// Git itself decides whether a line does what it was built for: in a repository whose ".gitignore" holds
// only that line, the line must ignore the intended files and none of the names that a wildcard, a
// bracket, a comment marker, a negation or a trimmed trailing space would let it reach.
TEST(IgnoreRuleTests, GitIgnoresExactlyTheChosenFilesAndNotTheirLookAlikes) {
    // notIgnored holds the names a faulty line would reach. Without its backslash, "/a*b" would
    // also ignore "axb"; without the leading slash, the line would also ignore "sub/a*b"; and an
    // unescaped "[1]" would match the single character "1", as in "x1.csv".
    const struct {
        std::string selected;
        IgnoreRule rule;
        std::vector<std::string> alsoIgnored;
        std::vector<std::string> notIgnored;
    } cases[] = {
        {"a*b", IgnoreRule::file(), {}, {"axb", "ab", "a*bc", "sub/a*b"}},
        {"a?b", IgnoreRule::file(), {}, {"axb", "a??b"}},
        {"x[1].csv", IgnoreRule::file(), {}, {"x1.csv", "x[1].csvx"}},
        {"x[!a].csv", IgnoreRule::file(), {}, {"xb.csv", "x!.csv"}},
        {"my notes/#1 plan!.md", IgnoreRule::file(), {}, {"my notes/#1 plan.md", "my notes/1 plan!.md"}},
        {"#lead", IgnoreRule::file(), {}, {"lead", "x#lead"}},
        {"!bang", IgnoreRule::file(), {}, {"bang"}},
        {"trail ", IgnoreRule::file(), {}, {"trail", "trail  "}},
        {"two  spaces", IgnoreRule::file(), {}, {"two spaces"}},
        {"back\\slash", IgnoreRule::file(), {}, {"backslash", "back"}},
        {"café.txt", IgnoreRule::file(), {}, {"cafe.txt"}},
        {"data[1]/file.txt", IgnoreRule::folder(path("data[1]")), {"data[1]/other"}, {"data1/file.txt"}},
        {"d*/x", IgnoreRule::folder(path("d*")), {"d*/y"}, {"dd/x", "d/x"}},
        {"sp ace/x", IgnoreRule::folder(path("sp ace")), {}, {"sp/x", "space/x"}},
        {"# top/!sub/x",
         IgnoreRule::folder(path("# top/!sub")),
         {"# top/!sub/y"},
         {"# top/x", "# top/sub/x"}},
        {"notes.[old]",
         IgnoreRule::fileExtension(),
         {"deep/other.[old]"},
         {"notes.o", "notes.old", "notes.[old]x"}},
        {"a.b*", IgnoreRule::fileExtension(), {"c.b*"}, {"a.bc", "a.b"}},
        {"a.!x", IgnoreRule::fileExtension(), {"sub/b.!x"}, {"a.x"}},
    };

    // One repository serves all cases. Files from earlier rounds stay, but ".gitignore" is
    // rewritten each time, so lines from earlier rounds no longer apply.
    auto repository = TemporaryRepository::create();
    for (const auto& testCase : cases) {
        const auto line = testCase.rule.pattern(path(testCase.selected));
        // Must stop the test, because the line is dereferenced next.
        ASSERT_TRUE(line.has_value()) << testCase.selected;
        repository.writeFile(".gitignore", *line + "\n");
        // The selected file itself always has to be ignored, whatever else the rule covers.
        std::vector<std::string> ignored{testCase.selected};
        ignored.insert(ignored.end(), testCase.alsoIgnored.begin(), testCase.alsoIgnored.end());
        for (const auto& file : ignored) {
            repository.writeFile(file, "x");
        }
        for (const auto& file : testCase.notIgnored) {
            repository.writeFile(file, "x");
        }

        // Asks about one path per call, so the exit code belongs to that path alone. With -z the
        // name is read and printed as raw bytes ended by NUL; otherwise Git would quote unusual
        // names in its output. --no-index keeps the index out of the answer, and -v reports which
        // line matched.
        const auto check = [&](const std::string& file) {
            return repository.tryGit({"check-ignore", "--no-index", "-v", "-z", "--stdin"},
                                     file + std::string(1, '\0'));
        };
        for (const auto& file : ignored) {
            // Comparing the whole record proves that this very line ignored the file, not a rule
            // from another exclude file.
            const auto result = check(file);
            // Source, line number, pattern and path, each ended by NUL.
            EXPECT_EQ(result.standardOutput, ".gitignore" + std::string(1, '\0') + "1" +
                                                 std::string(1, '\0') + *line + std::string(1, '\0') + file +
                                                 std::string(1, '\0'))
                << "line '" << *line << "' should ignore '" << file << "': " << result.standardError;
        }
        for (const auto& file : testCase.notIgnored) {
            const auto result = check(file);
            // Git exits with 1 when no given path is ignored and with 128 on a fatal error, so
            // asking for exactly 1 also keeps a failed call from passing as "not ignored".
            EXPECT_EQ(result.exitCode, 1) << "line '" << *line << "' should not ignore '" << file
                                          << "': " << result.standardOutput << result.standardError;
        }
    }
}

TEST(IgnorePreviewTests, ContentsHoldLineComparesWholeLinesAfterOneCarriageReturn) {
    const struct {
        std::string contents;
        bool holds;
    } cases[] = {
        {"/a\\ b\n", true},   {"/a\\ b", true},           {"x\r\n/a\\ b\r\ny\n", true},
        {"/a\\ b\r", true},   {"/a\\ b\r\r\n", false},    {"/a\\ b \n", false},
        {" /a\\ b\n", false}, {"/a\\ bc\n/a\\\n", false}, {"/A\\ B\n", false},
        {"", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(IgnorePreview::contentsHoldLine(testCase.contents, "/a\\ b"), testCase.holds)
            << testCase.contents;
    }
}

// Returns equal values on every call and fills the optional file version, which the equality test
// below relies on.
IgnorePreview preview() {
    return IgnorePreview{.path = path("logs/build.log"),
                         .rule = IgnoreRule::folder(path("logs")),
                         .destination = IgnoreDestination::local,
                         .pattern = "/logs/",
                         .destinationURL = FileURL::fromPath("/home/ada/widgets/.git/info/exclude").value(),
                         .alreadyPresent = false,
                         .token = IgnorePreviewToken{
                             .canonicalRepositoryPath = "/home/ada/widgets",
                             .destinationVersion = ConflictFileVersion{.device = 66306,
                                                                       .inode = 1234,
                                                                       .mode = 0100644,
                                                                       .modificationSeconds = 1700000000,
                                                                       .modificationNanoseconds = 5,
                                                                       .changeSeconds = 1700000001,
                                                                       .changeNanoseconds = 6,
                                                                       .checksum = "ab12"}}};
}

TEST(IgnorePreviewTests, EveryFieldTakesPartInEqualityAndHashing) {
    const auto base = preview();
    // Nine copies, each changed in one place: six fields of the preview, then the token's
    // repository path, its version's checksum, and the presence of that version.
    std::vector<IgnorePreview> variants(9, base);
    variants[0].path = path("logs/other.log");
    variants[1].rule = IgnoreRule::file();
    variants[2].destination = IgnoreDestination::shared;
    variants[3].pattern = "/logs";
    variants[4].destinationURL = FileURL::fromPath("/home/ada/widgets/.gitignore").value();
    variants[5].alreadyPresent = true;
    variants[6].token.canonicalRepositoryPath = "/home/ada/other";
    variants[7].token.destinationVersion->checksum = "ab13";
    variants[8].token.destinationVersion.reset();
    // Checks the variants against one another too: base and nine distinct variants must give ten
    // entries, so two that compared equal would lower the count.
    std::unordered_set<IgnorePreview> set{base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base) << encodeJSONText(variant);
        set.insert(variant);
    }
    EXPECT_EQ(set.size(), variants.size() + 1);
    // The second preview is built anew, so equal hashes must come from equal contents and not from
    // a shared object.
    EXPECT_EQ(std::hash<IgnorePreview>{}(preview()), std::hash<IgnorePreview>{}(base));

    // Folder rules differ by their bytes alone.
    EXPECT_NE(IgnoreRule::folder(path("a")), IgnoreRule::folder(path("A")));
    EXPECT_NE(IgnoreRule::file(), IgnoreRule::fileExtension());
}

TEST(IgnorePreviewTests, JSONFormRoundTripsWithCaseObjectsAndOmittedOptionals) {
    EXPECT_EQ(encodeJSONText(IgnoreRule::file()), R"({"file":{}})");
    EXPECT_EQ(encodeJSONText(IgnoreRule::fileExtension()), R"({"fileExtension":{}})");
    // A folder is written as byte values, 97 being "a", so a path that is not valid UTF-8 can
    // still be represented.
    EXPECT_EQ(encodeJSONText(IgnoreRule::folder(path("a"))), R"({"folder":{"_0":{"bytes":[97]}}})");
    EXPECT_EQ(encodeJSONText(IgnorePreviewToken{.canonicalRepositoryPath = "/r", .destinationVersion = {}}),
              R"({"canonicalRepositoryPath":"/r"})");

    const auto value = preview();
    const auto json = parseJSONText(encodeJSONText(value));
    for (const char* key :
         {"path", "rule", "destination", "pattern", "destinationURL", "alreadyPresent", "token"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
    // Together with the key checks above, the count rules out additional keys.
    EXPECT_EQ(json.size(), 7U);
    EXPECT_EQ(json["destination"], "local");
    EXPECT_EQ(decodeJSONText<IgnorePreview>(encodeJSONText(value)), value);

    expectRawValues<IgnoreDestination>(
        {{IgnoreDestination::shared, "shared"}, {IgnoreDestination::local, "local"}});
    // A rule must name exactly one case, so no key and two keys fail with the same description.
    expectDecodingFails<IgnoreRule>("{}", Kind::typeMismatch, invalidNumberOfKeysDescription);
    expectDecodingFails<IgnoreRule>(R"({"file":{},"fileExtension":{}})", Kind::typeMismatch,
                                    invalidNumberOfKeysDescription);
    // The repository path is the required part of the token; the version may be missing, as the
    // shorter form above shows.
    expectDecodingFails<IgnorePreviewToken>("{}", Kind::keyNotFound);
}

TEST(IgnoreResultTests, WarningFollowsGitsAnswer) {
    // The first argument is Git's answer, absent when it could not be obtained; the second says
    // whether a line was added. Here Git confirms the rule, so there is no warning.
    EXPECT_EQ(IgnoreResult::make(true, true),
              (IgnoreResult{.isIgnored = true, .didAppend = true, .warning = std::nullopt}));
    EXPECT_EQ(
        IgnoreResult::make(false, false).warning,
        "The rule is saved, but Git still does not ignore this file. Another ignore rule may override it, "
        "or the file may now be tracked. Review existing rules before changing anything else.");
    // An absent answer is not treated as "not ignored": it gets a text of its own, which asks for
    // a refresh and advises against adding the rule twice.
    EXPECT_EQ(
        IgnoreResult::make(std::nullopt, true).warning,
        "The rule is saved, but Git could not verify its effect. Refresh the working copy to check it; do "
        "not add the rule again.");

    // With no warning, its key is left out altogether.
    EXPECT_EQ(encodeJSONText(IgnoreResult::make(true, false)), R"({"didAppend":false,"isIgnored":true})");
    const auto unverified = IgnoreResult::make(std::nullopt, true);
    EXPECT_EQ(parseJSONText(encodeJSONText(unverified)).contains("isIgnored"), false);
    EXPECT_EQ(decodeJSONText<IgnoreResult>(encodeJSONText(unverified)), unverified);
    // Explicit nulls are read as absent values, so this equals a result whose effect is unverified
    // and that carries no warning. Decoding takes the warning as given and does not derive it
    // again.
    EXPECT_EQ(decodeJSONText<IgnoreResult>(R"({"didAppend":true,"isIgnored":null,"warning":null})"),
              (IgnoreResult{.isIgnored = std::nullopt, .didAppend = true, .warning = std::nullopt}));
}

} // namespace ignore_rule_tests
} // namespace vandrel
