#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// What the program's arguments ask for. Everything that is not an option names a repository folder;
// an argument that begins with "-" is an option, and only "--help" and "--version" are known, so that
// a mistyped option never opens a window for a folder of that name. "--" ends the options: what
// follows it are folders, whatever they begin with.
struct CommandLine {
    enum class Action { start, showHelp, showVersion, refuse };

    Action action = Action::start;
    std::vector<std::string> repositoryPaths;
    // The first option that is not known, when the action is to refuse.
    std::string refusedArgument;

    // The arguments after the program's own name.
    static CommandLine parse(std::span<const char* const> arguments);
};

// The folder a window opens for a folder named on the command line (made absolute first): the folder
// itself, or, for a folder inside a repository's working tree such as the one a shell stands in, the
// top of that working tree, the nearest folder above it that holds a ".git". A folder that does not
// exist is kept as named, so that its window says so.
std::string repositoryFolder(const std::string& namedFolder);

// What "--help" prints on standard output.
std::string commandLineHelp();
// What "--version" prints on standard output.
std::string commandLineVersion();
// The one line printed on standard error for an option that is not known.
std::string commandLineRefusal(std::string_view argument);

// The exit status of a start refused for its arguments.
inline constexpr int commandLineUsageExitStatus = 2;

} // namespace vandrel
