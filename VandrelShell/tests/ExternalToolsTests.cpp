#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelShell/ExternalTools.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace vandrel {
namespace external_tools_tests {

using testing::fileURL;
using testing::TemporaryFolder;
using testing::TemporaryRepository;
using testing::writeScript;

// A tool that records, once it has run, its arguments (one per line), its working directory, where its
// standard output goes and what it read from standard input.
class RecordingTool {
public:
    RecordingTool() {
        const std::string record = (folder_.path() / "record").string();
        executable_ = writeScript(folder_.path() / "bin" / "record-tool",
                                  "output=$(readlink /proc/$$/fd/1)\n"
                                  "input=$(cat)\n"
                                  "{\n"
                                  "  for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done\n"
                                  "  printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
                                  "  printf 'stdout=%s\\n' \"$output\"\n"
                                  "  printf 'stdin=[%s]\\n' \"$input\"\n"
                                  "} > '" +
                                      record +
                                      ".partial' 2>&1\n"
                                      "mv '" +
                                      record + ".partial' '" + record + "'\n");
    }

    ExternalToolTemplate tool(std::vector<std::string> arguments) const {
        return ExternalToolTemplate{.id = UUID::random(),
                                    .name = "Recorder",
                                    .executableURL = fileURL(executable_).text(),
                                    .arguments = std::move(arguments)};
    }

    // The record's lines, once the tool has written it; the launcher itself never waits for the tool.
    std::vector<std::string> waitForRecord() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto record = folder_.path() / "record";
        while (!std::filesystem::exists(record)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the tool never ran";
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream stream(record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    const std::filesystem::path& executable() const { return executable_; }

private:
    TemporaryFolder folder_{"vandrel-shell-tool"};
    std::filesystem::path executable_;
};

TEST(ExternalToolsTests, OptionShapedFileNamesAndPlaceholderTextReachTheToolAsPlainArguments) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.writeFile("-rf", "x");
    repository.writeFile("{repository}", "x");
    repository.writeFile("two words.txt", "x");
    const std::string root = repository.path().string();
    struct Case {
        std::string_view file;
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"-rf", {"{fileName}", "{relativeFile}", "{file}"}, {"./-rf", "./-rf", root + "/-rf"}},
        // Text a placeholder puts in is never read again as a placeholder.
        {"{repository}", {"{fileName}", "--in={repository}"}, {"{repository}", "--in=" + root}},
        {"two words.txt", {"{relativeFile}", "'{fileName}'"}, {"two words.txt", "'two words.txt'"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.file);
        RecordingTool recorder;
        launchExternalTool(recorder.tool(entry.arguments), fileURL(repository.path() / entry.file),
                           fileURL(repository.path()));
        const std::vector<std::string> record = recorder.waitForRecord();
        ASSERT_GE(record.size(), entry.expected.size());
        EXPECT_EQ(std::vector<std::string>(record.begin(), record.begin() + entry.expected.size()),
                  entry.expected);
        EXPECT_EQ(record.size(), entry.expected.size() + 3);
    }
}

TEST(ExternalToolsTests, ToolRunsInTheRepositoryWithStreamsOnTheNullDevice) {
    TemporaryRepository repository = TemporaryRepository::create();
    RecordingTool recorder;
    launchExternalTool(recorder.tool({"{file}"}), fileURL(repository.path() / "outside" / ".." / "a.txt"),
                       fileURL(repository.path()));
    const std::vector<std::string> record = recorder.waitForRecord();
    EXPECT_EQ(record, (std::vector<std::string>{(repository.path() / "a.txt").string(),
                                                "cwd=" + repository.path().string(), "stdout=/dev/null",
                                                "stdin=[]"}));
}

TEST(ExternalToolsTests, RelativeFileOutsideTheRepositoryIsItsName) {
    TemporaryRepository repository = TemporaryRepository::create();
    TemporaryFolder elsewhere("vandrel-shell-elsewhere");
    RecordingTool recorder;
    launchExternalTool(recorder.tool({"{relativeFile}"}), fileURL(elsewhere.path() / "notes.md"),
                       fileURL(repository.path()));
    const std::vector<std::string> record = recorder.waitForRecord();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.front(), "notes.md");
}

TEST(ExternalToolsTests, RefusesInvalidTemplatesAndMissingExecutablesWithoutStartingAnything) {
    TemporaryFolder folder("vandrel-shell-refused");
    RecordingTool recorder;
    const auto notExecutable = folder.path() / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\n";

    ExternalToolTemplate unnamed = recorder.tool({"{file}"});
    unnamed.name = "  ";
    ExternalToolTemplate noPlaceholder = recorder.tool({"{fileName}"});
    ExternalToolTemplate plainFile = recorder.tool({"{file}"});
    plainFile.executableURL = fileURL(notExecutable).text();
    ExternalToolTemplate missing = recorder.tool({"{file}"});
    missing.executableURL = fileURL(folder.path() / "missing tool").text();

    struct Case {
        const ExternalToolTemplate* tool;
        ExternalToolLaunchError::Kind kind;
        std::string description;
    };
    const std::vector<Case> cases = {
        {&unnamed, ExternalToolLaunchError::Kind::invalid, "Enter a tool name."},
        {&noPlaceholder, ExternalToolLaunchError::Kind::invalid,
         "Add a {file}, {relativeFile}, or {repository} placeholder."},
        {&plainFile, ExternalToolLaunchError::Kind::executableUnavailable,
         "The CLI executable is unavailable: " + notExecutable.string()},
        {&missing, ExternalToolLaunchError::Kind::executableUnavailable,
         "The CLI executable is unavailable: " + (folder.path() / "missing tool").string()},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.description);
        try {
            launchExternalTool(*entry.tool, fileURL(folder.path() / "a"), fileURL(folder.path()));
            ADD_FAILURE() << "started the tool";
        } catch (const ExternalToolLaunchError& error) {
            EXPECT_EQ(error.kind(), entry.kind);
            EXPECT_EQ(error.errorDescription(), entry.description);
        }
    }
}

TEST(ExternalToolsTests, StoredListReadsWholeOrEmpty) {
    TemporaryFolder folder("vandrel-shell-templates");
    const auto defaults = UserDefaults::atFile(folder.path() / "settings.json");
    EXPECT_TRUE(readExternalToolTemplates(*defaults).empty());

    std::vector<ExternalToolTemplate> templates = {ExternalToolTemplate::makeCLITool(UUID::random()),
                                                   ExternalToolTemplate::makeCLITool(UUID::random()),
                                                   ExternalToolTemplate::makeCLITool(UUID::random())};
    templates[1].name = "";
    templates[2].arguments = {"--line", "  two  words  "};
    writeExternalToolTemplates(templates, *defaults);
    EXPECT_EQ(readExternalToolTemplates(*UserDefaults::atFile(folder.path() / "settings.json")), templates);

    templates.erase(templates.begin() + 1);
    writeExternalToolTemplates(templates, *defaults);
    EXPECT_EQ(readExternalToolTemplates(*defaults), templates);

    writeExternalToolTemplates({}, *defaults);
    EXPECT_EQ(defaults->string(externalToolTemplatesDefaultsKey), "[]");

    const std::string oneLacksArguments =
        R"([{"id":"6F1C2E1A-0B8B-4C57-9D6B-2B1A0D3C4E5F","name":"a","executableURL":"file:///bin/a","arguments":["{file}"]},)"
        R"({"id":"7F1C2E1A-0B8B-4C57-9D6B-2B1A0D3C4E5F","name":"b","executableURL":"file:///bin/b"}])";
    defaults->setString(externalToolTemplatesDefaultsKey, oneLacksArguments);
    EXPECT_TRUE(readExternalToolTemplates(*defaults).empty());
    EXPECT_EQ(defaults->string(externalToolTemplatesDefaultsKey), oneLacksArguments);
    defaults->setBoolean(externalToolTemplatesDefaultsKey, true);
    EXPECT_TRUE(readExternalToolTemplates(*defaults).empty());
}

TEST(ExternalToolsTests, RuntimeListComesFromTheRunsOwnDefaults) {
    TemporaryFolder folder("vandrel-shell-runtime-templates");
    const auto standard = UserDefaults::atFile(folder.path() / "standard.json");
    const auto suite = UserDefaults::atFile(folder.path() / "suite.json");
    writeExternalToolTemplates({ExternalToolTemplate::makeCLITool(UUID::random())}, *standard);
    const auto open = [&](const VandrelRuntimeDescriptor& runtime) -> std::shared_ptr<UserDefaults> {
        return runtime.isIsolated() ? suite : standard;
    };
    const VandrelRuntimeDescriptor isolated{VandrelRuntimeDescriptor::Isolated{
        .paths = VandrelIsolatedRuntimePaths::make(UUID::random(), fileURL(folder.path())),
        .admission = VandrelRepositoryAdmission::denyAll()}};

    EXPECT_EQ(
        runtimeExternalToolTemplates(VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Production{}}, open)
            .size(),
        1u);
    EXPECT_TRUE(runtimeExternalToolTemplates(isolated, open).empty());
    EXPECT_TRUE(runtimeExternalToolTemplates(isolated, [](const VandrelRuntimeDescriptor&) {
                    return std::shared_ptr<UserDefaults>();
                }).empty());
}

TEST(ExternalToolsTests, ArgumentTextDropsEmptyLinesAndKeepsSpaces) {
    const std::vector<std::string> arguments = externalToolArguments("\n--verbose\n\n  two  words  \n");
    EXPECT_EQ(arguments, (std::vector<std::string>{"--verbose", "  two  words  "}));
    EXPECT_EQ(externalToolArgumentsText(arguments), "--verbose\n  two  words  ");
    EXPECT_EQ(externalToolArguments("   "), std::vector<std::string>{"   "});
    EXPECT_TRUE(externalToolArguments("").empty());
}

} // namespace external_tools_tests
} // namespace vandrel
