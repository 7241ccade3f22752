#pragma once

#include "VandrelShell/VandrelDependencies.hpp"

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

// What a start makes of the folders named on its command line (each made absolute first) or handed
// over by another start: the folders whose windows open, and the folders refused.
struct NamedFolders {
    std::vector<std::string> repositories;
    std::vector<std::string> refused;
};

// Each folder opens the repository Git finds around it (`findTop`, as Git looks from a shell standing
// there: the top of the working tree that holds it, spelt as named when the named path leads through
// it, such as a symbolic link); a folder Git finds outside any repository is refused, and so is one
// that does not exist. A folder Git gives no answer for (a bare repository, a Git directory, a
// repository Git refuses, one whose path Git's answer could not carry, a Git that cannot run) is kept
// as named when it is a repository's root as Open Repository… takes it (`isGitRepositoryRoot`), so
// that its window says what is wrong, and refused as Open Repository… refuses it otherwise. Without
// `findTop` every existing folder is kept as named. A repository named twice opens once.
NamedFolders sortNamedFolders(const std::vector<std::string>& folders,
                              const VandrelDependencies::FindWorkingTreeTop& findTop);

// What "--help" prints on standard output.
std::string commandLineHelp();
// What "--version" prints on standard output.
std::string commandLineVersion();
// The one line printed on standard error for an option that is not known.
std::string commandLineRefusal(std::string_view argument);
// The sentence a refused folder is answered with: the library's own for a folder that holds no
// repository.
std::string_view refusedFolderSentence();
// The one line printed on standard error for each refused folder.
std::string commandLineFolderRefusal(std::string_view folder);

// The exit status of a start refused for its arguments.
inline constexpr int commandLineUsageExitStatus = 2;

} // namespace vandrel
