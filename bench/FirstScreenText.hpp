#pragma once

// The text of a launch's first screen, for the plain text window the launch benchmarks time beside the
// program (bench/FirstScreenFile.hpp reads it): each line a kind, a tab and its fields.

#include "bench/BenchGit.hpp"

#include <string>

namespace vandrel::bench {

// The menu titles and the sidebar's sections with the local and remote branches of `git`'s repository.
inline std::string firstScreenChromeText(const GitIn& git) {
    std::string text;
    for (const char* menu :
         {"File", "Edit", "View", "Repository", "Working Copy", "Navigate", "Window", "Help"}) {
        text += std::string("M\t") + menu + "\n";
    }
    text += "S\tWorking Copy\nS\tHistory\nS\tCompare\nS\tLocal\n";
    text += git({"for-each-ref", "--format=S%09%(refname:short)", "refs/heads"});
    text += "S\tRemotes\n";
    text += git({"for-each-ref", "--format=S%09%(refname:short)", "refs/remotes"});
    text += "S\tTags\nS\tStashes\nS\tComponents\n";
    return text;
}

} // namespace vandrel::bench
