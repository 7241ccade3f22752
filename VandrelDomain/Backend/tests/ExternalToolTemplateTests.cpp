/*
 * Checks how tool templates are validated, expanded into argument vectors, compared and stored as
 * JSON. The tests build their templates through one helper whose defaults pass validation once a
 * suitable argument is given, so each test changes just the field it is about. A second helper
 * runs the expansion for a file path against a shared repository folder. Paths are handled as
 * text, so none of the files or tools named here has to exist.
 */
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace external_tool_template_tests {

// The expected text in JSONFormHasFourRequiredKeys spells this identifier out, so the two must
// change together.
const UUID toolID = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// The default name and executable are valid; the arguments have no default because they decide
// whether the template passes.
ExternalToolTemplate tool(std::vector<std::string> arguments, std::string name = "Diff Tool",
                          std::string executableURL = "file:///usr/bin/meld") {
    return ExternalToolTemplate{.id = toolID,
                                .name = std::move(name),
                                .executableURL = std::move(executableURL),
                                .arguments = std::move(arguments)};
}

// The result is dereferenced unchecked, so a path must be one that FileURL accepts; the tests pass
// absolute paths.
FileURL url(std::string_view path) {
    return *FileURL::fromPath(path);
}

const FileURL repository = url("/work/app");

// Expands without validating first, which lets the tests pass argument lists that
// validationMessage() would reject, such as an empty one.
std::vector<std::string> expand(const std::vector<std::string>& arguments, std::string_view filePath,
                                const FileURL& repositoryURL = repository) {
    return tool(arguments).expandedArguments(url(filePath), repositoryURL);
}

TEST(ExternalToolTemplateTests, BlankNameIsReportedFirst) {
    EXPECT_EQ(tool({"{file}"}, " \n\t\r\n ").validationMessage(), "Enter a tool name.");
    // This template breaks all three rules at once, which pins the order: the name is reported
    // before the executable and the arguments.
    EXPECT_EQ(tool({}, "", "https://example.com/tool").validationMessage(), "Enter a tool name.");
    // Blanks around a name do not make it blank.
    EXPECT_EQ(tool({"{file}"}, " x ").validationMessage(), std::nullopt);
}

TEST(ExternalToolTemplateTests, ExecutableMustBeAFileURLWithAnAbsolutePath) {
    // Each entry misses in its own way: a scheme other than file, a file URL with a relative path,
    // an absolute path without a scheme, a bare name and an empty text. A plain path is therefore
    // refused even though it is absolute.
    for (const char* executable :
         {"https://example.com/tool", "file:relative/tool", "/usr/bin/meld", "meld", ""}) {
        EXPECT_EQ(tool({"{file}"}, "Tool", executable).validationMessage(),
                  "Choose an executable using an absolute path.")
            << executable;
    }
    EXPECT_EQ(tool({"{file}"}, "Tool", "file:///opt/My%20Tools/tool").validationMessage(), std::nullopt);
    // The path comes back decoded: "%20" in the URL is a blank in the file system path.
    EXPECT_EQ(tool({"{file}"}, "Tool", "file:///opt/My%20Tools/tool").executablePath(), "/opt/My Tools/tool");
    EXPECT_EQ(tool({"{file}"}, "Tool", "https://example.com/tool").executablePath(), std::nullopt);
}

TEST(ExternalToolTemplateTests, ArgumentsNeedAFileRelativeFileOrRepositoryPlaceholder) {
    // "{file" and "}" in neighbouring arguments form no placeholder, since each argument is
    // searched by itself, and "{File}" fails on letter case. {fileName} neither satisfies the rule
    // nor spoils a list that has another placeholder.
    const struct {
        std::vector<std::string> arguments;
        bool valid;
    } cases[] = {
        {{"--wait", "{fileName}"}, false},
        {{}, false},
        {{"{file", "}"}, false},
        {{"{File}"}, false},
        {{"--diff={file}"}, true},
        {{"-C", "{repository}"}, true},
        {{"{relativeFile}", "{fileName}"}, true},
    };
    for (const auto& testCase : cases) {
        const auto message = tool(testCase.arguments).validationMessage();
        if (testCase.valid) {
            EXPECT_EQ(message, std::nullopt);
        } else {
            EXPECT_EQ(message, "Add a {file}, {relativeFile}, or {repository} placeholder.");
        }
    }
}

TEST(ExternalToolTemplateTests, ExpandsEachPlaceholderInsideItsArgument) {
    // An argument with blanks stays one element: "{fileName} in {repository}" becomes "a.c in
    // /work/app" and is not split into words.
    EXPECT_EQ(expand({"--diff={file}", "--title", "{fileName} in {repository}", "{relativeFile}", "-n"},
                     "/work/app/src/a.c"),
              (std::vector<std::string>{"--diff=/work/app/src/a.c", "--title", "a.c in /work/app", "src/a.c",
                                        "-n"}));
    EXPECT_EQ(expand({"{file}{file}"}, "/work/app/a.c"),
              (std::vector<std::string>{"/work/app/a.c/work/app/a.c"}));
    // Braces that spell no known placeholder are passed on literally rather than dropped or
    // reported.
    EXPECT_EQ(expand({"{File}", "{file", "}", "{}"}, "/work/app/a.c"),
              (std::vector<std::string>{"{File}", "{file", "}", "{}"}));
    EXPECT_EQ(expand({}, "/work/app/a.c"), std::vector<std::string>{});
}

TEST(ExternalToolTemplateTests, RelativeFileFallsBackToTheLastPathComponent) {
    const std::vector<std::string> arguments = {"{relativeFile}", "{file}", "{repository}"};
    EXPECT_EQ(expand(arguments, "/elsewhere/a.c"),
              (std::vector<std::string>{"a.c", "/elsewhere/a.c", "/work/app"}));
    // The repository folder itself.
    EXPECT_EQ(expand(arguments, "/work/app"), (std::vector<std::string>{"app", "/work/app", "/work/app"}));
    // A sibling folder whose name begins with the repository folder's name is not below it.
    EXPECT_EQ(expand(arguments, "/work/apps/x"),
              (std::vector<std::string>{"x", "/work/apps/x", "/work/app"}));
    // A folder URL's trailing "/" is not part of its path.
    EXPECT_EQ(expand(arguments, "/work/app/src/", url("/work/app/")),
              (std::vector<std::string>{"src", "/work/app/src", "/work/app"}));
}

TEST(ExternalToolTemplateTests, DotComponentsAreResolvedExceptInTheFileName) {
    // "src/.." cancels out and "." disappears, leaving /work/app/lib/b.c; the relative path is
    // taken from that resolved path.
    EXPECT_EQ(expand({"{file}", "{fileName}", "{relativeFile}"}, "/work/app/src/../lib/./b.c"),
              (std::vector<std::string>{"/work/app/lib/b.c", "b.c", "lib/b.c"}));
    // The path resolves to the repository folder itself, which does not lie below the repository,
    // so {relativeFile} falls back to the last component as given, "..".
    EXPECT_EQ(expand({"{file}", "{fileName}", "{relativeFile}"}, "/work/app/src/.."),
              (std::vector<std::string>{"/work/app", "..", ".."}));
    // The repository path is resolved too before the comparison; as raw text,
    // "/work/other/../app/." would not be a prefix of /work/app/x.
    EXPECT_EQ(expand({"{repository}", "{relativeFile}"}, "/work/app/x", url("/work/other/../app/.")),
              (std::vector<std::string>{"/work/app", "x"}));
}

TEST(ExternalToolTemplateTests, FileNameThatLooksLikeAnOptionNeverStartsAnArgument) {
    // {file} needs no "./" because an absolute path begins with "/".
    EXPECT_EQ(expand({"{relativeFile}", "{fileName}", "{file}"}, "/work/app/-rf"),
              (std::vector<std::string>{"./-rf", "./-rf", "/work/app/-rf"}));
    // The first character of the whole relative path decides: "--help/x.c" gets the prefix, while
    // the file name "x.c" does not.
    EXPECT_EQ(expand({"{relativeFile}", "{fileName}"}, "/work/app/--help/x.c"),
              (std::vector<std::string>{"./--help/x.c", "x.c"}));
    // Behind other text it is no option, and stays as it is.
    EXPECT_EQ(expand({"--name={fileName}", "src/{fileName}", "{relativeFile}"}, "/work/app/src/-x"),
              (std::vector<std::string>{"--name=-x", "src/-x", "src/-x"}));
    // Outside the repository the fallback is a file name as well.
    EXPECT_EQ(expand({"{relativeFile}"}, "/elsewhere/--delete"), (std::vector<std::string>{"./--delete"}));
}

// In the last case below, "{file" matches nothing and stays, {fileName} turns into "name", and the
// final "}" is copied, which gives "{filename}".
TEST(ExternalToolTemplateTests, InsertedTextIsNotSearchedForPlaceholdersAgain) {
    // Files whose names are placeholders: what a placeholder puts in is passed on literally.
    EXPECT_EQ(expand({"{file}", "{fileName}", "{relativeFile}"}, "/work/app/{repository}"),
              (std::vector<std::string>{"/work/app/{repository}", "{repository}", "{repository}"}));
    EXPECT_EQ(expand({"{file}"}, "/work/app/{fileName}/{relativeFile}"),
              (std::vector<std::string>{"/work/app/{fileName}/{relativeFile}"}));
    // The repository path itself contains "{file}"; a second pass over the result would replace it
    // with the file's path.
    EXPECT_EQ(expand({"{repository}/{fileName}"}, "/work/{file}/a", url("/work/{file}")),
              (std::vector<std::string>{"/work/{file}/a"}));
    // A placeholder split around another one is not joined up by the replacement.
    EXPECT_EQ(expand({"{file{fileName}}"}, "/work/app/name"), (std::vector<std::string>{"{filename}"}));
}

TEST(ExternalToolTemplateTests, NewCLIToolOpensTheFileWithXdgOpen) {
    const auto cliTool = ExternalToolTemplate::makeCLITool(toolID);
    EXPECT_EQ(cliTool.id, toolID);
    EXPECT_EQ(cliTool.name, "CLI Tool");
    EXPECT_EQ(cliTool.executableURL, "file:///usr/bin/xdg-open");
    EXPECT_EQ(cliTool.executablePath(), "/usr/bin/xdg-open");
    EXPECT_EQ(cliTool.arguments, std::vector<std::string>{"{file}"});
    // The new entry passes validation unedited.
    EXPECT_EQ(cliTool.validationMessage(), std::nullopt);
}

TEST(ExternalToolTemplateTests, EqualityAndHashingCoverAllFourFields) {
    const auto base = tool({"{file}"});
    EXPECT_EQ(base, tool({"{file}"}));
    // Equal values must hash alike; unequal values may collide, so no test demands different
    // hashes.
    EXPECT_EQ(std::hash<ExternalToolTemplate>{}(base), std::hash<ExternalToolTemplate>{}(tool({"{file}"})));
    auto otherID = base;
    otherID.id = UUID{};
    EXPECT_NE(base, otherID);
    EXPECT_NE(base, tool({"{file}"}, "Other"));
    EXPECT_NE(base, tool({"{file}"}, "Diff Tool", "file:///usr/bin/kdiff3"));
    // An extra empty argument counts as a difference, as it would be a separate element of the
    // argument vector.
    EXPECT_NE(base, tool({"{file}", ""}));
    EXPECT_NE(base, tool({"{relativeFile}"}));
}

TEST(ExternalToolTemplateTests, JSONFormHasFourRequiredKeys) {
    const auto value = tool({"--diff", "{file}"});
    const std::string text = encodeJSONText(value);
    // The keys come out in alphabetical order, not in the order the struct declares its fields.
    EXPECT_EQ(text, R"({"arguments":["--diff","{file}"],"executableURL":"file:///usr/bin/meld",)"
                    R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Diff Tool"})");
    EXPECT_EQ(decodeJSONText<ExternalToolTemplate>(text), value);
    // The first three texts each lack a key, the fourth has a number where an argument must be a
    // string, and the fifth has an identifier that is no UUID.
    for (
        const char* broken : {
            R"({"executableURL":"file:///usr/bin/meld","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"T"})",
            R"({"arguments":[],"executableURL":"file:///usr/bin/meld","name":"T"})",
            R"({"arguments":[],"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"T"})",
            R"({"arguments":[1],"executableURL":"x","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"T"})",
            R"({"arguments":[],"executableURL":"x","id":"not-a-uuid","name":"T"})",
        }) {
        EXPECT_THROW((void)decodeJSONText<ExternalToolTemplate>(broken), DecodingError) << broken;
    }
}

TEST(ExternalToolTemplateTests, StoredListThatDoesNotDecodeReadsAsEmpty) {
    const std::vector<ExternalToolTemplate> list = {tool({"{file}"}),
                                                    ExternalToolTemplate::makeCLITool(UUID{})};
    EXPECT_EQ(externalToolTemplatesDefaultsKey, "externalTool.templates");
    // The round trip keeps the order of the templates as well as their contents.
    EXPECT_EQ(decodeExternalToolTemplateList(encodeJSONText(list)), list);
    // A stored empty list and the undecodable texts below give the same result, so a caller cannot
    // tell them apart.
    EXPECT_TRUE(decodeExternalToolTemplateList("[]").empty());
    EXPECT_TRUE(decodeExternalToolTemplateList("").empty());
    // This is valid JSON, but an object instead of an array.
    EXPECT_TRUE(decodeExternalToolTemplateList("{}").empty());
    // One template without "arguments" spoils the whole list.
    EXPECT_TRUE(
        decodeExternalToolTemplateList(
            R"([{"arguments":[],"executableURL":"x","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"A"},)"
            R"({"executableURL":"x","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"B"}])")
            .empty());
}

TEST(ExternalToolTemplateTests, StandardizedPathsResolveDotsAndDropTheTrailingSlash) {
    // The two expected texts differ where the path ends in dots: "/a/b/." standardizes to "/a/b",
    // yet its last component is ".". At the root, ".." has nothing to remove and leaves "/".
    // Doubled slashes count as one, both inside a path and at its end.
    const struct {
        std::string path;
        std::string standardized;
        std::string lastComponent;
    } cases[] = {
        {"/", "/", "/"},         {"/a/./b/../c/", "/a/c", "c"}, {"/..", "/", ".."},
        {"/a/b/.", "/a/b", "."}, {"/a//b", "/a/b", "b"},        {"/a/b//", "/a/b", "b"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(standardizedPath(url(testCase.path)), testCase.standardized) << testCase.path;
        EXPECT_EQ(lastPathComponent(url(testCase.path)), testCase.lastComponent) << testCase.path;
    }
}

} // namespace external_tool_template_tests
} // namespace vandrel
