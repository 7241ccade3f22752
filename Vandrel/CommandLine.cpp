#include "Vandrel/CommandLine.hpp"

#include <filesystem>
#include <system_error>

namespace vandrel {

namespace {

constexpr std::string_view helpText = "Usage: vandrel [FOLDER...]\n"
                                      "Opens the repository library, or a window for each Git repository "
                                      "FOLDER named instead.\n"
                                      "\n"
                                      "  --help     show this help and exit\n"
                                      "  --version  show the version and exit\n"
                                      "  --         end the options: every argument after it is a FOLDER\n";

} // namespace

CommandLine CommandLine::parse(std::span<const char* const> arguments) {
    CommandLine parsed;
    bool optionsEnded = false;
    for (const char* given : arguments) {
        const std::string_view argument = given == nullptr ? std::string_view() : std::string_view(given);
        if (optionsEnded || !argument.starts_with('-')) {
            parsed.repositoryPaths.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            return CommandLine{.action = Action::showHelp, .repositoryPaths = {}, .refusedArgument = {}};
        } else if (argument == "--version") {
            return CommandLine{.action = Action::showVersion, .repositoryPaths = {}, .refusedArgument = {}};
        } else {
            return CommandLine{
                .action = Action::refuse, .repositoryPaths = {}, .refusedArgument = std::string(argument)};
        }
    }
    return parsed;
}

std::string repositoryFolder(const std::string& namedFolder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path given(namedFolder);
    if (!given.is_absolute() || !fs::is_directory(given, error)) {
        return namedFolder;
    }
    for (fs::path folder = given;; folder = folder.parent_path()) {
        // A ".git" folder, or the ".git" file of a linked working tree or a submodule.
        if (fs::exists(folder / ".git", error)) {
            return folder == given ? namedFolder : folder.string();
        }
        if (folder == folder.parent_path()) {
            return namedFolder;
        }
    }
}

std::string commandLineHelp() {
    return std::string(helpText);
}

std::string commandLineVersion() {
    return "Vandrel " VANDREL_VERSION "\n";
}

std::string commandLineRefusal(std::string_view argument) {
    return "vandrel: unknown option \"" + std::string(argument) + "\" (vandrel --help lists the options)\n";
}

} // namespace vandrel
