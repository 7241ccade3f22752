/*
 * Turns the program's arguments into an action with a list of folders, sorts those folders into
 * repositories to open and folders to refuse, and builds the texts for standard output and
 * standard error. Parsing looks only at the spelling of the arguments; the disk and Git are
 * consulted later, by the sorting. For each folder, the sorting asks the given finder for the top
 * of its working tree, then spells that top the way the folder was named where it can.
 */
#include "Vandrel/CommandLine.hpp"

#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vandrel {

namespace {

constexpr std::string_view helpText = "Usage: vandrel [FOLDER...]\n"
                                      "Opens the windows open when Vandrel last ended (the repository "
                                      "library at first),\n"
                                      "or a window for each Git repository FOLDER named instead.\n"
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
        // The flag is tested first, so a second "--" is a folder. An empty or null argument also
        // lands here, as an empty path, while a lone "-" counts as an option and is refused.
        if (optionsEnded || !argument.starts_with('-')) {
            parsed.repositoryPaths.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            // The first deciding option wins and drops the folders collected so far: "a --help
            // --bad" shows the help, "--bad --help" is refused.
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

namespace {

// Without a final "/": a folder named with one and without are the same folder.
std::filesystem::path withoutFinalSeparator(std::filesystem::path folder) {
    folder = folder.lexically_normal();
    // "/a/b/" has no filename and becomes "/a/b"; "/" has none either but is the root, so it
    // stays.
    return folder.has_filename() || folder == folder.root_path() ? folder : folder.parent_path();
}

// The named folder or the one of its parents that is Git's top, as named; Git's own path when the named
// path does not lead through it.
std::string topAsNamed(const std::filesystem::path& named, const std::filesystem::path& top) {
    std::error_code error;
    for (std::filesystem::path folder = named;; folder = folder.parent_path()) {
        // Compares the files themselves, following links: with /home/u/link leading to the top
        // /srv/repo, /home/u/link/src fails, then /home/u/link matches and is returned. An error
        // counts as no match, and the walk goes on upwards.
        if (std::filesystem::equivalent(folder, top, error)) {
            return folder.string();
        }
        // The root is its own parent, which ends the walk.
        if (folder == folder.parent_path()) {
            return top.string();
        }
    }
}

// The folder a named folder opens; nothing when it is refused.
std::optional<std::string> folderToOpen(const std::string& named,
                                        const VandrelDependencies::FindWorkingTreeTop& findTop) {
    std::error_code error;
    if (!std::filesystem::is_directory(named, error)) {
        return std::nullopt;
    }
    const std::filesystem::path folder = withoutFinalSeparator(named);
    const std::optional<FileURL> url = FileURL::fromPath(folder.string());
    if (!findTop || !url) {
        return folder.string();
    }
    std::optional<FileURL> top;
    try {
        // A throw means Git gave no answer; an empty result means the folder lies outside any
        // repository.
        top = findTop(*url, {});
    } catch (...) {
        // Its window is to say what is wrong; a folder that Open Repository… refuses would join the
        // library as a repository it is not.
        if (!isGitRepositoryRoot(standardizedFileURL(*url))) {
            return std::nullopt;
        }
        return folder.string();
    }
    if (!top) {
        return std::nullopt;
    }
    return topAsNamed(folder, withoutFinalSeparator(top->path()));
}

} // namespace

NamedFolders sortNamedFolders(const std::vector<std::string>& folders,
                              const VandrelDependencies::FindWorkingTreeTop& findTop) {
    NamedFolders sorted;
    for (const std::string& named : folders) {
        if (std::optional<std::string> opened = folderToOpen(named, findTop); !opened) {
            sorted.refused.push_back(named);
        } else if (std::ranges::find(sorted.repositories, *opened) == sorted.repositories.end()) {
            // Duplicates are found by spelling, after the top is resolved: /r/src and /r/doc both
            // give /r, which is kept once, at its first place.
            sorted.repositories.push_back(std::move(*opened));
        }
    }
    return sorted;
}

std::string commandLineHelp() {
    return std::string(helpText);
}

std::string commandLineVersion() {
    // Joined by the preprocessor's literals, so VANDREL_VERSION must be a string literal.
    return "Vandrel " VANDREL_VERSION "\n";
}

std::string commandLineRefusal(std::string_view argument) {
    return "vandrel: unknown option \"" + std::string(argument) + "\" (vandrel --help lists the options)\n";
}

std::string_view refusedFolderSentence() {
    return RepositoryLibraryStoreText::chooseRepositoryRoot;
}

std::string commandLineFolderRefusal(std::string_view folder) {
    return "vandrel: \"" + std::string(folder) + "\": " + std::string(refusedFolderSentence()) + "\n";
}

} // namespace vandrel
