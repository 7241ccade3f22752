/*
 * Builds the argument lists for git status and git diff that the parser tests run in their
 * repositories, so that real output has the shape the parsers read.
 */
#pragma once

// Git runs with the exact arguments of the reads whose output the parsers take.

#include "TestSupport/TemporaryRepository.hpp"

#include <string>
#include <vector>

namespace vandrel {

// The -c setting belongs to git itself and has to stand before the subcommand. It turns the file
// system monitor off for this one run.
inline std::vector<std::string> statusArguments(bool includeIgnored) {
    std::vector<std::string> arguments = {
        "-c",       "core.fsmonitor=false", "status", "--porcelain=v2",
        "--branch", "--ahead-behind",       "-z",     "--untracked-files=all"};
    if (includeIgnored) {
        arguments.emplace_back("--ignored=matching");
    }
    return arguments;
}

// "--literal-pathspecs diff --no-ext-diff --no-textconv --no-color --find-renames --unified=3" and the
// comparison's own arguments.
inline std::vector<std::string> diffArguments(std::vector<std::string> comparison) {
    // --literal-pathspecs is an option of git itself, so it comes before "diff". The comparison
    // goes last, where further options, revisions or paths can follow.
    std::vector<std::string> arguments = {"--literal-pathspecs", "diff",       "--no-ext-diff",
                                          "--no-textconv",       "--no-color", "--find-renames",
                                          "--unified=3"};
    arguments.insert(arguments.end(), comparison.begin(), comparison.end());
    return arguments;
}

// Asks for the raw records and the line counts in one run instead of patch text. With -z both are
// separated by NUL bytes and the paths are not quoted.
inline std::vector<std::string> diffOverviewArguments(std::vector<std::string> comparison) {
    std::vector<std::string> arguments = {"--literal-pathspecs",
                                          "diff",
                                          "--no-ext-diff",
                                          "--no-textconv",
                                          "--no-color",
                                          "--find-renames",
                                          "--raw",
                                          "--numstat",
                                          "-z"};
    arguments.insert(arguments.end(), comparison.begin(), comparison.end());
    return arguments;
}

} // namespace vandrel
